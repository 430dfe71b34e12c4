// Saved display configurations (".sav.hxf") and units' EE files: any bytes
// are read without a crash or undefined behaviour; a file is taken only as
// the display's whole 512 EE bytes, else refused with a message naming it;
// and what is taken, saved again, reads back the same bytes.
#include "display/display_ee_file.h"
#include "link/hxf_file.h"

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = QStringLiteral("mine.sav.hxf");
    const DisplayEeFileRead read = readDisplayEeText(bytes, name);
    if (!read.ok()) {
        if (!read.error.startsWith(name))
            abort();
        return 0;
    }
    const DisplayEeBytes& ee = *read.bytes;
    const QDateTime when(QDate(2024, 5, 1), QTime(9, 5));
    const QByteArray saved = buildEeHxfText(
        hxfSavedHeader(when), QByteArrayView(reinterpret_cast<const char*>(ee.data()), qsizetype(ee.size())));
    const DisplayEeFileRead again = readDisplayEeText(saved, name);
    if (!again.ok() || *again.bytes != ee)
        abort();
    return 0;
}
