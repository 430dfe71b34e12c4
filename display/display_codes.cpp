/*
 * Turns source, filter input and conversion codes into texts and data type sets. Codes with a
 * fixed meaning are answered from lists and tables; those that depend on the user's choices take
 * names and sets from a SourceContext the caller fills. A set is a bit mask, and a conversion
 * suits a source when their masks overlap. Codes out of range give an empty text, an empty set or
 * a null pointer, not an error.
 */
#include "display/display_codes.h"

#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Fields are picked by code minus the first code of the range, so their order must follow
// SourceCode: the battery, 14, gives 14 - 11 = 3, the fourth field.
const QString kFixedSourceTexts = QStringLiteral("Thermistor|WB Status|VSS/RPM (local)|Battery V (local)|LDR (light, local)|");
const QString kAnalogKinds = QStringLiteral("Raw|Digit|Bar|");
// Covers codes 4 to 12 in order; code 10 gives field 10 - 4 = 6, "Analog V Filtered Bar".
const QString kCircularInputTexts = QStringLiteral(
    "Filter 1 Digit|Filter 1 Bar|Filter 2 Digit|Filter 2 Bar|Analog (Voltage)|Analog Filtered Digit|"
    "Analog V Filtered Bar|Thermistor|Status|");

}  // namespace

QString dataTypeName(int bit)
{
    if (bit < 0 || bit >= kDataTypeCount)
        return {};
    return listField(kDataTypeNames, bit);
}

int dataTypeBit(QStringView name)
{
    // Both sides in lower case, compared exactly ("1A" and "1a" are one name).
    static const QString lowerNames = kDataTypeNames.toLower();
    const QString lower = name.toString().toLower();
    const QStringView names(lowerNames);
    qsizetype start = 0;
    for (int bit = 0; bit < kDataTypeCount; ++bit) {
        // The last name has no separator behind it and runs to the end of the list. Whole fields
        // are compared, so "a" gives bit 10, while "1" matches nothing although several names
        // begin with it.
        qsizetype end = names.indexOf(QLatin1Char('|'), start);
        if (end < 0)
            end = names.size();
        if (names.mid(start, end - start) == QStringView(lower))
            return bit;
        start = end + 1;
    }
    return -1;
}

QString selectableSourceText(const QString& wordName, const QString& n)
{
    return wordName + QStringLiteral(" (Src ") + n + QLatin1Char(')');
}

QString filterSourceText(bool bar, int filter, const QString& inputText)
{
    return (bar ? QStringLiteral("Bar") : QStringLiteral("Digit")) + QStringLiteral(" Filter ") +
           QString::number(filter) + QStringLiteral(" (") + inputText + QLatin1Char(')');
}

QString analogSourceText(int code, const QString& analogName)
{
    if (code < kSourceAnalogRaw || code > kSourceAnalogBar)
        return {};
    return analogName + QStringLiteral(" (") + listField(kAnalogKinds, code - kSourceAnalogRaw) + QLatin1Char(')');
}

QString fixedSourceText(int code)
{
    if (code < kSourceThermistor || code > kSourceLdr)
        return {};
    return listField(kFixedSourceTexts, code - kSourceThermistor);
}

DataTypeSet fixedSourceTypes(int code)
{
    switch (code) {
    case kSourceAnalogRaw:
    case kSourceAnalogDigit:
    case kSourceAnalogBar:
    case kSourceBattery:
        return kTypeAdc;
    case kSourceThermistor:
        return kTypeTherm | kTypeBit24;
    case kSourceWbStatus:
        return kTypeWbStatus;
    case kSourceLocalVss:
        return kTypeVss | kTypeRpm;
    case kSourceLdr:
        return kTypeAdc | kType10To13;
    default:
        return 0;
    }
}

