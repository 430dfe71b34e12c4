// The output table: storing entries, generation from the linear points with
// its checks and messages, the axis conversions and the inverse lookup.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "settings/builtin_lists.h"
#include "settings/settings_store.h"
#include "tables/output_table_model.h"

namespace sondeck {
namespace {

// A definition that does not parse is reported with its text, but the pin is returned all the
// same: an ASSERT cannot be used in a function that returns a value.
PinDefinition pinOf(const char* definition)
{
    const PinParseResult r = parsePinDefinition("Test", definition);
    EXPECT_TRUE(r.ok) << definition;
    return r.pin;
}

// Lambda grid 0, 1, 2, ... 64 so that entry i sits at variable i, and a pin
// of 1 mV per count: entry counts are easy to work out by hand.
Grid65 indexGrid()
{
    Grid65 g{};
    for (int i = 0; i < kGridPoints; ++i)
        g[i] = i;
    return g;
}

class LinearTable : public ::testing::Test {
protected:
    // The Lambda axis is what makes the variable of entry i equal to i. On the AFR axis the same
    // grid would be multiplied by the Stoich AFR.
    LinearTable() : model(indexGrid(), builtinOxygenGrid())
    {
        model.selectPin(pinOf("*D12|$07A|4.095|4095"));
        model.setAxisVariable(AxisVariable::Lambda);
    }

    // Sets the points: (variable, volts) pairs from Rich to Lean; two pairs
    // mean no mid points.
    void setPoints(const std::vector<std::pair<const char*, const char*>>& pts)
    {
        LinearPoints& p = model.points();
        // Needs two to four pairs: the arrays below have room for Rich and two mid points.
        const int mids = static_cast<int>(pts.size()) - 2;
        p.midPointCount = mids;
        const PointField vars[] = {PointField::RichVariable, PointField::Mid1Variable, PointField::Mid2Variable};
        const PointField volts[] = {PointField::RichVolts, PointField::Mid1Volts, PointField::Mid2Volts};
        // Index 0 is Rich and the rest are mid points. The last pair goes to Lean whatever the
        // count, so three pairs fill Rich, Mid1 and Lean and leave the Mid2 texts untouched.
        for (int k = 0; k <= mids; ++k) {
            p.text(vars[k]) = pts[k].first;
            p.text(volts[k]) = pts[k].second;
        }
        p.text(PointField::LeanVariable) = pts.back().first;
        p.text(PointField::LeanVolts) = pts.back().second;
    }

    // Nothing here switches the limits off again, so a test that runs several cases on one model
    // must reset the points between them.
    void setLimits(const char* under, const char* over)
    {
        model.points().useLimitVolts = true;
        model.points().text(PointField::UnderVolts) = under;
        model.points().text(PointField::OverVolts) = over;
    }

    // Reads the stored count. By contrast, entryDacCount works it out again from the stored volts
    // and the current pin.
    int count(int i) const { return model.table().entries[i].dacCount; }

