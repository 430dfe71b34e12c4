/*
 * Does the arithmetic and builds the choice lists behind a display's configuration: number fields,
 * offset and scale, the graph's window and pixels, and tables made from points. The model's
 * methods work out their answers from image_ and frameType_ at each call, so lists follow the
 * current bytes. shownWord picks the words, filterInputItems names the filter inputs with them,
 * sourceContext joins both, and sourceItems and conversionItems build on that. Edits go back into
 * image_ through setSourceWord and setLimitValue.
 */
#include "display/display_config_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "display/fixed_point.h"
#include "settings/text_lists.h"

namespace sondeck {

int indexOfValue(const ChoiceItems& items, int value)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == value)
            return int(i);
    return -1;
}

// Reads as far as the text makes sense and returns what it has: "12xy" gives 12 and an empty text
// 0. Blanks, a minus sign and a base mark must come in this order, so "-$1F" gives -31.
long long parseNumberField(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && text.at(i) == QLatin1Char('-')) {
        negative = true;
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < text.size() && text.at(i) == QLatin1Char('%')) {
        base = 2;
        ++i;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        // A character missing from the digit list gives -1 and ends the number, as does a digit
        // too large for the base, such as 2 after "%".
        const int digit = QChar(text.at(i)).isDigit() || (base == 16 && QChar(text.at(i)).isLetter())
                              ? QStringLiteral("0123456789ABCDEF").indexOf(text.at(i).toUpper())
                              : -1;
        if (digit < 0 || digit >= base)
            break;
        value = value * base + digit;
        // Tested after the digit is added, so an oversized number comes back above the limit and
        // still looks too large to the caller, yet stays far inside 64 bits.
        if (value > 0xFFFFFFFFLL)  // beyond any field: stop growing
            break;
    }
    return negative ? -value : value;
}

// --- linear conversion ---------------------------------------------------------------------

int LinearConversion::start(int offset, int scale)
{
    // The product is formed in 64 bits because offset times scale can exceed an int. Scale 65536
    // stands for a factor of 1: offset 1000 with scale 32768 gives 500. The division drops the
    // fraction towards zero.
    return int(std::int64_t(offset) * scale / 65536);
}

int LinearConversion::end(int offset, int scale)
{
    // The same line as in start, taken 8191 further along: offset 0 with scale 65536 gives 8191.
    return int((std::int64_t(offset) + 8191) * scale / 65536);
}

std::optional<int> LinearConversion::offsetForStart(int start, int scale)
{
    if (scale == 0)
        return std::nullopt;
    // Undoes start, apart from rounding. Start 500 with scale 32768 gives back offset 1000, but
    // start 1 with scale 3 gives 21845, for which start returns 0.
    return int(std::int64_t(start) * 65536 / scale);
}

std::optional<int> LinearConversion::scaleForEnd(int end, int offset)
{
    // With this offset the end is 0 whatever the scale, so no scale can be worked out.
    if (std::int64_t(offset) + 8191 == 0)
        return std::nullopt;
    return int(std::int64_t(end) * 65536 / (std::int64_t(offset) + 8191));
}

// --- views ------------------------------------------------------------------------------------

BarFieldTexts barFieldTexts(int start, int scale, int decimals, int bars)
{
    BarFieldTexts t;
    // Start 128 counts as 10; 11 bars at scale 512 add 10 * 5120 / 512 = 100, so the end is
    // formatted from 110. A scale of 0 or below gives a delta of 0, which avoids the division by
    // zero.
    const int shownStart = start * 10 / 128;
    const int delta = scale > 0 ? (bars - 1) * 5120 / scale : 0;
    // The mask keeps the low 16 bits, so a negative start of -1 is shown as the word FFFF.
    t.startHex = hex4(start & 0xFFFF);
    t.startValue = formatFixedPoint(shownStart, 3, 5);
    t.scaleHex = hex4(scale & 0xFFFF);
    t.scaleDecimal = QString::number(scale) + QLatin1Char('.');
    t.delta = formatFixedPoint(delta, decimals + 1, decimals + 3);
    t.end = formatFixedPoint(shownStart + delta, decimals + 1, decimals + 3);
    return t;
}

