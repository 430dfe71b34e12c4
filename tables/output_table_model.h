#pragma once
// The output table of one programmable output pin and how it is made.
//
// The controller looks the table up by its pump-current reading, the Ipx
// index 0..8192; entry i (0..64) belongs to Ipx 128 * i. Each entry is a DAC
// count in the current pin's counts, the voltage it stands for and the
// current axis variable's value at that point (for the graph). Beside it the
// model keeps the counts last read from the controller.
//
// The table is generated from the linear points: below the Rich variable the
// entries get the Rich volts (or the Under volts when "Volts?" is set), above
// the Lean variable the Lean volts (or the Over volts), in between the
// straight lines through the points.
//
// Choices where the arithmetic alone would fail:
//  - A grid value that falls exactly on a segment whose two points have equal
//    variables gets the left point's volts (what the line formula gives at
//    its left end on any other segment); nothing is divided by zero.
//  - With AFR on the axis, a Stoich AFR that is not above 0 (or not a number)
//    refuses generation with "Stoich AFR must be above 0" and leaves the
//    table unchanged; the point conversion leaves the texts unchanged when it
//    would need such an AFR. The AFR grid is still rebuilt (all zero).
//  - A voltage that is not finite is "Voltage outside range".
//  - Converting a voltage or an interpolation result to a DAC count never
//    gives undefined results: NaN gives 0 and counts beyond the int range
//    are held at its ends.
//
// No widgets: where a field turns yellow or white, or the status line shows a
// warning, the result says so and a view applies it.
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "settings/builtin_lists.h"
#include "tables/linear_points.h"
#include "tables/pin_definition.h"

namespace sondeck {

struct ConfSettings;

using VariableGrid = Grid65;

// Rounds to the nearest integer, ties to even (2.5 -> 2, 3.5 -> 4), whatever
// the floating-point rounding mode.
double roundTiesToEven(double value);
// A value as a DAC count: rounded ties to even; NaN gives 0, values beyond
// the int range give its ends.
int toDacCount(double value);

struct OutputEntry {
    int dacCount = 0;
    double volts = 0.0;
    double axisValue = 0.0;
    bool operator==(const OutputEntry&) const = default;
};

struct OutputTable {
    std::array<OutputEntry, kGridPoints> entries{};
    std::array<int, kGridPoints> unitCounts{};  // counts last read from the controller
    bool operator==(const OutputTable&) const = default;
};

// Colour of a field after a check: valid fields are white, invalid yellow.
struct FieldState {
    PointField field;
    bool valid;
    bool operator==(const FieldState&) const = default;
};

// Outcome of generateFromLinearPoints. `fields` lists every field the checks
// coloured, each once, in the order they were first coloured, with its last
// state. On failure `message` is the status-line warning.
struct GenerationResult {
    bool ok = false;
    QString message;
    std::vector<FieldState> fields;

    // The state of `field`, or none when the checks left it alone.
    std::optional<bool> validity(PointField field) const;
};

// What selecting a pin shows: the status-line text and the graph's voltage
// axis top.
struct PinSelection {
    QString status;
    double graphVoltsTop = 5.5;
};

// A point used by the last successful generation (for the graph's ideal curve).
struct CurvePoint {
    double variable = 0.0;
    double volts = 0.0;
    bool operator==(const CurvePoint&) const = default;
};

inline const QString kVoltageOutsideRange = QStringLiteral("Voltage outside range");
inline const QString kStoichNotAboveZero = QStringLiteral("Stoich AFR must be above 0");

class OutputTableModel {
public:
    // The built-in lambda and oxygen grids, the default points, AFR on the
    // axis, the state before any pin is selected, all entries zero.
    OutputTableModel();
    // `lambdaGrid` and `oxygenGrid` as read from the settings.
    OutputTableModel(const Grid65& lambdaGrid, const Grid65& oxygenGrid);

    // Points, "Volts?", mid points and the axis variable from the settings
    // group "Conf" (the previous axis variable becomes the stored one), then
    // the AFR grid is rebuilt.
    void loadSettings(const ConfSettings& conf);
    // The same items back into the settings.
    void storeSettings(ConfSettings& conf) const;