    OutputTableModel model;
};

// Each expected count is the volts on the line between two points times 1000. For points 10/0 V
// and 50/4 V, entry 13 is 3/40 of the way, so 0.3 V and 300 counts.
TEST_F(LinearTable, EntriesFollowThePoints)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> points;
        const char* under;  // null: "Volts?" clear
        const char* over;
        std::vector<std::pair<int, int>> entries;  // index, expected count
    };
    // With limit volts, entries 9 and 51 take 0.1 V while entries 10 and 50 keep the volts of the
    // points themselves. In the full scale case entry 16 is 1023.75 counts, rounded to 1024, and
    // entry 48 is 3071.25, rounded to 3071. After the equal mid points, entry 21 starts from 3 V
    // and adds 1/20 of 1 V, which gives 3050.
    const Case cases[] = {
        {"ends repeat outside", {{"10", "0"}, {"50", "4"}}, nullptr, nullptr,
         {{0, 0}, {9, 0}, {10, 0}, {13, 300}, {30, 2000}, {49, 3900}, {50, 4000}, {51, 4000}, {64, 4000}}},
        {"limit volts outside", {{"10", "1"}, {"50", "4"}}, "0.1", "0.1",
         {{0, 100}, {9, 100}, {10, 1000}, {30, 2500}, {50, 4000}, {51, 100}, {64, 100}}},
        {"falling table", {{"10", "4"}, {"50", "0"}}, nullptr, nullptr,
         {{0, 4000}, {10, 4000}, {30, 2000}, {50, 0}, {64, 0}}},
        {"one mid point", {{"10", "0"}, {"20", "3"}, {"50", "4"}}, nullptr, nullptr,
         {{15, 1500}, {20, 3000}, {35, 3500}, {64, 4000}}},
        {"two mid points", {{"10", "0"}, {"20", "1"}, {"30", "3"}, {"40", "4"}}, nullptr, nullptr,
         {{15, 500}, {25, 2000}, {35, 3500}, {45, 4000}}},
        {"full scale", {{"0", "0"}, {"64", "4.095"}}, nullptr, nullptr, {{0, 0}, {16, 1024}, {48, 3071}, {64, 4095}}},
        // Equal neighbours: a grid point on the pair takes the left point's
        // volts, the next segment starts from the right point.
        {"equal mid points", {{"10", "0"}, {"20", "1"}, {"20", "3"}, {"40", "4"}}, nullptr, nullptr,
         {{19, 900}, {20, 1000}, {21, 3050}, {40, 4000}}},
        {"equal rich and mid", {{"20", "1"}, {"20", "3"}, {"40", "4"}}, nullptr, nullptr,
         {{19, 1000}, {20, 1000}, {21, 3050}, {40, 4000}}},
        {"all variables equal", {{"20", "0"}, {"20", "4"}}, nullptr, nullptr,
         {{19, 0}, {20, 0}, {21, 4000}}},
        {"mid texts unused", {{"10", "0"}, {"50", "4"}}, nullptr, nullptr, {{30, 2000}}},
        // Differences of the variables overflow a double; the line still holds.
        {"huge variables", {{"-1e308", "0"}, {"1e308", "4"}}, nullptr, nullptr, {{0, 2000}, {64, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is shared by all cases, so the mid point count, the limits and the texts of
        // the case before must be cleared.
        model.points() = LinearPoints{};
        // Unused mid points must not take part, however wrong they are.
        model.points().text(PointField::Mid1Variable) = "999";
        model.points().text(PointField::Mid2Volts) = "-7";
        // Must come after the two wrong texts above: cases with mid points overwrite the ones they
        // use, and the others keep them as unused values.
        setPoints(c.points);
        if (c.under)
            setLimits(c.under, c.over);
        const GenerationResult r = model.generateFromLinearPoints();
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_TRUE(r.message.isEmpty());
        for (const auto& [i, expected] : c.entries) {
            SCOPED_TRACE(i);
            EXPECT_EQ(count(i), expected);
            // The stored and the recomputed count agree because the pin has not changed since the
            // table was generated.
            EXPECT_EQ(model.entryDacCount(i), expected);
            EXPECT_DOUBLE_EQ(model.table().entries[i].axisValue, i);
        }
    }
}

TEST_F(LinearTable, SuccessKeepsThePointsAndOutsideVoltsAndWhitensCheckedFields)
{
    setPoints({{"10", "1"}, {"20", "2"}, {"50", "4"}});
    setLimits("0.5", "3.5");
    const GenerationResult r = model.generateFromLinearPoints();
    ASSERT_TRUE(r.ok);
    // The curve holds only the points in use, from Rich to Lean: one mid point makes three.
    const std::vector<CurvePoint> expected{{10, 1}, {20, 2}, {50, 4}};
    EXPECT_EQ(model.curvePoints(), expected);
    EXPECT_DOUBLE_EQ(model.lowVolts(), 0.5);
    EXPECT_DOUBLE_EQ(model.highVolts(), 3.5);

    for (PointField f : {PointField::UnderVolts, PointField::OverVolts, PointField::RichVariable,
                         PointField::RichVolts, PointField::Mid1Variable, PointField::Mid1Volts,
                         PointField::LeanVariable, PointField::LeanVolts}) {
        SCOPED_TRACE(static_cast<int>(f));
        EXPECT_EQ(r.validity(f), std::optional<bool>(true));
    }
    // Unused mid point and, with Lambda on the axis, the Stoich AFR are left alone.
    EXPECT_EQ(r.validity(PointField::Mid2Variable), std::nullopt);
    EXPECT_EQ(r.validity(PointField::Mid2Volts), std::nullopt);
    EXPECT_EQ(r.validity(PointField::StoichAfr), std::nullopt);
    // Two limit fields and two fields for each of three points make 8, so no field is listed twice
    // and no unused one is reported.
    EXPECT_EQ(r.fields.size(), 8u);

    // Without "Volts?" the end points' volts are used outside.
    model.points().useLimitVolts = false;
    ASSERT_TRUE(model.generateFromLinearPoints().ok);
    // The volts below the first point now come from Rich (1 V) and those above the last from Lean
    // (4 V). The limit texts are still there but are ignored.
    EXPECT_DOUBLE_EQ(model.lowVolts(), 1.0);
    EXPECT_DOUBLE_EQ(model.highVolts(), 4.0);
}

// The limits are checked first, under before over. Then each point is taken from left to right:
// the range of its volts, the order of its variable against the next point, and the direction of
// its volts towards the next point. The first failure ends the run, so the fields reported as
// valid show exactly how far the checks came.
TEST_F(LinearTable, FirstFailingCheckWinsAndNothingChanges)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> points;
        const char* under;
        const char* over;
        const char* message;
        PointField yellow;
        std::vector<PointField> white;  // fields checked before the failure
    };
    const char* range = "Voltage outside range";
    const char* falling = "All voltage points must decrease to the right";
    const char* rising = "All voltage points must increase to the right";
    const char* order = "Lambda must increase left to right";
    // The volts of Rich and Lean set the direction: the table must rise if Lean is higher and must
    // fall otherwise, so equal ends count as falling and 2, 3, 2 fails at Rich. A failure names
    // the left point of the bad pair. Its variable turns valid only after the direction has passed
    // too, which is why Mid1Variable is missing from the white lists of the two cases that fail at
    // Mid1Volts. The text "1e999" reads as infinite volts and fails the range.
    const Case cases[] = {
        {"under first", {{"10", "9"}, {"50", "4"}}, "5", "9", range, PointField::UnderVolts, {}},
        {"over", {{"10", "0"}, {"50", "4"}}, "0", "4.1", range, PointField::OverVolts, {PointField::UnderVolts}},
        {"negative under", {{"10", "0"}, {"50", "4"}}, "-0.1", "0", range, PointField::UnderVolts, {}},
        {"huge under", {{"10", "0"}, {"50", "4"}}, "1e999", "0", range, PointField::UnderVolts, {}},
        {"rich volts", {{"10", "4.2"}, {"5", "4"}}, nullptr, nullptr, range, PointField::RichVolts, {}},
        {"a hair above full scale", {{"10", "0"}, {"50", "4.0951"}}, nullptr, nullptr, range,
         PointField::LeanVolts, {PointField::RichVolts, PointField::RichVariable}},
        {"lean below 0", {{"10", "4"}, {"50", "-0.001"}}, nullptr, nullptr, range, PointField::LeanVolts,
         {PointField::RichVolts, PointField::RichVariable}},
        {"variables fall", {{"30", "0"}, {"20", "4"}}, nullptr, nullptr, order, PointField::RichVariable,
         {PointField::RichVolts}},
        {"order before direction", {{"10", "2"}, {"5", "1"}, {"40", "4"}}, nullptr, nullptr, order,
         PointField::RichVariable, {PointField::RichVolts}},
        {"mid variable falls", {{"10", "0"}, {"30", "1"}, {"25", "2"}, {"40", "4"}}, nullptr, nullptr, order,
         PointField::Mid1Variable, {PointField::RichVolts, PointField::RichVariable, PointField::Mid1Volts}},
        {"rising mid in falling table", {{"10", "4"}, {"20", "1"}, {"30", "2"}, {"40", "0"}}, nullptr, nullptr,
         falling, PointField::Mid1Volts, {PointField::RichVolts, PointField::RichVariable}},
        {"dip in rising table", {{"10", "0"}, {"20", "3"}, {"30", "2"}, {"40", "4"}}, nullptr, nullptr, rising,
         PointField::Mid1Volts, {PointField::RichVolts, PointField::RichVariable}},
        {"flat ends are falling", {{"10", "2"}, {"20", "3"}, {"40", "2"}}, nullptr, nullptr, falling,
         PointField::RichVolts, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good table first.
        model.points() = LinearPoints{};
        // Generating a good table first gives the later comparison real contents; a fresh table
        // might hide a change.
        setPoints({{"10", "0"}, {"50", "4"}});
        ASSERT_TRUE(model.generateFromLinearPoints().ok);
        const OutputTable tableBefore = model.table();
        const std::vector<CurvePoint> curveBefore = model.curvePoints();
        const double lowBefore = model.lowVolts();
        const double highBefore = model.highVolts();

        // Only the input texts are reset. The table, the curve and the outside volts of the good
        // run stay, and they must survive the failure.
        model.points() = LinearPoints{};
        setPoints(c.points);
        if (c.under)
            setLimits(c.under, c.over);
        const GenerationResult r = model.generateFromLinearPoints();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QString(c.message));
        // The validity has three states: true for a field that passed, false for the one that
        // failed, and no value for a field that the checks did not reach.
        EXPECT_EQ(r.validity(c.yellow), std::optional<bool>(false));
        std::vector<PointField> white;
        // Looking at the whole list, and not just at the expected fields, also catches a second
        // field marked as failed.
        for (const FieldState& s : r.fields) {
            if (s.valid)
                white.push_back(s.field);
            else
                EXPECT_EQ(s.field, c.yellow);
        }
        // Both lists are sorted because the order in which the fields are reported is not part of
        // what is tested.
        std::sort(white.begin(), white.end());
        std::vector<PointField> expectedWhite = c.white;
        std::sort(expectedWhite.begin(), expectedWhite.end());
        EXPECT_EQ(white, expectedWhite);

        EXPECT_EQ(model.table(), tableBefore);
        EXPECT_EQ(model.curvePoints(), curveBefore);
        EXPECT_EQ(model.lowVolts(), lowBefore);
        EXPECT_EQ(model.highVolts(), highBefore);
    }
}

// An empty message means that the volts are accepted. The value after 4.095 is the next larger
// double, so there is no tolerance at the top. NaN must be refused, and since any ordered
// comparison with it is false, a test written only as "below 0 or above the maximum" would let it
// through.
TEST_F(LinearTable, VoltageRangeIncludesBothEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double volts;
        const char* message;
    } cases[] = {
        {0.0, ""},
        {-0.0, ""},
        {2.0, ""},
        {4.095, ""},
        {std::nextafter(4.095, inf), "Voltage outside range"},
        {-1e-9, "Voltage outside range"},
        {inf, "Voltage outside range"},
        {-inf, "Voltage outside range"},
        {std::nan(""), "Voltage outside range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volts);
        EXPECT_EQ(model.checkVoltage(c.volts), QString(c.message));
    }
}

// The points still run from left to right, but the entries meet them in reverse: variable 50 is at
// entry 14 and variable 20 at entry 44. A search that only steps forward from segment to segment
// would use the wrong line for the later entries.
TEST(GridOrder, AGridThatFallsStillUsesTheSegmentOfEachValue)
{
    // A lambda list from the settings need not rise: entry i sits at 64 - i.
    Grid65 falling{};
    for (int i = 0; i < kGridPoints; ++i)
        falling[i] = kGridPoints - 1 - i;
    OutputTableModel model(falling, builtinOxygenGrid());
    model.selectPin(pinOf("*D12|$07A|4.095|4095"));
    model.setAxisVariable(AxisVariable::Lambda);
    LinearPoints& p = model.points();
    p.midPointCount = 1;
    p.text(PointField::RichVariable) = "10";
    p.text(PointField::RichVolts) = "0";
    p.text(PointField::Mid1Variable) = "20";
    p.text(PointField::Mid1Volts) = "2";
    p.text(PointField::LeanVariable) = "50";
    p.text(PointField::LeanVolts) = "4";
    ASSERT_TRUE(model.generateFromLinearPoints().ok);
    // Variable 35 is halfway from 20/2 V to 50/4 V, so 3 V and 3000 counts. Variable 15 is halfway
    // from 10/0 V to 20/2 V, so 1000. Variables 64 and 0 lie outside the points and repeat the
    // volts of the nearest end.
    const struct {
        int variable;
        int count;
    } cases[] = {{64, 4000}, {50, 4000}, {35, 3000}, {20, 2000}, {15, 1000}, {10, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // Turns a variable back into its entry, the inverse of the grid filled above.
        const int i = kGridPoints - 1 - c.variable;
        EXPECT_EQ(model.table().entries[i].dacCount, c.count);
        EXPECT_DOUBLE_EQ(model.table().entries[i].axisValue, c.variable);
    }
}

TEST(AfrTable, DefaultPointsGiveHalfAVoltPerAfr)
{
    OutputTableModel model;  // built-in grids, AFR axis, 5 V / 4095 before any pin
    // The Latin-1 copy lives until the end of this statement, so the pointer is good during the
    // call but must not be kept.
    model.selectPin(pinOf(kDefaultPinDefinition.toLatin1().constData()));
    const GenerationResult r = model.generateFromLinearPoints();
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    // A good Stoich AFR leaves its field to the number check of its text.
    EXPECT_EQ(r.validity(PointField::StoichAfr), std::nullopt);

    // Worked by hand: lambda x 14.7, 9 AFR at 0 V, 0.5 V per AFR, 819 counts per volt.
    const struct {
        int index;
        int count;
    } anchors[] = {{0, 151}, {1, 193}, {20, 1239}, {32, 2385}, {38, 3963}, {39, 4095}, {64, 4095}};
    for (const auto& a : anchors) {
        SCOPED_TRACE(a.index);
        EXPECT_EQ(model.table().entries[a.index].dacCount, a.count);
    }
    // The same curve as one direct formula for all entries: 9 AFR and below give 0 V, 19 AFR and
    // above give 5 V.
    const Grid65& lambda = builtinLambdaGrid();
    for (int i = 0; i < kGridPoints; ++i) {
        SCOPED_TRACE(i);
        const double afr = lambda[i] * 14.7;
        const double volts = std::clamp((afr - 9.0) * 0.5, 0.0, 5.0);
        // The table interpolates between points while the formula does not, so the last bits may
        // differ and a small tolerance is needed.
        EXPECT_NEAR(model.table().entries[i].volts, volts, 1e-9);
        EXPECT_NEAR(model.table().entries[i].axisValue, afr, 1e-9);
        // The function lround rounds ties away from zero and the table rounds them to even. The
        // two agree here as long as no entry falls exactly halfway between counts.
        EXPECT_EQ(model.table().entries[i].dacCount, static_cast<int>(std::lround(volts * 819.0)));
    }
}

TEST(AfrTable, StoichNotAboveZeroIsRefused)
{
    // The texts "abc", "" and "1e999" all read as 0 through readNumberText, so an overflow is
    // refused as 0 and not as infinity.
    for (const char* stoich : {"0", "-14.7", "abc", "", "1e999"}) {
        SCOPED_TRACE(stoich);
        OutputTableModel model;
        ASSERT_TRUE(model.generateFromLinearPoints().ok);
        const OutputTable before = model.table();
        const std::vector<CurvePoint> curve = model.curvePoints();

        model.points().text(PointField::StoichAfr) = stoich;
        // The Stoich AFR is checked before any voltage.
        model.points().useLimitVolts = true;
        // A limit of -1 V would fail the range check, so getting the Stoich message shows which
        // check runs first.
        model.points().text(PointField::UnderVolts) = "-1";
        // Writing the text does not update the AFR grid; this call does. The grid takes a zero or
        // negative Stoich AFR as it is, and only generation and conversion refuse it.
        model.rebuildAfrGrid();
        const double st = readNumberText(QString(stoich));
        for (int i = 0; i < kGridPoints; ++i)
            EXPECT_EQ(model.grid(AxisVariable::Afr)[i], builtinLambdaGrid()[i] * st);

        const GenerationResult r = model.generateFromLinearPoints();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Stoich AFR must be above 0");
        // Just the Stoich field is reported, as no later check was run.
        ASSERT_EQ(r.fields.size(), 1u);
        EXPECT_EQ(r.fields[0], (FieldState{PointField::StoichAfr, false}));
        EXPECT_EQ(model.table(), before);
        EXPECT_EQ(model.curvePoints(), curve);

        // The conversion needs the AFR: texts stay, the axis change is taken.
        model.setAxisVariable(AxisVariable::Lambda);
        EXPECT_FALSE(model.convertPointVariables());
        EXPECT_EQ(model.points().text(PointField::RichVariable), "9");
        EXPECT_EQ(model.points().text(PointField::LeanVariable), "19");
        // The previous axis moves on although nothing was converted, so from here on the texts 9
        // and 19 count as Lambda values.
        EXPECT_EQ(model.previousAxisVariable(), AxisVariable::Lambda);

        // Without AFR on the axis the Stoich AFR plays no part.
        model.points().useLimitVolts = false;
        model.points().text(PointField::RichVariable) = "0.7";
        model.points().text(PointField::LeanVariable) = "1.3";
        // The Stoich text is still bad here and UnderVolts still reads -1. Generation succeeds
        // because Lambda is on the axis and the limits are switched off.
        EXPECT_TRUE(model.generateFromLinearPoints().ok);
    }
}

TEST(AxisConversion, PointVariablesFollowTheAxis)
{
    const struct {
        AxisVariable from;
        AxisVariable to;
        const char* rich;
        const char* lean;
        const char* richAfter;
        const char* leanAfter;
    } cases[] = {
        {AxisVariable::Afr, AxisVariable::Lambda, "9", "19", "0.6122", "1.2925"},
        {AxisVariable::Lambda, AxisVariable::Afr, "0.6122", "1", "8.9993", "14.7000"},
        {AxisVariable::Afr, AxisVariable::Afr, "9", "19.00004", "9.0000", "19.0000"},
        {AxisVariable::Lambda, AxisVariable::Oxygen, "0.5", "2", "-18.4275", "10.1488"},
        {AxisVariable::Oxygen, AxisVariable::Lambda, "-5", "10", "0.7943", "1.9720"},
        {AxisVariable::Afr, AxisVariable::Oxygen, "14.7", "9", "0.0000", "-11.9397"},
        {AxisVariable::Lambda, AxisVariable::Lambda, "abc", "1.23456", "0.0000", "1.2346"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rich) + " -> " + c.richAfter);
        OutputTableModel model;
        ConfSettings conf;
        conf.varOnAxis = axisVariableName(c.from);
        // Loading sets both the current and the previous axis. Calling setAxisVariable changes
        // only the current one, and the conversion needs that difference to know what the texts
        // were. The texts are written after loading because loading replaces the points.
        model.loadSettings(conf);
        model.points().text(PointField::RichVariable) = c.rich;
        model.points().text(PointField::LeanVariable) = c.lean;
        model.setAxisVariable(c.to);
        EXPECT_TRUE(model.convertPointVariables());
        EXPECT_EQ(model.points().text(PointField::RichVariable), QString(c.richAfter));
        EXPECT_EQ(model.points().text(PointField::LeanVariable), QString(c.leanAfter));
        EXPECT_EQ(model.previousAxisVariable(), c.to);
        EXPECT_EQ(model.stoichAfrEnabled(), c.to == AxisVariable::Afr);
    }
}

// The mid points convert even with a count of 0, so their texts already fit the axis if the count
// is raised later. Their default of 9 AFR becomes 0.6122.
TEST(AxisConversion, MidPointsConvertEvenWhenUnusedAndOverflowKeepsTheText)
{
    OutputTableModel model;
    model.setAxisVariable(AxisVariable::Lambda);
    model.convertPointVariables();
    EXPECT_EQ(model.points().midPointCount, 0);
    EXPECT_EQ(model.points().text(PointField::Mid1Variable), "0.6122");
    EXPECT_EQ(model.points().text(PointField::Mid2Variable), "0.6122");

    // Lambda 1e308 in AFR would be infinite: that one text stays.
    model.points().text(PointField::LeanVariable) = "1e308";
    model.setAxisVariable(AxisVariable::Afr);
    // A true result means that the conversion was carried out, not that every text changed: Lean
    // keeps its text while Rich is converted.
    EXPECT_TRUE(model.convertPointVariables());
    EXPECT_EQ(model.points().text(PointField::LeanVariable), "1e308");
    EXPECT_EQ(model.points().text(PointField::RichVariable), "8.9993");
}

// Exact halves go to the even neighbour, so 1.5 and 2.5 both give 2. Values beyond the range of
// int stop at its limits and NaN gives 0, because converting such a double to int directly is
// undefined.
TEST(StoreEntry, RoundsTiesToEven)
{
    EXPECT_EQ(roundTiesToEven(2.5), 2.0);
    const struct {
        double value;
        int count;
    } rounding[] = {
        {0.5, 0},   {1.5, 2},     {2.5, 2},         {3.5, 4},    {-0.5, 0},  {-1.5, -2},
        {-2.5, -2}, {2.4999, 2},  {2.5000001, 3},   {4095.0, 4095},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<int>::max()},
        {-1e300, std::numeric_limits<int>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
    };
    for (const auto& c : rounding) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toDacCount(c.value), c.count);
    }

    // 5 V over 10 counts: every quarter volt between counts is a tie.
    OutputTableModel model;
    model.selectPin(pinOf("*D12|$07A|5|10"));
    const struct {
        // One count is 0.5 V, so 0.75 V is 1.5 counts and rounds up to 2, while 1.25 V is 2.5
        // counts and rounds down to 2. The last two kinds are no ties: 0.3 V is 0.6 counts and
        // gives 1.
        double volts;
        int count;
    } entries[] = {{0.25, 0}, {0.75, 2}, {1.25, 2}, {1.75, 4}, {0.2, 0}, {0.3, 1}, {5.0, 10}};
    for (int i = 0; i < static_cast<int>(std::size(entries)); ++i) {
        SCOPED_TRACE(entries[i].volts);
        model.storeEntry(i, entries[i].volts);
        EXPECT_EQ(model.table().entries[i].dacCount, entries[i].count);
        EXPECT_EQ(model.entryDacCount(i), entries[i].count);
        // The volts are kept as given and not as the rounded count would give them: 0.75 V stays
        // 0.75 although its count of 2 stands for 1 V.
        EXPECT_EQ(model.table().entries[i].volts, entries[i].volts);
        EXPECT_DOUBLE_EQ(model.table().entries[i].axisValue, model.grid(AxisVariable::Afr)[i]);
    }
}