LimitTexts limitTexts(int raw, int decimals)
{
    LimitTexts t;
    // A raw 0 means that there is no limit, so a limit of exactly 0 cannot be told from none.
    t.none = raw == 0;
    t.value = t.none ? QStringLiteral("n/a") : formatFixedPoint(raw, decimals, kMaxLimitDigits);
    t.raw = hex4(raw & 0xFFFF);
    return t;
}

QString tableEntryVolts(int entry)
{
    // 64 steps span 5000 mV. Entry 1 gives 78 mV, and the padding to three digits makes that
    // "0.078" and not "0.78".
    const int mv = entry * 5000 / 64;
    return QStringLiteral("%1.%2").arg(mv / 1000).arg(mv % 1000, 3, 10, QLatin1Char('0'));
}

// --- table graph ------------------------------------------------------------------------------

GraphWindow GraphWindow::centred(int m, int selectedValue)
{
    GraphWindow w;
    // Magnifications outside 2 to 500 get the default window.
    if (m <= 1 || m > 500)
        return w;
    w.magnification = m;
    w.range = 11000 / m;
    // 200 and 500 would make the step 0: one unit instead.
    const int step = std::max(1, 100 / m);
    // The centre is the middle of the step that holds the value, so values within one step share a
    // window. At magnification 10 the range is 1100 and the step 10; value 1234 gives centre 1235,
    // top 1785 and bottom 685.
    const int centre = (selectedValue / step) * step + step / 2;
    w.top = centre + w.range / 2;
    w.bottom = centre - w.range / 2;
    w.clamp();
    return w;
}

// Shifts the window instead of cutting it, setting the far edge from range: with range 1100 a
// bottom of -1200 becomes -1000 and the top 100.
void GraphWindow::clamp()
{
    if (bottom < -1000) {
        bottom = -1000;
        top = range - 1000;
    }
    if (top > 10000) {
        top = 10000;
        bottom = 10000 - range;
    }
}

GraphWindow GraphWindow::moved(bool up) const
{
    // Works on a copy, so the window it is called on stays as it was. At a limit clamp takes the
    // move back.
    GraphWindow w = *this;
    const int step = range / 11;
    w.top += up ? step : -step;
    w.bottom += up ? step : -step;
    w.clamp();
    return w;
}

int DisplayGraphGeometry::yOf(int value, const GraphWindow& w) const
{
    // Rows count downwards, so the window's top value lies at row 0 and its bottom at the full
    // height.
    return w.range == 0 ? 0 : int(std::int64_t(height) * (w.top - value) / w.range);
}

int DisplayGraphGeometry::entryAt(int x) const
{
    if (width <= 0)
        return 0;
    // Counts in half entries, then adds one and halves, which rounds to the nearest entry. With
    // width 640 entries are 10 pixels apart: 4 pixels right of kLeft gives entry 0, and 5 gives
    // entry 1.
    return std::clamp(((x - kLeft) * 128 / width + 1) / 2, 0, eemap::kTableEntries - 1);
}

int DisplayGraphGeometry::valueAt(int y, const GraphWindow& w) const
{
    if (height <= 0 || w.range == 0)
        return 0;
    // Adds half the height of one value before dividing, to round to the nearest. With height 440,
    // range 22 and top 100 a value is 20 pixels high: row 9 gives 100 and row 10 gives 99.
    const std::int64_t v = w.top - (std::int64_t(y) + height / (2 * w.range)) * w.range / height;
    return int(std::clamp<std::int64_t>(v, -999, 9999));
}

// --- the model --------------------------------------------------------------------------------

