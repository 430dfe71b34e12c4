#pragma once
// The controller's programmable output pins as the data file describes them.
// Each pin keeps a 65-entry table of DAC counts in the controller's EE; its
// definition in the data file is one value of "|"-separated fields:
//   type text | table address | full-scale volts | full-scale count | raw full scale
// e.g. "*D12|$07A|5.0|4095|4095". The type text from its second character on
// is the type code ("D12"), which selects the output test command. An address
// beginning with "$" is hexadecimal, otherwise decimal; the counts are
// integers ("$" allowed); the raw full scale may be left out (0).
#include <QString>

#include <vector>

#include "settings/text_lists.h"

namespace sondeck {

class IniDocument;

// The definition used for a pin whose key the data file lacks.
inline const QString kDefaultPinDefinition = QStringLiteral("12 bit DAC|$07A|5.0|4095");
// The pin list when the data file gives none.
inline const QString kDefaultPinName = QStringLiteral("Voltrak");
// Type codes and, at the same positions, the output test command prefixes.
inline const QString kPinTypeCodes = QStringLiteral("D12|mA12|PWA|PWB|PWC");
inline const QString kPinTestPrefixes = QStringLiteral("d0|d1|p0|p1|p2");
// Longest hexadecimal address text read after "$".
inline constexpr int kMaxHexAddressDigits = 20;
// At most this many names are read from a pin list.
inline constexpr int kMaxPinNames = 1001;

struct PinDefinition {
    QString name;                // key of the pin in the data file, e.g. "Voltrak"
    QString typeText;            // e.g. "*D12" or "12 bit DAC"
    int typeCodeIndex = -1;      // position of the type code in kPinTypeCodes, -1 when absent
    QString testCommandPrefix;   // "d0", "d1", "p0", "p1", "p2" or empty
    quint16 tableAddress = 0xA0; // EE address of entry 0
    double fullScaleVolts = 5.0; // output volts at the full-scale count
    int fullScaleCount = 4095;   // DAC count at full-scale volts
    int rawFullScale = 0xFFF;    // full scale of the hardware word (output test); 0 when not given

    // The state before any pin is selected is the default-constructed one:
    // address 0xA0, 5.0 V, 4095, raw 0xFFF.

    // First blank-separated word of the name ("Aux PWM" -> "Aux").
    QString shortName() const;
    // The type text from its second character on ("*D12" -> "D12").
    QString typeCode() const { return typeText.mid(1); }
    double fullScaleCountValue() const { return fullScaleCount; }

    bool operator==(const PinDefinition&) const = default;
};

// Outcome of reading a definition. A definition whose full-scale volts or
// count is not above 0 (every conversion would divide by zero) or whose
// volts are not a finite number is refused: `ok` is false, `message` is
// "Bad output pin definition: " + the pin name and `pin` holds the default
// definition under the same name.
struct PinParseResult {
    PinDefinition pin;
    bool ok = true;
    QString message;
};

// Reads `definition` for the pin `name`. The address is 16 bits: a larger
// number keeps its low 16 bits. An empty name with an empty definition (no
// pin selected) gives the state before any pin is selected, so that the
// table never divides by a zero full scale.
PinParseResult parsePinDefinition(const QString& name, const QString& definition);
// Reads a pin-list entry: the name, "|", the definition.
PinParseResult parsePinEntry(const QString& entry);

// Top of the graph's voltage axis for a full scale: 5.5 below 5.5 V, 9
// below 9 V, else 25.
double graphVoltsTop(double fullScaleVolts);

// The status-line text of a selected pin:
// "Addr=007A, Count=4095, Max V=5.000 D12".
QString pinStatusText(const PinDefinition& pin);

// The pin as listed for the user: name + " " + the type text with a "*"
// string reference expanded through the data file's string table
// ("Voltrak 12 bit DAC").
QString pinDisplayText(const PinDefinition& pin, const QString& stringTable);

// Reads `key` in `group` of the data file, `fallback` when absent; a value
// beginning with ">" names another group to read the same key from. A chain
// that comes back to a group already visited gives `fallback` (and `cycle`).
// `group` of the result is where the value was found.
RedirectedValue readDataFileValue(const IniDocument& dataFile, const QString& group, const QString& key,
                                  const QString& fallback);

// One pin of a controller model: its name and definition as written.
struct PinListEntry {
    QString name;
    QString definition;
    // "name|definition", the form parsePinEntry reads.
    QString entry() const { return name + QLatin1Char('|') + definition; }
};

struct PinList {
    QString group;  // the group where "Outputs" was found
    bool cycle = false;
    std::vector<PinListEntry> pins;
};

// The output pins of controller `model`: its "Outputs" list (following ">"
// redirections; default "Voltrak"), at most 1001 names up to the first empty
// one, each with its definition from the group where the list was found
// (kDefaultPinDefinition when the key is absent).
PinList readOutputPins(const IniDocument& dataFile, const QString& model);

}  // namespace sondeck