QString sourceCodeText(int code, const SourceContext& context)
{
    // These codes start at 0 and so index the arrays directly; the number shown is one higher.
    if (code >= kSourceSelectable1 && code < kSourceSelectable1 + 4)
        return selectableSourceText(context.selectableNames[static_cast<size_t>(code)], QString::number(code + 1));
    if (code >= kSourceFilter1Digit && code <= kSourceFilter2Bar) {
        // Codes 4 to 7 are digit and bar pairs, one pair per filter: code 6 gives (6 - 4) / 2 = 1,
        // the second filter, and remainder 0, a digit.
        const int filter = (code - kSourceFilter1Digit) / 2;
        const bool bar = (code - kSourceFilter1Digit) % 2 == 1;
        return filterSourceText(bar, filter + 1, context.filterInputTexts[static_cast<size_t>(filter)]);
    }
    if (code >= kSourceAnalogRaw && code <= kSourceAnalogBar)
        return analogSourceText(code, context.analogName);
    return fixedSourceText(code);
}

DataTypeSet sourceCodeTypes(int code, const SourceContext& context)
{
    if (code >= kSourceSelectable1 && code < kSourceSelectable1 + 4)
        return context.selectableTypes[static_cast<size_t>(code)];
    // The digit and bar of a filter both deliver what its input delivers, so only the pair
    // matters: code 7 gives index 1, as code 6 does.
    if (code >= kSourceFilter1Digit && code <= kSourceFilter2Bar)
        return context.filterInputTypes[static_cast<size_t>((code - kSourceFilter1Digit) / 2)];
    return fixedSourceTypes(code);
}

QString filterInputFixedText(int code)
{
    if (code >= kSourceLocalVss && code <= kSourceLdr)
        return QStringLiteral("(*) ") + fixedSourceText(code);
    // The question marks are escaped because two of them before a closing parenthesis form a
    // trigraph, which stands for a square bracket where trigraphs are enabled.
    if (code >= kSourceFilter1Digit && code <= kSourceWbStatus)
        return QStringLiteral("(\?\?) ") + listField(kCircularInputTexts, code - kSourceFilter1Digit);
    return {};
}

DataTypeSet filterInputFixedTypes(int code)
{
    if (code >= kSourceLocalVss && code <= kSourceLdr)
        return fixedSourceTypes(code);
    // No entry of kDigitConversions has the null bit, so no conversion suits a filter fed by one
    // of these codes.
    if (code >= kSourceFilter1Digit && code <= kSourceWbStatus)
        return kTypeNull;
    return 0;
}

const DigitConversion* digitConversion(int code)
{
    if (code < 0 || code >= kDigitConversionCount)
        return nullptr;
    // The code is the index, so kDigitConversions must stay in code order. The pointer leads into
    // that constant table and is not to be freed.
    return &kDigitConversions[static_cast<size_t>(code)];
}

std::optional<int> fixedDecimals(int code)
{
    const DigitConversion* c = digitConversion(code);
    // nullopt would mean that the user may choose the decimals, so a code without a conversion
    // must give a number.
    if (!c)
        return 0;
    if (c->decimals == kFreeDecimals)
        return std::nullopt;
    return c->decimals;
}

bool suits(int conversionCode, DataTypeSet set)
{
    const DigitConversion* c = digitConversion(conversionCode);
    return c && (c->suits & set) != 0;
}

const DigitConversion* barConversion(int barCode)
{
    if (barCode < 0 || barCode >= kBarConversionCount)
        return nullptr;
    // Searched, not indexed, because bar codes do not follow the table's order: bar code 0 belongs
    // to digit code 2 and bar code 7 to digit code 3. Entries with kNoBarCode cannot match, as
    // barCode is not negative here.
    for (const DigitConversion& c : kDigitConversions)
        if (c.barCode == barCode)
            return &c;
    return nullptr;
}

QString barConversionName(int barCode)
{
    const DigitConversion* c = barConversion(barCode);
    return c ? c->text() : QString();
}

}  // namespace sondeck