TEST(StoreEntry, CountsFollowThePinAndRowsShowHex)
{
    OutputTableModel model;
    model.selectPin(pinOf("*D12|$07A|5.0|4095"));
    model.storeEntry(0, 2.5);   // 2047.5: a tie, even 2048
    model.storeEntry(64, 5.0);
    EXPECT_EQ(model.table().entries[0].dacCount, 2048);
    // Entries are two bytes apart from the address of the pin: $07A + 2 x 64 = $0FA. The counts
    // are shown in four hex digits, so 2048 is 0800.
    EXPECT_EQ(model.entryAddressText(0), "007A");
    EXPECT_EQ(model.entryAddressText(1), "007C");
    EXPECT_EQ(model.entryAddressText(64), "00FA");
    EXPECT_EQ(model.entryCountText(0), "0800");
    EXPECT_EQ(model.entryCountText(64), "0FFF");

    // Another pin: stored counts stay until regenerated, recomputed ones follow.
    model.selectPin(pinOf("*PWA|$17E|5.0|1023"));
    EXPECT_EQ(model.table().entries[0].dacCount, 2048);
    EXPECT_EQ(model.entryDacCount(0), 512);  // 511.5, a tie: even 512
    EXPECT_EQ(model.entryDacCount(64), 1023);
    // The address follows the new pin at once, without regenerating: $17E + 2 x 2 = $182.
    EXPECT_EQ(model.entryAddressText(2), "0182");

    // Outside the table nothing happens.
    const OutputTable before = model.table();
    // Indexes 0 to 64 are valid, so -1 and 65 are the nearest wrong ones on each side. Writes
    // outside are ignored and a read gives 0.
    model.storeEntry(-1, 1.0);
    model.storeEntry(65, 1.0);
    model.setEntryDacCount(65, 7);
    model.setUnitCount(-1, 7);
    EXPECT_EQ(model.table(), before);
    EXPECT_EQ(model.entryDacCount(65), 0);

    // The count of the table and the count of the unit are stored apart: setting one to 999 leaves
    // the other at 1234.
    model.setEntryDacCount(3, 1234);
    model.setUnitCount(3, 999);
    EXPECT_EQ(model.table().entries[3].dacCount, 1234);
    EXPECT_EQ(model.table().unitCounts[3], 999);
}

