// ".ipx" table files: any bytes are read without a crash or undefined
// behaviour; every count kept is a plain number within the pin's full scale;
// and the counts written back as a table file read back the same.
#include "tables/ipx_file.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the pin's full scale.
    const int fullScales[] = {4095, 1023, 255, 65535};
    const int fullScale = fullScales[data[0] % 4];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString name = QStringLiteral("drive.ipx");

    const IpxReadResult read = parseIpxText(bytes, name, fullScale);
    if (read.message.isEmpty())
        abort();
    if (!read.opened) {
        if (!read.counts.empty())
            abort();
        return 0;
    }
    for (int c : read.counts) {
        if (c < 0 || c > fullScale)
            abort();
    }
    if (read.lineCount < read.entryCount())
        abort();
    read.noteText();

    const IpxReadResult again = parseIpxText(formatIpxText(read.counts, QStringLiteral("again")), name, fullScale);
    if (!again.opened || again.counts != read.counts)
        abort();
    return 0;
}
