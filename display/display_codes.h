#pragma once
// The codes a display's EE bytes hold and their texts: data type sets,
// digit/bar source codes, filter input codes, digit and bar conversions,
// decimal formats, limit text choices and dot/bar modes.
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace sondeck {

// Which kinds of data a frame word, a source or a conversion carries: bit n
// stands for the n-th data type name.
using DataTypeSet = std::uint32_t;

inline constexpr int kDataTypeCount = 32;
// Bits 0-8 and 30-31 have names of their own; bits 9-29 are named by their
// number in hexadecimal.
inline const QString kDataTypeNames = QStringLiteral(
    "ipx|l16|wbstatus|therm|dec|adc|tc|vss|rpm|9|A|B|C|D|E|F|10|11|12|13|14|15|16|17|18|19|1A|1B|1C|1D|10->13|null");

inline constexpr DataTypeSet kTypeIpx = 1u << 0;
inline constexpr DataTypeSet kTypeL16 = 1u << 1;
inline constexpr DataTypeSet kTypeWbStatus = 1u << 2;
inline constexpr DataTypeSet kTypeTherm = 1u << 3;
inline constexpr DataTypeSet kTypeDec = 1u << 4;
inline constexpr DataTypeSet kTypeAdc = 1u << 5;
inline constexpr DataTypeSet kTypeTc = 1u << 6;
inline constexpr DataTypeSet kTypeVss = 1u << 7;
inline constexpr DataTypeSet kTypeRpm = 1u << 8;
inline constexpr DataTypeSet kTypeBit24 = 1u << 24;    // delivered with therm by the thermistor
inline constexpr DataTypeSet kType10To13 = 1u << 30;  // "10->13"
inline constexpr DataTypeSet kTypeNull = 1u << 31;    // unknown type, or nothing usable

// Name of bit `bit` (0-31); empty outside.
QString dataTypeName(int bit);
// Bit of a data type name, compared in lower case ("L16" and "1a" are
// found); -1 when the name is not in the list.
int dataTypeBit(QStringView name);

// --- Digit and bar sources (4 bits) ------------------------------------

inline constexpr int kSourceCodeCount = 16;
enum SourceCode : int {
    kSourceSelectable1 = 0,  // 0-3: selectable sources 1-4
    kSourceFilter1Digit = 4,
    kSourceFilter1Bar = 5,
    kSourceFilter2Digit = 6,
    kSourceFilter2Bar = 7,
    kSourceAnalogRaw = 8,
    kSourceAnalogDigit = 9,
    kSourceAnalogBar = 10,
    kSourceThermistor = 11,
    kSourceWbStatus = 12,
    kSourceLocalVss = 13,
    kSourceBattery = 14,
    kSourceLdr = 15,
};

// Texts of the codes that depend on the current choices.
// Codes 0-3 (n = 1-4) and filter inputs 16/17 (n = "A", "B"):
// word name + " (Src " + n + ")".
QString selectableSourceText(const QString& wordName, const QString& n);
// Codes 4-7: "Digit" or "Bar" + " Filter " + filter (1 or 2) + " (" +
// text of that filter's input + ")".
QString filterSourceText(bool bar, int filter, const QString& inputText);
// Codes 8-10: analog input name + " (" + "Raw", "Digit" or "Bar" + ")";
// empty for other codes.
QString analogSourceText(int code, const QString& analogName);
// Codes 11-15: "Thermistor", "WB Status", "VSS/RPM (local)",
// "Battery V (local)", "LDR (light, local)"; empty for other codes.
QString fixedSourceText(int code);
// What codes 8-15 deliver; 0 for the codes whose set depends on the
// current choices (0-7) and for codes out of range.
DataTypeSet fixedSourceTypes(int code);

// Everything the choice-dependent codes need.
struct SourceContext {
    std::array<QString, 4> selectableNames;         // names of the words chosen as sources 1-4
    std::array<DataTypeSet, 4> selectableTypes{};   // their sets
    std::array<QString, 2> filterInputTexts;        // texts of the filters' input items
    std::array<DataTypeSet, 2> filterInputTypes{};  // what those inputs deliver
    QString analogName = QStringLiteral("Analog Voltage");
};
// Text and set of any code 0-15 (empty and 0 outside).
QString sourceCodeText(int code, const SourceContext& context);
DataTypeSet sourceCodeTypes(int code, const SourceContext& context);

// Shown for code 0 in the second-source lists: no averaging.
inline const QString kNoSecondSourceText = QStringLiteral("[none]");

// --- Filter inputs (5 bits) --------------------------------------------

// Codes 0-15 as the source codes, plus the two filter sources.
inline constexpr int kFilterInputCount = 18;
inline constexpr int kFilterInputSourceA = 16;
inline constexpr int kFilterInputSourceB = 17;
// Fixed item texts of the filter input lists: codes 13-15 "(*) " + the
// local source's text, codes 4-12 "(??) " + "Filter 1 Digit" ... "Status"
// (illegal circular references); empty for the other codes.
QString filterInputFixedText(int code);
// What those fixed items deliver: 13-15 as the sources, 4-12 only "null".
DataTypeSet filterInputFixedTypes(int code);

// --- Conversions ---------------------------------------------------------

inline constexpr int kDigitConversionCount = 14;
inline constexpr int kBarConversionCount = 9;
inline constexpr int kFreeDecimals = -1;
inline constexpr int kNoBarCode = -1;

// One digit conversion (bits 0-3 of the digit format).
struct DigitConversion {
    int code;
    const char* name;  // ASCII, shown in the lists
    DataTypeSet suits;  // a source suits when the sets share a bit
    int barCode;        // the same conversion for bars, or kNoBarCode
    int decimals;       // decimals it fixes (0-2), or kFreeDecimals

    QString text() const { return QString::fromLatin1(name); }
};

inline constexpr std::array<DigitConversion, kDigitConversionCount> kDigitConversions{{
    {0, "Ipx -> AFR", kTypeIpx, kNoBarCode, 2},
    {1, "L16 -> AFR", kTypeL16, kNoBarCode, 2},
    {2, "Ipx -> Lambda", kTypeIpx, 0, 2},
    {3, "L16 -> Lambda", kTypeL16, 7, 2},
    {4, "RPM", kTypeVss | kTypeRpm, 3, kFreeDecimals},
    {5, "% (0-100)", kTypeDec | kTypeAdc, kNoBarCode, 1},
    {6, "Voltage (0-5)", kTypeDec | kTypeAdc, kNoBarCode, 2},
    {7, "K-type T/C", kTypeTc, 6, 0},
    {8, "Thermistor", kTypeTherm | kTypeBit24, 5, 0},
    {9, "Linear (0-9999)", kTypeDec | kTypeAdc, 8, kFreeDecimals},
    {10, "Table 1 (0-9999)", kTypeDec | kTypeAdc, 1, kFreeDecimals},
    {11, "Table 2 (0-9999)", kTypeDec | kTypeAdc, 2, kFreeDecimals},
    {12, "Battery (0-19.9)", kTypeDec | kTypeAdc, kNoBarCode, 1},
    {13, "VSS", kTypeVss | kTypeRpm, 4, kFreeDecimals},
}};

// The conversion of a digit code; nullptr for 14, 15 and codes out of range.
const DigitConversion* digitConversion(int code);
// Decimals a digit conversion code fixes, or nullopt when the decimal
// format is free. Codes 14 and 15 (no conversion) and codes out of range
// count as fixed 0.
std::optional<int> fixedDecimals(int code);
// Whether a conversion suits what a source delivers (false for codes
// without a conversion).
bool suits(int conversionCode, DataTypeSet set);

// The digit conversion a bar conversion code (0-8) stands for; nullptr
// outside.
const DigitConversion* barConversion(int barCode);
// A bar list shows the conversion's name; empty outside 0-8.
QString barConversionName(int barCode);

// --- Decimal formats, limit text choices, dot/bar modes -----------------

// Decimal formats by number of decimals 0-3. The decimal point is shown as
// a bullet, U+2022 in our texts (between two blanks).
inline const QString kDecimalFormatList = QStringLiteral("X  X  X  X|X X X \u2022 Y|X X \u2022 Y Y|X \u2022 Y Y Y");
inline constexpr int kDecimalFormatCount = 4;
// Limit text choices 0-3; 3 uses the user's two limit texts.
inline const QString kLimitTextChoiceList = QStringLiteral("rich/LEAN|r/L|LO/HI|User's Limit Text");
inline constexpr int kLimitTextChoiceCount = 4;
inline constexpr int kUserLimitTextChoice = 3;
// Dot/bar modes 0-5.
inline const QString kDotBarModeList =
    QStringLiteral("DOT L --> R|DOT L <-- R|DUAL L --> R|DUAL L <-- R|BAR L --> R|BAR L <-- R|");
inline constexpr int kDotBarModeCount = 6;

}  // namespace sondeck