class InverseLookup : public ::testing::Test {
protected:
    // With 1 V per count, the numbers passed to storeEntry as volts are the counts themselves.
    InverseLookup() { model.selectPin(pinOf("*D12|$07A|4095|4095")); }  // 1 V per count

    // Entry i gets count first + step * i, but not below `floor`.
    void fill(int first, int step, int floor)
    {
        // The volts are stored without a range check, so 4096 is kept although the pin ends at
        // 4095. The case "descending, inside" needs that for its exact result.
        for (int i = 0; i < kGridPoints; ++i)
            model.storeEntry(i, std::max(first + step * i, floor));
    }

    OutputTableModel model;
};

// Entries are 128 Ipx apart, so the result is the entry index plus the fraction within the
// segment, times 128. With a step of 64, count 656 is at 10.25 entries, which is 1312. With a step
// of 256, counts 1 and 3 give 0.5 and 1.5 Ipx, rounded to the even 0 and 2. A flat table is
// treated like a descending one: a count at or above its value gives 0, a lower one 8192.
TEST_F(InverseLookup, FindsTheIpxOfACount)
{
    const struct {
        const char* name;
        int first;
        int step;
        int count;
        int ipx;
        // Rows that leave this out get the smallest int, which means no lower bound. The flat
        // start cases pass 0, so that -128, -64 and 0 are all stored as 0.
        int floor = std::numeric_limits<int>::min();
    } cases[] = {
        {"ascending, below", 0, 64, -1, 0},
        {"ascending, first", 0, 64, 0, 0},
        {"ascending, inside", 0, 64, 32, 64},
        {"ascending, later segment", 0, 64, 656, 1312},
        {"ascending, last", 0, 64, 4096, 8192},
        {"ascending, above", 0, 64, 5000, 8192},
        {"ascending, tie to even 0", 0, 256, 1, 0},
        {"ascending, tie to even 2", 0, 256, 3, 2},
        {"ascending, tie to even 640", 0, 256, 1281, 640},
        {"ascending, tie to even 642", 0, 256, 1283, 642},
        // Counts 0, 0, 0, 64, 128...: a count on the flat start belongs to its right end.
        {"ascending, flat start", -128, 64, 0, 256, 0},
        {"ascending, after flat start", -128, 64, 32, 320, 0},
        {"descending, above", 4096, -64, 5000, 0},
        {"descending, first", 4096, -64, 4096, 0},
        {"descending, inside", 4096, -64, 4000, 192},
        {"descending, last", 4096, -64, 0, 8192},
        {"descending, below", 4096, -64, -5, 8192},
        {"flat, at or above", 100, 0, 100, 0},
        {"flat, below", 100, 0, 99, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.first, c.step, c.floor);
        EXPECT_EQ(model.ipxOfDacCount(c.count), c.ipx);
    }
}