ChoiceItems DisplayConfigModel::frameWordItems() const
{
    ChoiceItems items;
    for (const FrameWord& w : frameType_.words)
        if (w.offered() && w.canBeSource())  // a 5-bit field cannot hold words above 31
            items.push_back({w.name, w.number, w.types});
    return items;
}

// The stored word counts only when the frame type offers it; otherwise the default is tried under
// the same test. image_ is not changed, so the word shown can differ from the one stored.
int DisplayConfigModel::shownWord(int k) const
{
    const int address = eemap::sourceWordField(k);
    if (address < 0)
        return kNoDefaultWord;
    auto offered = [&](int number) {
        const FrameWord* w = frameType_.word(number);
        return w && w->offered() && w->canBeSource();
    };
    const int stored = image_.field(address, eemap::kWordMask);
    if (offered(stored))
        return stored;
    const int fallback = frameType_.defaults[size_t(k)];
    return offered(fallback) ? fallback : kNoDefaultWord;
}

// A k without a field, or a word that cannot be a source, is ignored without notice. Whether the
// frame type offers the word is left to shownWord on reading.
void DisplayConfigModel::setSourceWord(int k, int word)
{
    const int address = eemap::sourceWordField(k);
    if (address >= 0 && canBeSource(word))
        image_.setField(word, address, eemap::kWordMask);
}

// The items are not in code order: 0 to 3, then 16 and 17, 13 to 15, and last 4 to 12. Look them
// up by value, as sourceContext does; code 13 sits at index 6.
ChoiceItems DisplayConfigModel::filterInputItems() const
{
    auto wordOf = [&](int k) -> std::pair<QString, DataTypeSet> {
        const FrameWord* w = frameType_.word(shownWord(k));
        return w ? std::make_pair(w->name, w->types) : std::make_pair(QString(), DataTypeSet(0));
    };
    ChoiceItems items;
    for (int n = 0; n < 4; ++n) {
        const auto [name, types] = wordOf(n);
        items.push_back({selectableSourceText(name, QString::number(n + 1)), n, types});
    }
    for (int k = 0; k < 2; ++k) {
        const auto [name, types] = wordOf(6 + k);
        items.push_back({selectableSourceText(name, k == 0 ? QStringLiteral("A") : QStringLiteral("B")),
                         kFilterInputSourceA + k, types});
    }
    for (int code = kSourceLocalVss; code <= kSourceLdr; ++code)
        items.push_back({filterInputFixedText(code), code, filterInputFixedTypes(code)});
    for (int code = kSourceFilter1Digit; code <= kSourceWbStatus; ++code)
        items.push_back({filterInputFixedText(code), code, filterInputFixedTypes(code)});
    return items;
}

SourceContext DisplayConfigModel::sourceContext() const
{
    SourceContext c;
    c.analogName = analogName_;
    for (int n = 0; n < 4; ++n) {
        if (const FrameWord* w = frameType_.word(shownWord(n))) {
            c.selectableNames[size_t(n)] = w->name;
            c.selectableTypes[size_t(n)] = w->types;
        }
    }
    const ChoiceItems inputs = filterInputItems();
    for (int f = 0; f < 2; ++f) {
        const int i = indexOfValue(inputs, image_.field(eemap::filterInput(f), eemap::kFilterInputMask));
        // The 5-bit field can hold 18 to 31, which no item has; the text then stays empty and the
        // set 0.
        if (i >= 0) {
            c.filterInputTexts[size_t(f)] = inputs[size_t(i)].text;
            c.filterInputTypes[size_t(f)] = inputs[size_t(i)].types;
        }
    }
    return c;
}

ChoiceItems DisplayConfigModel::sourceItems(bool second) const
{
    const SourceContext c = sourceContext();
    ChoiceItems items;
    for (int code = 0; code < kSourceCodeCount; ++code) {
        // Only the text of code 0 differs in the second list; its types are still those of the
        // first selectable source.
        const QString text = second && code == 0 ? kNoSecondSourceText : sourceCodeText(code, c);
        items.push_back({text, code, sourceCodeTypes(code, c)});
    }
    return items;
}

