// The rules behind the "Display Config" tab's fields and lists, without
// widgets: linear conversion, bar fields, limits, the graph's value window
// and clicks, source and conversion lists.
#include <gtest/gtest.h>

#include "display/display_config_model.h"
#include "settings/ini_document.h"

using namespace sondeck;

namespace {

// Checks the calculations first, through functions that need no model, and then DisplayConfigModel
// itself. Each model test builds its own model from the frame text below, changes the image
// through setters or raw writes, and reads back the words, texts and lists to show. In the text,
// "src" gives the default word of each source in order, with "-" for none, and each "w" line gives
// a word's name and data type. Word 40 is there to be left out of the choices.
const char* kFrames =
    "[T]\n"
    "src = w2|w3|-|w5|w9|w10|w0|w1\n"
    "w0 = Zero|dec\n"
    "w1 = One|adc\n"
    "w2 = Lambda|l16\n"
    "w3 = Ipx|ipx\n"
    "w5 = Speed|vss\n"
    "w9 = Thermistor|therm\n"
    "w10 = Status|wbstatus\n"
    "w40 = Far|dec\n";

// Returns a new model on each call, so a test's writes to the image cannot reach another test.
DisplayConfigModel modelWithFrames()
{
    DisplayConfigModel m;
    m.setFrameType(loadFrameType(IniDocument::fromText(QString::fromLatin1(kFrames)), QStringLiteral("T")));
    return m;
}

TEST(DisplayRules, LinearConversionStartAndEnd)
{
    // The results fit offset * scale / 65536 with the fraction dropped: 100 * 2000 / 65536 is
    // 3.05, so 3. The end fits the same formula with 8191 added to the offset: 8291 * 2000 / 65536
    // is 253.02, so 253.
    EXPECT_EQ(LinearConversion::start(100, 2000), 3);
    EXPECT_EQ(LinearConversion::end(100, 2000), 253);
    EXPECT_EQ(LinearConversion::offsetForStart(6, 2000), 196);
    EXPECT_EQ(LinearConversion::end(196, 2000), 255);
    // Solving for the offset divides by the scale, so scale 0 has no answer. In the next line the
    // offset -8191 cancels the 8191 of the end formula, which leaves no scale to find.
    EXPECT_EQ(LinearConversion::offsetForStart(6, 0), std::nullopt);
    EXPECT_EQ(LinearConversion::scaleForEnd(6, -8191), std::nullopt);
    EXPECT_EQ(LinearConversion::start(-32768, -32768), 16384);  // 64-bit intermediates
}

TEST(DisplayRules, BarFieldsAndLimits)
{
    // The end is the start plus the delta, 01.000 + 01.003 = 02.003, and the scale 0x0094 is 148
    // in decimal.
    const BarFieldTexts t = barFieldTexts(0x3200, 0x0094, 2, 30);
    EXPECT_EQ(t.startValue, QStringLiteral("01.000"));
    EXPECT_EQ(t.delta, QStringLiteral("01.003"));
    EXPECT_EQ(t.end, QStringLiteral("02.003"));
    EXPECT_EQ(t.scaleDecimal, QStringLiteral("148."));
    EXPECT_EQ(barFieldTexts(0, 0, 0, 30).delta, QStringLiteral("00.0"));  // scale 0: no division

    // A stored 0 means that no limit is set, so it reads "n/a" and not "0.00".
    EXPECT_EQ(limitTexts(0, 2).value, QStringLiteral("n/a"));
    EXPECT_TRUE(limitTexts(0, 2).none);
    EXPECT_EQ(limitTexts(1470, 2).value, QStringLiteral("14.70"));
    EXPECT_EQ(limitTexts(1470, 2).raw, QStringLiteral("05BE"));
}

TEST(DisplayRules, NumberFieldsAndVolts)
{
    // Leading blanks are skipped, "$" starts a hexadecimal number and "%" a binary one. Reading
    // stops at the first character that does not fit, so "12abc" gives 12, and text without a
    // number gives 0.
    const struct {
        const char* text;
        long long value;
    } cases[] = {{"300", 300}, {"  -12", -12}, {"$1F", 31}, {"%101", 5}, {"", 0}, {"abc", 0}, {"12abc", 12}};
    for (const auto& c : cases)
        EXPECT_EQ(parseNumberField(QString::fromLatin1(c.text)), c.value) << c.text;
    // Entry 64 stands for 5 V, so entry 1 is 5 / 64 = 0.078 V.
    EXPECT_EQ(tableEntryVolts(1), QStringLiteral("0.078"));
    EXPECT_EQ(tableEntryVolts(64), QStringLiteral("5.000"));
}

TEST(DisplayRules, GraphWindowAndClicks)
{
    // The range is 11000 / 5 = 2200. Half of it below 1234 would be 134, which the step brings to
    // 130.
    const GraphWindow w = GraphWindow::centred(5, 1234);
    EXPECT_EQ(w.range, 2200);
    EXPECT_EQ(w.bottom, 130);
    EXPECT_EQ(w.top, 2330);
    // A window that would pass -1000 or 10000 is shifted back inside and keeps its range: at 10
    // the range is 1100, so -900 gives -1000 to 100. The values 0 and 1000 for m act like 1 and
    // show everything.
    const struct {
        int m, value, bottom, top;
    } cases[] = {
        {1, 5000, -1000, 10000}, {0, 5000, -1000, 10000}, {1000, 5000, -1000, 10000},
        {10, -900, -1000, 100},  {10, 9990, 8900, 10000}, {500, 7, -4, 18},  // step taken as 1
    };
    for (const auto& c : cases) {
        const GraphWindow g = GraphWindow::centred(c.m, c.value);
        EXPECT_EQ(g.bottom, c.bottom) << c.m << " " << c.value;
        EXPECT_EQ(g.top, c.top) << c.m << " " << c.value;
    }
    EXPECT_EQ(GraphWindow::centred(10, 5000).moved(true).top, GraphWindow::centred(10, 5000).top + 100);

    DisplayGraphGeometry geo{640, 220};
    EXPECT_EQ(geo.entryAt(geo.xOf(17)), 17);
    // Clicks beside the plot still pick an entry, the last one on the right and entry 0 on the
    // left.
    EXPECT_EQ(geo.entryAt(2000), 64);
    EXPECT_EQ(geo.entryAt(35), 0);
    const GraphWindow full;
    // The top edge gives 9999, although a window can reach up to 10000.
    EXPECT_EQ(geo.valueAt(0, full), 9999);
    EXPECT_EQ(geo.valueAt(geo.yOf(4000, full), full), 4000);
}

TEST(DisplayModel, SourcesComeFromTheImageOrTheFrameTypesDefault)
{
    DisplayConfigModel m = modelWithFrames();
    // Word 40 cannot be held in 5 bits: not offered.
    ChoiceItems words = m.frameWordItems();
    EXPECT_EQ(indexOfValue(words, 40), -1);
    // Eight words are defined, and all but word 40 are offered.
    EXPECT_EQ(words.size(), 7u);

    EXPECT_EQ(m.shownWord(1), 0);  // image word 0 is offered
    // 0xE7 is 111 00111 in binary: the low five bits hold word 7 and the upper three are not part
    // of the word.
    m.image().setByte(0x03, 0xE7);  // word 7 (not in the type), bits 5-7 set
    EXPECT_EQ(m.shownWord(1), 3);   // the default instead; the image unchanged
    EXPECT_EQ(m.image().byte(0x03), 0xE7);
    m.setSourceWord(1, 3);
    // Writing word 3 replaces just the low five bits, so 111 00111 becomes 111 00011.
    EXPECT_EQ(m.image().byte(0x03), 0xE3);
    m.image().setByte(0x04, 30);
    EXPECT_EQ(m.shownWord(2), kNoDefaultWord);  // no default for source 3
}

TEST(DisplayModel, FilterInputAndSourceTextsFollowTheChoices)
{
    DisplayConfigModel m = modelWithFrames();
    m.setSourceWord(0, 2);
    m.image().setField(kSourceLocalVss, eemap::kFilter1Input, eemap::kFilterInputMask);
    const ChoiceItems inputs = m.filterInputItems();
    // Four selectable sources, A and B, and the twelve fixed inputs with codes 4 to 15.
    ASSERT_EQ(inputs.size(), 18u);
    EXPECT_EQ(inputs.at(0).text, QStringLiteral("Lambda (Src 1)"));
    EXPECT_EQ(inputs.at(4).value, kFilterInputSourceA);
    EXPECT_EQ(inputs.at(6).text, QStringLiteral("(*) VSS/RPM (local)"));
    EXPECT_TRUE(inputs.at(9).text.startsWith(QStringLiteral("(?\?) ")));

    const ChoiceItems sources = m.sourceItems(false);
    EXPECT_EQ(sources.at(4).text, QStringLiteral("Digit Filter 1 ((*) VSS/RPM (local))"));
    // With true, row 0 is "[none]" instead of source code 0, so read an item's value and do not
    // take its row as the code.
    EXPECT_EQ(m.sourceItems(true).at(0).text, QStringLiteral("[none]"));
}

TEST(DisplayModel, ConversionListsPutWhatSuitsFirst)
{
    DisplayConfigModel m = modelWithFrames();
    const ChoiceItems digits = m.conversionItems(kSourceThermistor, false);
    // Conversions that do not suit stay in the list, marked "(?) ", so all 14 are there. Just one
    // suits the thermistor, which is why the mark starts at row 1.
    ASSERT_EQ(digits.size(), 14u);
    EXPECT_EQ(digits.at(0).text, QStringLiteral("Thermistor"));
    EXPECT_EQ(digits.at(0).value, 8);
    EXPECT_TRUE(digits.at(1).text.startsWith(QStringLiteral("(?) ")));

    const ChoiceItems bars = m.conversionItems(kSourceThermistor, true);
    EXPECT_EQ(bars.size(), 9u);  // only conversions with a bar code
    // The value is the bar code 5, not the digit code 8 of the same conversion.
    EXPECT_EQ(bars.at(0).value, 5);

    // Source -1 delivers no types, so nothing suits and every item carries the mark.
    const ChoiceItems none = m.conversionItems(-1, false);
    for (const ChoiceItem& i : none)
        EXPECT_TRUE(i.text.startsWith(QStringLiteral("(?) ")));
}

TEST(DisplayModel, FixedDecimalsKeepTheStoredBitsAndLimitsParseWithTheShownDecimals)
{
    DisplayConfigModel m = modelWithFrames();
    // The low digit 2 selects the conversion and the 3 above it is the decimal format. This
    // conversion fixes two decimals, so 2 is shown while the stored 3 stays as it is.
    m.image().setByte(eemap::digitFormat(1), 0x32);  // Ipx -> Lambda, stored decimal format 3
    EXPECT_TRUE(m.decimalsFixed(1));
    EXPECT_EQ(m.shownDecimals(1), 2);
    EXPECT_EQ(m.image().field(eemap::digitFormat(1), eemap::kDecimalFormatMask), 3);

    // Two decimals scale the text by 100, so "14.7" is stored as 1470. A negative limit is refused
    // and leaves the stored value alone.
    EXPECT_TRUE(m.setLimitValue(eemap::highLimit(1), u"14.7", 2));
    EXPECT_EQ(m.image().read16(0x42), 1470);
    EXPECT_FALSE(m.setLimitValue(eemap::highLimit(1), u"-1", 2));
    EXPECT_EQ(m.image().read16(0x42), 1470);
}

}  // namespace
