// The frame-types loader on any file: every group loads without a crash or
// undefined behaviour, and every word it keeps has a number the display's
// source fields and lists can take (0-50).
#include "settings/ini_document.h"
#include "display/frame_types.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniDocument doc;
    if (doc.parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), true) !=
        IniDocument::ParseStatus::Ok)
        return 0;
    const QStringList names = loadFrameTypeNames(doc);
    for (const QString& name : names) {
        const FrameType type = loadFrameType(doc, name);
        for (const FrameWord& w : type.words) {
            if (w.number < 0 || w.number > kMaxFrameWordNumber)
                abort();
            if (type.word(w.number) == nullptr)
                abort();
        }
    }
    // A group that is not there: no words, no defaults.
    const FrameType missing = loadFrameType(doc, QStringLiteral("\x01no such frame type"));
    if (!missing.words.empty())
        abort();
    return 0;
}
