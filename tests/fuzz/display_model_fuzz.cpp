// A display's EE image as the "Display Config" tab reads it: any 512 bytes
// (a unit, a file or a session may hold anything) give its choice lists,
// sources, decimals, bar and limit fields, linear conversion and table graph
// without a crash or undefined behaviour; a limit typed after them is taken
// or refused, and what is shown of a graph window stays in its range.
#include "display/display_config_model.h"
#include "display/display_ee_map.h"
#include "settings/ini_document.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

namespace {

// Loads the first 512 input bytes into a DisplayConfigModel as its EE image and treats the rest as
// typed text. The model's lists and texts are computed mainly to see that they survive odd values,
// while the graph window and geometry results are checked against fixed ranges. The first few
// image bytes also choose the bar number, table entry, window, graph size and limit, so one input
// drives both the content and the settings.
const FrameType& frameType()
{
    // Built on the first call and reused for later inputs. The src list has eight places, with a
    // "-" and repeated words among them, while w6 and w11 are described but not listed.
    static const FrameType type = loadFrameType(
        IniDocument::fromText(QStringLiteral("[T]\ncnt = 12\nsrc = w2|w3|w4|-|w10|w12|w2|w3\n"
                                             "w2 = Lambda-16|l16\nw3 = Ipx|ipx\nw4 = U1|adc\nw6 = U3 / T4|adc,tc\n"
                                             "w10 = Thermistor|therm\nw11 = RPM Count|rpm\nw12 = Status|wbstatus\n")),
        QStringLiteral("T"));
    return type;
}

// Reads a 16-bit value as two's complement: 0x7FFF stays 32767, and 0xFFFF becomes 65535 - 65536 =
// -1.
int signed16(int v)
{
    return v >= 0x8000 ? v - 0x10000 : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Shorter inputs cannot fill the image, and the reads of data[0] to data[5] below rely on this
    // check too.
    if (size < std::size_t(eemap::kSize))
        return 0;
    DisplayConfigModel model;
    DisplayEeBytes bytes{};
    for (int a = 0; a < eemap::kSize; ++a)
        bytes[std::size_t(a)] = data[a];
    model.image().acceptAsRead(bytes);
    model.setFrameType(frameType());
    model.setBars(data[0] % 40);
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data + eemap::kSize),
                                            qsizetype(size - std::size_t(eemap::kSize)));

    model.frameWordItems();
    for (int k = 0; k < 8; ++k)
        model.shownWord(k);
    model.filterInputItems();
    model.sourceContext();
    model.sourceItems(false);
    model.sourceItems(true);
    const DisplayEeImage& image = model.image();
    for (int v = 0; v < eemap::kViews; ++v) {
        model.conversionItems(image.byte(eemap::digitSources(v)), false);
        model.conversionItems(image.byte(eemap::barSources(v)), true);
        const int decimals = model.shownDecimals(v);
        model.decimalsFixed(v);
        // The start is tried as signed here and as unsigned in the next call, so 0xFFFF is shown
        // once as -1 and once as 65535.
        barFieldTexts(signed16(image.read16(eemap::barStart(v))), signed16(image.read16(eemap::barStart(v) + 2)),
                      decimals, model.bars());
        barFieldTexts(image.read16(eemap::barStart(v)), image.read16(eemap::barScale(v)), decimals, model.bars());
        limitTexts(image.read16(eemap::lowLimit(v)), decimals);
        limitTexts(image.read16(eemap::highLimit(v)), decimals);
        image.limitText(eemap::lowLimit(v));
    }
    // Both readings of offset and scale are combined, giving four pairs. The start and end worked
    // out from a pair are then fed to the reverse calculations.
    for (const int offset : {image.read16(eemap::kLinearOffset), signed16(image.read16(eemap::kLinearOffset))}) {
        for (const int scale : {image.read16(eemap::kLinearScale), signed16(image.read16(eemap::kLinearScale))}) {
            const int start = LinearConversion::start(offset, scale);
            const int end = LinearConversion::end(offset, scale);
            LinearConversion::offsetForStart(start, scale);
            LinearConversion::scaleForEnd(end, offset);
        }
    }
    // Picks one of 64 two-byte entries, at 0x100 to 0x17E, and reads it as signed.
    const int selected = signed16(image.read16(0x100 + (data[1] % 64) * 2));
    GraphWindow window = GraphWindow::centred(data[2] * 4 - 10, selected);
    for (bool up : {true, false, true}) {
        window = window.moved(up);
        if (window.top > 10000 || window.bottom < -1000 || window.top <= window.bottom)
            abort();
    }
    // The added bases keep both sizes above zero, at 200 to 455 and 100 to 355.
    const DisplayGraphGeometry geometry{200 + data[3], 100 + data[4]};
    for (int entry = 0; entry <= 64; entry += 8) {
        tableEntryVolts(entry);
        const int x = geometry.xOf(entry);
        if (geometry.entryAt(x) < 0 || geometry.entryAt(x) > 64)
            abort();
        // The selected value can lie far outside the window, yet the value read back from its
        // position must stay within -999 to 9999.
        const int value = geometry.valueAt(geometry.yOf(selected, window), window);
        if (value < -999 || value > 9999)
            abort();
    }

    parseNumberField(typed);
    model.setLimitValue(eemap::lowLimit(data[5] % eemap::kViews), typed, model.shownDecimals(0));
    LimitText::fromHex(typed);
    return 0;
}