TEST_F(InverseLookup, VariableAtIpxUsesTheCurrentAxisGrid)
{
    // A separate model is used because the one in the fixture has the built-in lambda grid, where
    // the expected values could not be read off the index.
    OutputTableModel m(indexGrid(), builtinOxygenGrid());
    m.setAxisVariable(AxisVariable::Lambda);
    EXPECT_DOUBLE_EQ(m.variableAtIpx(64), 0.5);
    EXPECT_DOUBLE_EQ(m.variableAtIpx(8192), 64.0);
    m.setAxisVariable(AxisVariable::Afr);
    // Ipx 192 is 1.5 entries, and the AFR grid is the lambda grid times the default Stoich AFR of
    // 14.7.
    EXPECT_DOUBLE_EQ(m.variableAtIpx(192), 1.5 * 14.7);
    m.setAxisVariable(AxisVariable::Oxygen);
    EXPECT_DOUBLE_EQ(m.variableAtIpx(128), builtinOxygenGrid()[1]);
    EXPECT_DOUBLE_EQ(m.variableAtIpx(-100), builtinOxygenGrid()[0]);
}

TEST(TableSettings, AxisAndPointsComeFromAndGoBackToTheSettings)
{
    ConfSettings conf;
    conf.paramList = "0.7|0.9|1|1.3|0|1|2|4|0.2|0.3|10|";
    conf.checkboxList = "1|";
    conf.midPoints = 1;
    conf.varOnAxis = "Lambda";
    OutputTableModel model;
    model.loadSettings(conf);
    EXPECT_EQ(model.axisVariable(), AxisVariable::Lambda);
    EXPECT_EQ(model.previousAxisVariable(), AxisVariable::Lambda);
    EXPECT_EQ(model.points().midPointCount, 1);
    EXPECT_TRUE(model.points().useLimitVolts);
    // The AFR grid is rebuilt while loading, from the Stoich text "10" in the last field, even
    // though Lambda is on the axis.
    for (int i = 0; i < kGridPoints; ++i)
        EXPECT_DOUBLE_EQ(model.grid(AxisVariable::Afr)[i], builtinLambdaGrid()[i] * 10.0);

    // Changing the axis does not convert the points by itself. As convertPointVariables is not
    // called, the list stored below is the same as the one loaded, with only the axis name
    // changed.
    model.setAxisVariable(AxisVariable::Oxygen);
    ConfSettings back;
    model.storeSettings(back);
    EXPECT_EQ(back.varOnAxis, "% Oxygen");
    EXPECT_EQ(back.paramList, conf.paramList);
    EXPECT_EQ(back.checkboxList, "1|");
    EXPECT_EQ(back.midPoints, 1);
}

}  // namespace
}  // namespace sondeck