ChoiceItems DisplayConfigModel::conversionItems(int firstSourceCode, bool bar) const
{
    // A negative code gives the empty set, so every conversion ends up in the second pass with the
    // mark.
    const DataTypeSet s =
        firstSourceCode >= 0 ? sourceCodeTypes(firstSourceCode, sourceContext()) : DataTypeSet(0);
    ChoiceItems items;
    // Two passes put the fitting conversions first and keep the table's order within each group.
    // For the battery, a digit list starts with "% (0-100)", while "RPM" comes later, marked
    // "(?)".
    for (int pass = 0; pass < 2; ++pass) {
        for (const DigitConversion& c : kDigitConversions) {
            const bool fits = (c.suits & s) != 0;
            if (fits != (pass == 0))
                continue;
            if (bar && c.barCode == kNoBarCode)
                continue;
            const QString text = pass == 0 ? c.text() : QStringLiteral("(?) ") + c.text();
            items.push_back({text, bar ? c.barCode : c.code, c.suits});
        }
    }
    return items;
}

int DisplayConfigModel::shownDecimals(int view) const
{
    const int address = eemap::digitFormat(view);
    const std::optional<int> fixed = fixedDecimals(image_.field(address, eemap::kDigitConversionMask));
    // A conversion that fixes its decimals hides the stored format without overwriting it, so the
    // format shows again once a free conversion is chosen.
    return fixed ? *fixed : image_.field(address, eemap::kDecimalFormatMask);
}

bool DisplayConfigModel::decimalsFixed(int view) const
{
    return fixedDecimals(image_.field(eemap::digitFormat(view), eemap::kDigitConversionMask)).has_value();
}

bool DisplayConfigModel::setLimitValue(int address, QStringView text, int decimals)
{
    // Parsed before anything is written, so a text that cannot be read leaves the old limit in
    // place.
    const std::optional<int> raw = parseLimitValue(text, decimals);
    if (!raw)
        return false;
    image_.write16(address, *raw);
    return true;
}

}  // namespace sondeck

namespace sondeck {

std::optional<std::array<int, eemap::kTableEntries>> tableFromPoints(
    const std::vector<std::pair<double, double>>& points, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (points.size() < 2)
        return fail(QStringLiteral("A table needs at least two data items"));
    // Written as a negation so that NaN volts are refused too. Strictly rising volts also keep the
    // interpolation below from dividing by zero.
    for (size_t k = 1; k < points.size(); ++k)
        if (!(points[k].first > points[k - 1].first))
            return fail(QStringLiteral("The volts of data item %1 must be above those of item %2").arg(k).arg(k - 1));
    std::array<int, eemap::kTableEntries> table{};
    for (int i = 0; i < eemap::kTableEntries; ++i) {
        const double volts = i * 5.0 / 64;
        // Entries below the first point keep its value, and those at or beyond the last point take
        // the last value. In between the line is followed: points (0, 0) and (5, 640) give entry
        // 32, at 2.5 V, the value 320.
        double value = points.front().second;
        if (volts >= points.back().first) {
            value = points.back().second;
        } else {
            for (size_t k = 1; k < points.size(); ++k) {
                if (volts <= points[k].first && volts >= points[k - 1].first) {
                    const double f = (volts - points[k - 1].first) / (points[k].first - points[k - 1].first);
                    value = points[k - 1].second + f * (points[k].second - points[k - 1].second);
                    break;
                }
            }
        }
        // Rounded before the clamp, which keeps each entry within a signed 16-bit word.
        table[size_t(i)] = int(std::clamp(std::lround(value), -32768L, 32767L));
    }
    return table;
}

}  // namespace sondeck
