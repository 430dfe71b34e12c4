// The terminal's renderer and line folder on any received bytes: no crash or
// undefined behaviour, and the same text whether the bytes come in one batch
// or in batches of any length (the counting state carries across batches).
#include "terminal/terminal_renderer.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the mode (modes 0, 2, 3, 4 render a batch independently of
    // where it was cut); second: the batch length.
    static constexpr int kModes[] = {0, 2, 3, 4};
    const int mode = kModes[data[0] % 4];
    const std::size_t run = 1 + data[1];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    TerminalRenderer whole;
    TerminalRenderer pieces;
    whole.setMode(mode);
    pieces.setMode(mode);
    const QString once = whole.render(bytes);
    QString joined;
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(run))
        joined += pieces.render(bytes.sliced(at, std::min(qsizetype(run), bytes.size() - at)));
    if (once != joined || whole.byteCounter() != pieces.byteCounter() ||
        whole.previousByte() != pieces.previousByte())
        abort();
    if (mode == 0 && once.size() != bytes.size())
        abort();

    // Folding the text for the view: the same lines however it is cut, and
    // no line longer than the limit.
    const int maxColumns = 1 + (data[0] >> 2);
    LineBreakFolder oneFold(maxColumns);
    LineBreakFolder pieceFold(maxColumns);
    const QString folded = oneFold.fold(once);
    QString pieceFolded;
    for (qsizetype at = 0; at < once.size(); at += qsizetype(run))
        pieceFolded += pieceFold.fold(QStringView(once).sliced(at, std::min(qsizetype(run), once.size() - at)));
    if (folded != pieceFolded || folded.contains(QLatin1Char('\r')))
        abort();
    for (const QStringView line : QStringView(folded).split(u'\n'))
        if (line.size() > maxColumns)
            abort();
    return 0;
}
