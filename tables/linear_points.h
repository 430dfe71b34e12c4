#pragma once
// The user's description of a linear output table: up to four points
// (Rich, two optional mid points, Lean), each an axis-variable value and an
// output voltage, the voltages used outside them, and the fuel's
// stoichiometric AFR. Everything is held as the texts of the tab's fields and
// read as a number when used: a text that is not a number reads as 0, a
// number followed by other characters reads as far as it goes, and a number
// too large for a double reads as 0 (a voltage that large reads as infinite
// instead, so that it is refused as out of range).
#include <QString>
#include <QStringView>

#include <array>

namespace sondeck {

struct ConfSettings;

// The variable on the table's horizontal axis; the value is its index in
// kAxisVariableNames ("AFR|Lambda|% Oxygen").
enum class AxisVariable { Afr = 0, Lambda = 1, Oxygen = 2 };
inline constexpr int kAxisVariableCount = 3;

QString axisVariableName(AxisVariable variable);
// The variable of a stored `Var_on_Axis` text: the first place where `text`
// occurs inside "AFR|Lambda|% Oxygen" decides ("Lambda" and "bda" give
// Lambda); a text that does not occur gives AFR.
AxisVariable axisVariableFromText(const QString& text);

// The eleven fields, in the order of the settings key `Param_List`.
enum class PointField {
    RichVariable,
    Mid1Variable,
    Mid2Variable,
    LeanVariable,
    RichVolts,
    Mid1Volts,
    Mid2Volts,
    LeanVolts,
    UnderVolts,
    OverVolts,
    StoichAfr,
};
inline constexpr int kPointFieldCount = 11;
inline const QString kDefaultParamList = QStringLiteral("9|9|9|19|0|0|0|5|0.1|0.1|14.7");
inline constexpr int kMaxMidPoints = 2;

// True when a field's text is not a plain decimal number: a character other
// than "-0123456789.", a "-" after the first position or more than one ".".
// An empty text is valid. Invalid fields are shown yellow, valid ones white;
// the value is still read as far as it is a number.
bool checkNumberText(QStringView text);

// A field's text as a number (see above); never infinite or NaN.
double readNumberText(QStringView text);
// A voltage field's text as a number; a number too large for a double gives
// an infinity of its sign.
double readVoltsText(QStringView text);

struct LinearPoints {
    std::array<QString, kPointFieldCount> texts;
    bool useLimitVolts = false;  // "Volts?": Under/Over volts outside the points
    int midPointCount = 0;       // 0, 1 or 2

    // The defaults of `Param_List`, "Volts?" clear, no mid points.
    LinearPoints();

    QString& text(PointField field) { return texts[static_cast<int>(field)]; }
    const QString& text(PointField field) const { return texts[static_cast<int>(field)]; }
    double number(PointField field) const { return readNumberText(text(field)); }
    double volts(PointField field) const { return readVoltsText(text(field)); }
    double stoichAfr() const { return number(PointField::StoichAfr); }

    // From the settings: `Param_List` field i fills text i (missing fields
    // are empty), the first field of `Checkbox_List` gives "Volts?" ("1"),
    // `Mid_Points` the mid-point count (anything but 0, 1 or 2 gives 0).
    static LinearPoints fromSettings(const ConfSettings& conf);
    // Back into the settings: `Param_List` as the eleven texts each followed
    // by "|", `Checkbox_List` as "1|" or "0|", `Mid_Points`. A text is cut
    // at its first "|", CR or LF, which would break the list or the file;
    // it reads as the same number.
    void storeTo(ConfSettings& conf) const;

    bool operator==(const LinearPoints&) const = default;
};

}  // namespace sondeck
