// Data type names, source codes, filter inputs, conversions and the fixed
// choice lists of the display.
#include <gtest/gtest.h>

#include <bit>

#include "settings/text_lists.h"
#include "display/display_codes.h"

namespace sondeck {
namespace {

// Compares the display's code lookups with hand-written tables of expected results. One idea links
// the tests: a DataTypeSet is a bit mask, data type names stand for its bits, source codes and
// filter inputs deliver such sets, and a conversion suits a source when their sets overlap. Digit
// conversions and bar conversions have separate code ranges, joined by the barCode in each digit
// conversion's row. The tests share no state and can run in any order; each one also feeds in
// codes outside the range, to fix what a failed lookup returns.
TEST(DataTypes, NamesAndBitsBothWays)
{
    // The lookup ignores case ("1d" gives 29) but needs a whole name: "ip", "ipx " with its blank
    // and "ipx|l16" all give -1. Unnamed bits go by their number in hexadecimal, so "10" is bit
    // 16, not 10. "1E" fails although it is 30 in hexadecimal, because bit 30 has a name of its
    // own, "10->13".
    const struct {
        const char* name;
        int bit;
    } cases[] = {
        {"ipx", 0},   {"L16", 1},     {"WBStatus", 2}, {"therm", 3}, {"dec", 4},  {"adc", 5},
        {"tc", 6},    {"VSS", 7},     {"rpm", 8},
        {"9", 9},     {"a", 10},      {"F", 15},       {"10", 16},   {"1d", 29},  {"10->13", 30},
        {"NULL", 31}, {"1E", -1},     {"lambda", -1},  {"", -1},     {"ipx ", -1}, {"ip", -1},
        {"ipx|l16", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataTypeBit(QString::fromLatin1(c.name)), c.bit);
    }
    // Every bit's name leads back to it, and names past the list are empty.
    for (int bit = 0; bit < kDataTypeCount; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_FALSE(dataTypeName(bit).isEmpty());
        EXPECT_EQ(dataTypeBit(dataTypeName(bit)), bit);
    }
    EXPECT_EQ(dataTypeName(32), QString());
    EXPECT_EQ(dataTypeName(-1), QString());
    EXPECT_EQ(dataTypeName(9), QStringLiteral("9"));
    EXPECT_EQ(dataTypeName(26), QStringLiteral("1A"));  // unnamed bits: their number in hexadecimal
    // Ties the name list to the mask constants: countr_zero turns a one-bit mask into its bit
    // number, so a name moved within the list without its constant fails here.
    EXPECT_EQ(dataTypeBit(u"wbstatus"), std::countr_zero(kTypeWbStatus));
    EXPECT_EQ(dataTypeBit(u"10->13"), std::countr_zero(kType10To13));
}

TEST(SourceCodes, TextsAndSetsFromTheCurrentChoices)
{
    // Holds what the user can change. The four selectable entries belong to codes 0 to 3, the two
    // filter inputs to filters 1 and 2, and analogName to the three analog codes.
    SourceContext ctx;
    ctx.selectableNames = {QStringLiteral("Lambda-16"), QStringLiteral("Ipx"), QStringLiteral("U1"), QStringLiteral("VSS")};
    ctx.selectableTypes = {kTypeL16, kTypeIpx, kTypeAdc, kTypeVss};
    ctx.filterInputTexts = {QStringLiteral("(*) VSS/RPM (local)"), QStringLiteral("U1 (Src 3)")};
    ctx.filterInputTypes = {kTypeVss | kTypeRpm, kTypeAdc};
    ctx.analogName = QStringLiteral("Boost");

    // The digit and bar outputs of a filter share its input, so codes 4 and 5 read entry 0 and
    // codes 6 and 7 read entry 1: code 6 becomes "Digit Filter 2 (U1 (Src 3))". Numbers in the
    // texts count from 1, so code 3 shows "Src 4". Codes 11 to 15 use nothing from the context,
    // and a code outside 0 to 15 gives an empty text and an empty set.
    const struct {
        int code;
        const char* text;
        DataTypeSet types;
    } cases[] = {
        {0, "Lambda-16 (Src 1)", kTypeL16},
        {3, "VSS (Src 4)", kTypeVss},
        {4, "Digit Filter 1 ((*) VSS/RPM (local))", kTypeVss | kTypeRpm},
        {5, "Bar Filter 1 ((*) VSS/RPM (local))", kTypeVss | kTypeRpm},
        {6, "Digit Filter 2 (U1 (Src 3))", kTypeAdc},
        {7, "Bar Filter 2 (U1 (Src 3))", kTypeAdc},
        {8, "Boost (Raw)", kTypeAdc},
        {9, "Boost (Digit)", kTypeAdc},
        {10, "Boost (Bar)", kTypeAdc},
        {11, "Thermistor", kTypeTherm | kTypeBit24},
        {12, "WB Status", kTypeWbStatus},
        {13, "VSS/RPM (local)", kTypeVss | kTypeRpm},
        {14, "Battery V (local)", kTypeAdc},
        {15, "LDR (light, local)", kTypeAdc | kType10To13},
        {16, "", 0},
        {-1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(sourceCodeText(c.code, ctx), QString::fromLatin1(c.text));
        EXPECT_EQ(sourceCodeTypes(c.code, ctx), c.types);
    }
    // The parts the tab assembles itself, e.g. the filter sources A and B.
    EXPECT_EQ(selectableSourceText(QStringLiteral("VSS"), QStringLiteral("B")), QStringLiteral("VSS (Src B)"));
    EXPECT_EQ(analogSourceText(kSourceAnalogRaw, QStringLiteral("Analog Voltage")), QStringLiteral("Analog Voltage (Raw)"));
    // The thermistor is no analog output with a raw, digit or bar form, so the name passed in is
    // dropped and the text is empty.
    EXPECT_EQ(analogSourceText(kSourceThermistor, QStringLiteral("x")), QString());
    EXPECT_EQ(fixedSourceTypes(kSourceSelectable1), 0u);  // depends on the frame word chosen
}

TEST(FilterInputs, FixedItemsAndWhatTheyDeliver)
{
    const struct {
        int code;
        const char* text;
        DataTypeSet types;
    } cases[] = {
        {13, "(*) VSS/RPM (local)", kTypeVss | kTypeRpm},
        {14, "(*) Battery V (local)", kTypeAdc},
        {15, "(*) LDR (light, local)", kTypeAdc | kType10To13},
        {4, "(\?\?) Filter 1 Digit", kTypeNull},
        {5, "(\?\?) Filter 1 Bar", kTypeNull},
        {6, "(\?\?) Filter 2 Digit", kTypeNull},
        {7, "(\?\?) Filter 2 Bar", kTypeNull},
        {8, "(\?\?) Analog (Voltage)", kTypeNull},
        {9, "(\?\?) Analog Filtered Digit", kTypeNull},
        {10, "(\?\?) Analog V Filtered Bar", kTypeNull},
        {11, "(\?\?) Thermistor", kTypeNull},
        {12, "(\?\?) Status", kTypeNull},
        {0, "", 0},
        {kFilterInputSourceA, "", 0},
        {kFilterInputSourceB, "", 0},
        {18, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(filterInputFixedText(c.code), QString::fromLatin1(c.text));
        EXPECT_EQ(filterInputFixedTypes(c.code), c.types);
    }
}

TEST(Conversions, DigitTableSpotChecks)
{
    // An empty decimals value means the conversion leaves the number of decimals open, while a
    // number fixes it. A fixed 0, as for "K-type T/C", is therefore not the same as std::nullopt,
    // as for "RPM".
    const struct {
        int code;
        const char* name;
        DataTypeSet suitsSet;
        int barCode;
        std::optional<int> decimals;
    } cases[] = {
        {0, "Ipx -> AFR", kTypeIpx, kNoBarCode, 2},
        {1, "L16 -> AFR", kTypeL16, kNoBarCode, 2},
        {2, "Ipx -> Lambda", kTypeIpx, 0, 2},
        {3, "L16 -> Lambda", kTypeL16, 7, 2},
        {4, "RPM", kTypeVss | kTypeRpm, 3, std::nullopt},
        {5, "% (0-100)", kTypeDec | kTypeAdc, kNoBarCode, 1},
        {6, "Voltage (0-5)", kTypeDec | kTypeAdc, kNoBarCode, 2},
        {7, "K-type T/C", kTypeTc, 6, 0},
        {8, "Thermistor", kTypeTherm | kTypeBit24, 5, 0},
        {9, "Linear (0-9999)", kTypeDec | kTypeAdc, 8, std::nullopt},
        {10, "Table 1 (0-9999)", kTypeDec | kTypeAdc, 1, std::nullopt},
        {11, "Table 2 (0-9999)", kTypeDec | kTypeAdc, 2, std::nullopt},
        {12, "Battery (0-19.9)", kTypeDec | kTypeAdc, kNoBarCode, 1},
        {13, "VSS", kTypeVss | kTypeRpm, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const DigitConversion* conv = digitConversion(c.code);
        // ASSERT leaves the test here, since the lines below dereference conv.
        ASSERT_NE(conv, nullptr);
        EXPECT_EQ(conv->code, c.code);
        EXPECT_EQ(conv->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(conv->suits, c.suitsSet);
        EXPECT_EQ(conv->barCode, c.barCode);
        EXPECT_EQ(fixedDecimals(c.code), c.decimals);
    }
    // Codes without a conversion count as fixed 0.
    for (int code : {14, 15, 16, -1}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(digitConversion(code), nullptr);
        EXPECT_EQ(fixedDecimals(code), 0);
    }
    // Each row's index must equal its code, so a new conversion has to go in at the position of
    // its code.
    for (int code = 0; code < kDigitConversionCount; ++code)
        EXPECT_EQ(kDigitConversions[static_cast<size_t>(code)].code, code);
}

TEST(Conversions, BarCodesNameTheirDigitConversion)
{
    // Bar codes do not follow the order of the digit codes: bar code 0 is digit conversion 2, and
    // bar code 7 is digit conversion 3. An empty name marks a bar code that has no conversion.
    const struct {
        int barCode;
        const char* name;
    } cases[] = {
        {0, "Ipx -> Lambda"}, {1, "Table 1 (0-9999)"}, {2, "Table 2 (0-9999)"}, {3, "RPM"},
        {4, "VSS"},           {5, "Thermistor"},       {6, "K-type T/C"},       {7, "L16 -> Lambda"},
        {8, "Linear (0-9999)"}, {9, ""},               {-1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.barCode);
        EXPECT_EQ(barConversionName(c.barCode), QString::fromLatin1(c.name));
        const DigitConversion* conv = barConversion(c.barCode);
        // The expected name also says whether a conversion must exist, so a null result is right
        // for the rows with an empty name and wrong for the others.
        EXPECT_EQ(conv != nullptr, c.name[0] != '\0');
        if (conv) {
            EXPECT_EQ(conv->barCode, c.barCode);
        }
    }
    // Each bar code belongs to exactly one conversion.
    for (int bar = 0; bar < kBarConversionCount; ++bar) {
        // No owner would leave a bar code without a name, and two would make the result of
        // barConversion depend on the search order.
        int owners = 0;
        for (const DigitConversion& conv : kDigitConversions)
            owners += conv.barCode == bar ? 1 : 0;
        EXPECT_EQ(owners, 1) << "bar code " << bar;
    }
}

TEST(Conversions, SuitWhenTheSetsShareABit)
{
    // One shared bit is enough: code 2 takes kTypeIpx, so kTypeIpx | kTypeNull suits it although
    // the second bit matches nothing. An empty set suits no conversion. The last two rows set all
    // 32 bits, so their false can come only from the missing conversion.
    const struct {
        int code;
        DataTypeSet set;
        bool suits;
    } cases[] = {
        {3, kTypeL16, true},
        {3, kTypeIpx, false},
        {2, kTypeIpx | kTypeNull, true},
        {8, kTypeBit24, true},
        {8, kTypeTc, false},
        {4, kTypeRpm, true},
        {13, kTypeVss, true},
        {9, kTypeAdc | kTypeTc, true},
        {7, kTypeAdc, false},
        {0, 0, false},
        {5, kTypeNull, false},  // the circular filter inputs suit nothing
        {14, 0xFFFFFFFFu, false},
        {-1, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        // The code is streamed before std::hex and stays decimal; the set after it prints as a
        // hexadecimal mask.
        SCOPED_TRACE(testing::Message() << c.code << " / " << std::hex << c.set);
        EXPECT_EQ(suits(c.code, c.set), c.suits);
    }
}

TEST(ChoiceLists, FieldCountsMatchTheCodeRangesAndTheBulletIsUnicode)
{
    // Each list is a single string cut into fields, so nothing but these checks links its length
    // to the count constant. Adding an item means raising the constant too.
    EXPECT_EQ(listCount(kDataTypeNames), kDataTypeCount);
    EXPECT_EQ(listCount(kDecimalFormatList), kDecimalFormatCount);
    EXPECT_EQ(listCount(kLimitTextChoiceList), kLimitTextChoiceCount);
    EXPECT_EQ(listCount(kDotBarModeList), kDotBarModeCount);
    EXPECT_EQ(listField(kLimitTextChoiceList, kUserLimitTextChoice), QStringLiteral("User's Limit Text"));

    // Every item, exactly as the lists show it.
    const struct {
        // Points to the whole list; index is the field that listField cuts out of it.
        const QString* list;
        int index;
        QString text;
    } items[] = {
        {&kDecimalFormatList, 0, QStringLiteral("X  X  X  X")},
        {&kDecimalFormatList, 1, QStringLiteral("X X X \u2022 Y")},
        {&kDecimalFormatList, 2, QStringLiteral("X X \u2022 Y Y")},
        {&kDecimalFormatList, 3, QStringLiteral("X \u2022 Y Y Y")},
        {&kLimitTextChoiceList, 0, QStringLiteral("rich/LEAN")},
        {&kLimitTextChoiceList, 1, QStringLiteral("r/L")},
        {&kLimitTextChoiceList, 2, QStringLiteral("LO/HI")},
        {&kLimitTextChoiceList, 3, QStringLiteral("User's Limit Text")},
        {&kDotBarModeList, 0, QStringLiteral("DOT L --> R")},
        {&kDotBarModeList, 1, QStringLiteral("DOT L <-- R")},
        {&kDotBarModeList, 2, QStringLiteral("DUAL L --> R")},
        {&kDotBarModeList, 3, QStringLiteral("DUAL L <-- R")},
        {&kDotBarModeList, 4, QStringLiteral("BAR L --> R")},
        {&kDotBarModeList, 5, QStringLiteral("BAR L <-- R")},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.text.toStdString());
        EXPECT_EQ(listField(*item.list, item.index), item.text);
    }
    // Decimal format d has one bullet, between blanks, with d "Y"s after it.
    for (int d = 1; d < kDecimalFormatCount; ++d) {
        SCOPED_TRACE(d);
        const QString f = listField(kDecimalFormatList, d);
        EXPECT_EQ(f.count(QChar(0x2022)), 1);
        EXPECT_TRUE(f.contains(QStringLiteral(" \u2022 ")));
        EXPECT_EQ(f.count(QLatin1Char('Y')), d);
        // Each format shows four digits in total, so d decimals leave 4 - d places before the
        // bullet: format 1 has three "X" and one "Y".
        EXPECT_EQ(f.count(QLatin1Char('X')), 4 - d);
    }
}

}  // namespace
}  // namespace sondeck