    const VariableGrid& grid(AxisVariable variable) const { return grids_[static_cast<int>(variable)]; }

    AxisVariable axisVariable() const { return axis_; }
    AxisVariable previousAxisVariable() const { return previousAxis_; }
    // Makes `variable` current; the point texts stay as they are until
    // convertPointVariables.
    void setAxisVariable(AxisVariable variable) { axis_ = variable; }
    // The Stoich AFR field is enabled only while AFR is on the axis.
    bool stoichAfrEnabled() const { return axis_ == AxisVariable::Afr; }

    LinearPoints& points() { return points_; }
    const LinearPoints& points() const { return points_; }

    const PinDefinition& pin() const { return pin_; }
    // Makes `pin` current and tells what the status line and the graph show.
    // The entries keep their counts until the table is regenerated.
    PinSelection selectPin(const PinDefinition& pin);

    const OutputTable& table() const { return table_; }
    const std::vector<CurvePoint>& curvePoints() const { return curvePoints_; }
    double lowVolts() const { return lowVolts_; }    // used left of the points
    double highVolts() const { return highVolts_; }  // used right of the points

    // "" when 0 <= volts <= the pin's full-scale volts, else
    // "Voltage outside range" (also for NaN and infinities).
    QString checkVoltage(double volts) const;

    // Converts the four point variables from the previous to the current
    // axis variable, each written with 4 decimals, then the current variable
    // becomes the previous one. A conversion that needs the Stoich AFR while
    // it is not above 0 leaves all four texts unchanged; a single result that
    // is not finite leaves that text unchanged. Returns whether the texts
    // were converted.
    bool convertPointVariables();
    // AFR grid = lambda grid x Stoich AFR.
    void rebuildAfrGrid();

    // Sets entry `i` from a voltage: count = volts x full-scale count /
    // full-scale volts, rounded ties to even; axis value from the current
    // grid. An index outside 0..64 is ignored.
    void storeEntry(int i, double volts);
    // Entry `i`'s count recomputed from its voltage with the current pin;
    // 0 for an index outside 0..64.
    int entryDacCount(int i) const;
    // Sets entry `i`'s count as read from a data file, after storeEntry.
    void setEntryDacCount(int i, int count);
    // Sets a count read back from the controller.
    void setUnitCount(int i, int count);

    // The list row texts of entry `i`: the EE address (table address + 2 * i)
    // and the count, 4 upper-case hexadecimal digits each.
    QString entryAddressText(int i) const;
    QString entryCountText(int i) const;

    // Checks the linear points and, when they pass, rebuilds all 65 entries.
    // Checks in order, the first failure ending them:
    //  1. with AFR on the axis, the Stoich AFR must be above 0 (else
    //     "Stoich AFR must be above 0", its field yellow; a passing Stoich
    //     AFR leaves its field's colour alone);
    //  2. with "Volts?" set, the Under then the Over volts must be in range;
    //  3. for each point from Rich to Lean: its volts in range; the next
    //     point's variable not below its own (else the axis variable's name +
    //     " must increase left to right", its variable field yellow); the
    //     next point's volts in the direction Rich to Lean (else "All voltage
    //     points must increase to the right" or "... decrease ...", its volts
    //     field yellow); a point passing turns both its fields white.
    // A failure changes nothing but the field colours.
    GenerationResult generateFromLinearPoints();

    // Value of the current axis variable at `ipx` by interpolation in its
    // grid; ipx is held to 0..8192.
    double variableAtIpx(int ipx) const;
    // The Ipx index at which the current table produces `count`
    // (0..8192; for the output test).
    int ipxOfDacCount(int count) const;

private:
    // The current pin's DAC count for `volts`, rounded ties to even.
    int countForVolts(double volts) const;

    std::array<VariableGrid, kAxisVariableCount> grids_{};
    AxisVariable axis_ = AxisVariable::Afr;
    AxisVariable previousAxis_ = AxisVariable::Afr;
    LinearPoints points_;
    PinDefinition pin_;
    OutputTable table_;
    std::vector<CurvePoint> curvePoints_;
    double lowVolts_ = 0.0;
    double highVolts_ = 0.0;
};

}  // namespace sondeck
