/*
 * Fills a pin's 65-entry output table from a handful of variable and volts points, and finds the
 * Ipx index at which that table gives a count. generateFromLinearPoints checks the points, works
 * out the volts at each grid position and only then writes through storeEntry, which turns volts
 * into counts. Counts and voltage limits come from the pin last selected. The AFR grid follows a
 * changed Stoich AFR only after rebuildAfrGrid. A change of axis needs setAxisVariable first and
 * convertPointVariables after it, because the conversion runs from the previous variable to the
 * current one.
 */
#include "tables/output_table_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/settings_store.h"
#include "settings/grid_interpolation.h"

namespace sondeck {

namespace {

// These values index grids_, so each AxisVariable must stay within 0..kAxisVariableCount - 1.
constexpr int kAfr = static_cast<int>(AxisVariable::Afr);
constexpr int kLambda = static_cast<int>(AxisVariable::Lambda);
constexpr int kOxygen = static_cast<int>(AxisVariable::Oxygen);

bool validIndex(int i)
{
    return i >= 0 && i < kGridPoints;
}

bool usableStoich(double st)
{
    // Guards the division in toLambda; isfinite is needed as well because infinity passes the
    // comparison.
    return std::isfinite(st) && st > 0.0;
}

// Lambda is the pivot of each conversion, so a variable needs one formula per direction. Oxygen is
// in percent: 0 gives lambda 1, and 10.149 gives 1.03383 / 0.51691, about 2. Near 21.01 the
// denominator reaches zero.
double toLambda(AxisVariable from, double v, double st)
{
    switch (from) {
    case AxisVariable::Afr:
        return v / st;
    case AxisVariable::Lambda:
        return v;
    case AxisVariable::Oxygen:
        return (1.0 + v / 300.0) / (1.0 - 4.76 * v / 100.0);
    }
    return v;
}

// Inverse of toLambda; the oxygen line is that formula solved for v. Lambda 2 gives 300 / 29.56,
// about 10.149.
double fromLambda(AxisVariable to, double lambda, double st)
{
    switch (to) {
    case AxisVariable::Afr:
        return lambda * st;
    case AxisVariable::Lambda:
        return lambda;
    case AxisVariable::Oxygen:
        return 300.0 * (lambda - 1.0) / (4.76 * 3.0 * lambda + 1.0);
    }
    return lambda;
}

// Collects the field colours: each field once, with its last state.
class FieldColours {
public:
    explicit FieldColours(std::vector<FieldState>& out) : out_(out) {}
    void set(PointField field, bool valid)
    {
        // Searching the list keeps the order of first colouring. A volts field that passes the
        // range check and then fails the direction check stays one item, now invalid.
        for (FieldState& s : out_) {
            if (s.field == field) {
                s.valid = valid;
                return;
            }
        }
        out_.push_back({field, valid});
    }

private:
    // Owned by the caller, and must outlive this object.
    std::vector<FieldState>& out_;
};

// Volts on the line through (x0, v0) and (x1, v1) at x, for x0 <= x <= x1.
double lineVolts(double x, double x0, double v0, double x1, double v1)
{
    // With Rich and Mid1 both at 0.8, a grid value of 0.8 ends here and gets the Rich volts.
    if (x1 == x0)
        return v0;
    // Between (0.8, 1.0) and (1.2, 3.0), x = 0.9 gives 1.0 + 0.1 * 2.0 / 0.4 = 1.5 volts.
    double volts = v0 + (x - x0) * (v1 - v0) / (x1 - x0);
    if (!std::isfinite(volts)) {
        // Differences of very large variables overflow: use halves, which
        // cannot, and the same line.
        const double t = (x / 2 - x0 / 2) / (x1 / 2 - x0 / 2);
        volts = v0 + std::clamp(t, 0.0, 1.0) * (v1 - v0);
    }
    return volts;
}

}  // namespace

double roundTiesToEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    const double fraction = value - below;  // exact for every finite double
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1.0;
    // A tie goes to the even neighbour, for negative values too: -2.5 has below = -3, which is
    // odd, so the result is -2.
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

int toDacCount(double value)
{
    // NaN has to go first: it fails both range comparisons below and would reach the cast.
    if (std::isnan(value))
        return 0;
    const double r = roundTiesToEven(value);
    // The range is tested as double because casting an out-of-range double to int is undefined.
    // Infinities pass through the rounding unchanged and are caught here.
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

std::optional<bool> GenerationResult::validity(PointField field) const
{
    for (const FieldState& s : fields) {
        if (s.field == field)
            return s.valid;
    }
    return std::nullopt;
}

OutputTableModel::OutputTableModel() : OutputTableModel(builtinLambdaGrid(), builtinOxygenGrid()) {}

OutputTableModel::OutputTableModel(const Grid65& lambdaGrid, const Grid65& oxygenGrid)
{
    grids_[kLambda] = lambdaGrid;
    grids_[kOxygen] = oxygenGrid;
    // Needs the lambda grid set above; the Stoich AFR is that of the default points.
    rebuildAfrGrid();
}

void OutputTableModel::loadSettings(const ConfSettings& conf)
{
    // The points come first because rebuildAfrGrid reads the Stoich AFR from them.
    points_ = LinearPoints::fromSettings(conf);
    axis_ = axisVariableFromText(conf.varOnAxis);
    // The stored texts are taken to be in the stored variable already, so no conversion is
    // pending.
    previousAxis_ = axis_;
    rebuildAfrGrid();
}

void OutputTableModel::storeSettings(ConfSettings& conf) const
{
    points_.storeTo(conf);
    conf.varOnAxis = axisVariableName(axis_);
}

PinSelection OutputTableModel::selectPin(const PinDefinition& pin)
{
    // The stored counts still belong to the old pin, while entryDacCount and checkVoltage follow
    // the new one at once.
    pin_ = pin;
    return {pinStatusText(pin_), graphVoltsTop(pin_.fullScaleVolts)};
}

QString OutputTableModel::checkVoltage(double volts) const
{
    // Written so that NaN fails too.
    if (volts >= 0.0 && volts <= pin_.fullScaleVolts)
        return QString();
    return kVoltageOutsideRange;
}

bool OutputTableModel::convertPointVariables()
{
    const double st = points_.stoichAfr();
    const AxisVariable from = previousAxis_;
    const AxisVariable to = axis_;
    previousAxis_ = axis_;
    // Lambda and oxygen convert into each other without st, so it matters only when AFR is on
    // either side.
    if ((from == AxisVariable::Afr || to == AxisVariable::Afr) && !usableStoich(st))
        return false;
    // The mid points are converted even when midPointCount leaves them unused, so they fit the
    // axis if the count is raised later.
    for (PointField field : {PointField::RichVariable, PointField::Mid1Variable, PointField::Mid2Variable,
                             PointField::LeanVariable}) {
        // With a Stoich AFR of 14.7, AFR 14.7 becomes lambda 1 and then oxygen 0.0000.
        const double converted = fromLambda(to, toLambda(from, points_.number(field), st), st);
        if (std::isfinite(converted))
            points_.text(field) = QString::number(converted, 'f', 4);
    }
    return true;
}

// A caller that edits the Stoich AFR through points() has to call this itself, as generation reads
// the grid as it stands.
void OutputTableModel::rebuildAfrGrid()
{
    const double st = points_.stoichAfr();
    for (int i = 0; i < kGridPoints; ++i)
        grids_[kAfr][i] = grids_[kLambda][i] * st;
}

// The volts are not range-checked here; generateFromLinearPoints does that beforehand. Count and
// axis value are snapshots: a later selectPin or setAxisVariable does not update them.
void OutputTableModel::storeEntry(int i, double volts)
{
    if (!validIndex(i))
        return;
    OutputEntry& e = table_.entries[i];
    e.dacCount = countForVolts(volts);
    e.axisValue = grid(axis_)[i];
    e.volts = volts;
}

int OutputTableModel::entryDacCount(int i) const
{
    if (!validIndex(i))
        return 0;
    // Works from the volts, so a count written by setEntryDacCount has no effect here.
    return countForVolts(table_.entries[i].volts);
}

int OutputTableModel::countForVolts(double volts) const
{
    // On a pin with 5 V and count 1023 at full scale, 2.5 V gives 511.5, a tie that rounds to 512.
    return toDacCount(volts * pin_.fullScaleCountValue() / pin_.fullScaleVolts);
}

void OutputTableModel::setEntryDacCount(int i, int count)
{
    if (validIndex(i))
        table_.entries[i].dacCount = count;
}

void OutputTableModel::setUnitCount(int i, int count)
{
    if (validIndex(i))
        table_.unitCounts[i] = count;
}

QString OutputTableModel::entryAddressText(int i) const
{
    // Each entry takes two addresses: with the table at 0x0100, entry 3 is at 0106. An index out
    // of range shows the nearest entry's address.
    return hex4(pin_.tableAddress + 2 * std::clamp(i, 0, kGridPoints - 1));
}

QString OutputTableModel::entryCountText(int i) const
{
    return validIndex(i) ? hex4(table_.entries[i].dacCount) : hex4(0);
}

GenerationResult OutputTableModel::generateFromLinearPoints()
{
    GenerationResult result;
    FieldColours colours(result.fields);
    const LinearPoints& p = points_;

    // Returns a copy of result, so a field must be coloured before this is called.
    auto fail = [&](const QString& message) {
        result.ok = false;
        result.message = message;
        return result;
    };

    // Only a refusal colours the Stoich AFR field: its white state belongs to
    // the number check of its text, which a passing AFR must not hide.
    if (axis_ == AxisVariable::Afr && !usableStoich(p.stoichAfr())) {
        colours.set(PointField::StoichAfr, false);
        return fail(kStoichNotAboveZero);
    }

    // The points in order: Rich, the mid points in use, Lean.
    const int midPoints = std::clamp(p.midPointCount, 0, kMaxMidPoints);
    struct Point {
        PointField variableField;
        PointField voltsField;
        double x;
        double v;
    };
    std::vector<Point> pts;
    auto add = [&](PointField variableField, PointField voltsField) {
        pts.push_back({variableField, voltsField, p.number(variableField), p.volts(voltsField)});
    };
    add(PointField::RichVariable, PointField::RichVolts);
    if (midPoints >= 1)
        add(PointField::Mid1Variable, PointField::Mid1Volts);
    if (midPoints >= 2)
        add(PointField::Mid2Variable, PointField::Mid2Volts);
    add(PointField::LeanVariable, PointField::LeanVolts);
    // Index of the Lean point. Rich and Lean are always added, so n is at least 1.
    const int n = static_cast<int>(pts.size()) - 1;

    // Without limit volts the table continues flat at the Rich and Lean volts, which the loop over
    // the points checks.
    double low = pts[0].v;
    double high = pts[n].v;
    if (p.useLimitVolts) {
        low = p.volts(PointField::UnderVolts);
        high = p.volts(PointField::OverVolts);
        const std::pair<PointField, double> limits[] = {{PointField::UnderVolts, low}, {PointField::OverVolts, high}};
        for (const auto& [field, limit] : limits) {
            const QString message = checkVoltage(limit);
            colours.set(field, message.isEmpty());
            if (!message.isEmpty())
                return fail(message);
        }
    }

    // The end points alone set the direction. Equal ends count as not rising, so the points
    // between must have the same volts: 1.0, 2.0, 1.0 is refused with the "decrease" message.
    const bool rising = pts[n].v > pts[0].v;
    for (int k = 0; k <= n; ++k) {
        const Point& pk = pts[k];
        const QString message = checkVoltage(pk.v);
        colours.set(pk.voltsField, message.isEmpty());
        if (!message.isEmpty())
            return fail(message);
        if (k < n) {
            const Point& next = pts[k + 1];
            // Equal variables pass and make a step in the curve.
            if (next.x < pk.x) {
                colours.set(pk.variableField, false);
                return fail(axisVariableName(axis_) + QStringLiteral(" must increase left to right"));
            }
            if (rising ? next.v < pk.v : next.v > pk.v) {
                colours.set(pk.voltsField, false);
                return fail(QStringLiteral("All voltage points must ") +
                            (rising ? QStringLiteral("in") : QStringLiteral("de")) +
                            QStringLiteral("crease to the right"));
            }
        }
        colours.set(pk.variableField, true);
        colours.set(pk.voltsField, true);
    }

    // Compute every entry before touching the table, so that nothing changes
    // if the segment search should ever fail.
    std::array<double, kGridPoints> volts{};
    const VariableGrid& g = grid(axis_);
    int j = 0;
    for (int i = 0; i < kGridPoints; ++i) {
        const double x = g[i];
        if (x < pts[0].x) {
            volts[i] = low;
        } else if (x > pts[n].x) {
            volts[i] = high;
        } else {
            // The grid rises, so the segment only moves forward; a grid that
            // does not rise moves it back.
            while (j > 0 && x < pts[j].x)
                --j;
            // The strict comparison leaves an x that lies on a point in the segment to its left.
            // As x is not above the last point here, j stops at n - 1 at the latest.
            while (j < n && pts[j + 1].x < x)
                ++j;
            if (j >= n) {
                return fail(QStringLiteral("Internal error - at Var = ") + QString::number(x) +
                            QStringLiteral(", index = ") + QString::number(j));
            }
            volts[i] = lineVolts(x, pts[j].x, pts[j].v, pts[j + 1].x, pts[j + 1].v);
        }
    }

    // The checks have passed and the volts are complete, so curve, end volts and entries are
    // replaced together.
    curvePoints_.clear();
    for (const Point& pt : pts)
        curvePoints_.push_back({pt.x, pt.v});
    lowVolts_ = low;
    highVolts_ = high;
    for (int i = 0; i < kGridPoints; ++i)
        storeEntry(i, volts[i]);
    result.ok = true;
    return result;
}

double OutputTableModel::variableAtIpx(int ipx) const
{
    return gridValueAtIpx(grid(axis_), ipx);
}

// Walks the entries until one lies beyond the count, then interpolates between it and the entry
// before. With counts 0, 50, 150 and so on upwards, 100 stops at entry 2: 1 * 128 + 50 * 128 / 100
// = 192. The counts are recomputed for the current pin.
int OutputTableModel::ipxOfDacCount(int count) const
{
    const int c0 = entryDacCount(0);
    const bool ascending = entryDacCount(kGridPoints - 1) > c0;
    int lastIndex = 0;
    int lastCount = c0;
    int stopCount = c0;
    for (int i = 0; i < kGridPoints; ++i) {
        const int ci = entryDacCount(i);
        stopCount = ci;
        // A count equal to an entry's lands on that entry's Ipx; among equal entries it is the
        // last one when ascending, the first when descending.
        if (ascending ? count < ci : count >= ci)
            break;
        lastIndex = i;
        lastCount = ci;
    }
    double f = 0.0;
    // Equal counts mean the walk stopped at entry 0 or ran through to the end, giving Ipx 0 or
    // 8192 without a division by zero.
    if (stopCount != lastCount) {
        f = (static_cast<double>(count) - lastCount) * kIpxStep /
            (static_cast<double>(stopCount) - lastCount);
    }
    // Used here for its rounding to int; the result is an Ipx index.
    return toDacCount(lastIndex * kIpxStep + f);
}

}  // namespace sondeck
