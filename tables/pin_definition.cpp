/*
 * Turns "|"-separated definition text into pins and formats pins for display. Both parse entry
 * points end in readFields, and the result is then checked so that later divisions by the full
 * scale hold. A refused definition is replaced by the default one, so callers get a usable pin
 * even when `ok` is false. The pin list keeps definitions as text, to be parsed separately.
 */
#include "tables/pin_definition.h"

#include <cmath>

#include "settings/ini_document.h"

namespace sondeck {

namespace {

// The mask wraps instead of clamping: decimal 65658 becomes 0x007A, the same address as "$07A".
quint16 parseAddress(const QString& field)
{
    const QString text = field.trimmed();
    int value = 0;
    if (text.startsWith(QLatin1Char('$')))
        value = parseHexLenient(QStringView(text).mid(1, kMaxHexAddressDigits));
    else
        value = parseIntLenient(text);
    return static_cast<quint16>(static_cast<unsigned>(value) & 0xFFFFu);
}

// The order matters: typeCode() is cut from typeText, and the code's position then picks the
// prefix, so "*D12" gives "D12", index 0 and "d0".
PinDefinition readFields(const QString& name, const QString& definition)
{
    PinDefinition pin;
    pin.name = name;
    pin.typeText = listField(definition, 0);
    pin.typeCodeIndex = listIndexOf(kPinTypeCodes, pin.typeCode());
    pin.testCommandPrefix = listField(kPinTestPrefixes, pin.typeCodeIndex);
    pin.tableAddress = parseAddress(listField(definition, 1));
    pin.fullScaleVolts = listNumber(definition, 2);
    pin.fullScaleCount = listInt(definition, 3);
    pin.rawFullScale = listInt(definition, 4);
    return pin;
}

bool usable(const PinDefinition& pin)
{
    // The finite test is needed for infinity, which would pass the comparison with 0.
    return std::isfinite(pin.fullScaleVolts) && pin.fullScaleVolts > 0.0 && pin.fullScaleCount > 0;
}

}  // namespace

QString PinDefinition::shortName() const
{
    const QString trimmed = name.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    return blank < 0 ? trimmed : trimmed.left(blank);
}

PinParseResult parsePinDefinition(const QString& name, const QString& definition)
{
    PinParseResult result;
    if (name.isEmpty() && definition.isEmpty())
        return result;  // no pin selected: the initial state
    result.pin = readFields(name, definition);
    if (!usable(result.pin)) {
        result.ok = false;
        result.message = QStringLiteral("Bad output pin definition: ") + name;
        result.pin = readFields(name, kDefaultPinDefinition);
    }
    return result;
}

// Without a bar the whole entry is the name and the definition is empty.
PinParseResult parsePinEntry(const QString& entry)
{
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return parsePinDefinition(entry, QString());
    return parsePinDefinition(entry.left(bar), entry.mid(bar + 1));
}

// The bounds are exclusive: 5.0 gives 5.5, but exactly 5.5 already gives 9.0.
double graphVoltsTop(double fullScaleVolts)
{
    if (fullScaleVolts < 5.5)
        return 5.5;
    if (fullScaleVolts < 9.0)
        return 9.0;
    return 25.0;
}

QString pinStatusText(const PinDefinition& pin)
{
    return QStringLiteral("Addr=") + hex4(pin.tableAddress) + QStringLiteral(", Count=") +
           QString::number(pin.fullScaleCount) + QStringLiteral(", Max V=") +
           QString::number(pin.fullScaleVolts, 'f', 3) + QLatin1Char(' ') + pin.typeCode();
}

QString pinDisplayText(const PinDefinition& pin, const QString& stringTable)
{
    return pin.name + QLatin1Char(' ') + expandStringRef(stringTable, pin.typeText);
}

RedirectedValue readDataFileValue(const IniDocument& dataFile, const QString& group, const QString& key,
                                  const QString& fallback)
{
    return lookupRedirectable(dataFile, group, key, fallback);
}

PinList readOutputPins(const IniDocument& dataFile, const QString& model)
{
    PinList list;
    const RedirectedValue outputs =
        readDataFileValue(dataFile, model, QStringLiteral("Outputs"), kDefaultPinName);
    list.group = outputs.group;
    list.cycle = outputs.cycle;
    const QStringList names = outputs.value.split(QLatin1Char('|'));
    for (const QString& name : names) {
        // An empty name ends the list, so "A||B" yields only A. Definitions come from the group
        // the redirection ended in, not from `model`.
        if (name.isEmpty() || static_cast<int>(list.pins.size()) >= kMaxPinNames)
            break;
        list.pins.push_back({name, dataFile.value(list.group, name, kDefaultPinDefinition)});
    }
    return list;
}

}  // namespace sondeck
