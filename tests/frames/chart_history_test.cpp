// The live chart's history: items in their chart units, bounded memory with
// peaks kept, the drawing query, markers and starting again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "frames/chart_history.h"
#include "frames/frame_conversions.h"

namespace sondeck {
namespace {

std::array<LogItemPrefs, kFrameItemCount> logged(std::initializer_list<std::pair<int, DisplayFormat>> items)
{
    std::array<LogItemPrefs, kFrameItemCount> prefs{};
    for (const auto& [item, format] : items) {
        prefs[std::size_t(item)].logged = true;
        prefs[std::size_t(item)].format = int(format);
    }
    return prefs;
}

// Words are numbered from 1 here and stored from 0, so {2, 4096} fills words[1]; unlisted words
// keep what a new DataFrame holds.
DataFrame frameWith(std::initializer_list<std::pair<int, uint16_t>> words)
{
    DataFrame f;
    for (const auto& [number, value] : words)
        f.words[std::size_t(number - 1)] = value;
    return f;
}

// --- units -----------------------------------------------------------------------------

TEST(ChartUnits, EachItemInItsLogUnitOrItsNaturalOne)
{
    struct Case {
        int item;
        DisplayFormat format;
        const char* unit;
        const char* pane;
        bool lambda;
    };
    // Decimal and Hex say nothing about a unit, so the item's natural one is used, while a
    // converting format such as Percent picks its own. The pane is named after the unit, so lambda
    // items fall together; raw counts carry the item's name instead.
    const Case cases[] = {
        {kWordLambda16, DisplayFormat::Decimal, "lambda", "lambda", true},
        {kWordLambda16, DisplayFormat::Hex, "lambda", "lambda", true},
        {kWordLambda16, DisplayFormat::Lambda16, "lambda", "lambda", true},
        {kWordLambda16, DisplayFormat::Percent, "%O2", "%O2", false},
        {kFirstMeterItem, DisplayFormat::Decimal, "lambda", "lambda", true},
        {kWordRpmCount, DisplayFormat::Decimal, "rpm", "rpm", false},
        {kWordT1U4, DisplayFormat::Decimal, "degC", "degC", false},
        {kWordT1U4, DisplayFormat::Thermocouple, "degC", "degC", false},
        {kWordU1, DisplayFormat::Decimal, "V", "V", false},
        {kWordThermistorVss, DisplayFormat::Hex, "ohm", "ohm", false},
        {kWordIpx, DisplayFormat::Decimal, "Ipx", "Ipx", false},
        // Raw counts of different items do not share an axis.
        {0, DisplayFormat::Decimal, "raw", "Frame Count", false},
        {kWordStatus, DisplayFormat::Hex, "raw", "Status", false},
        {16, DisplayFormat::Decimal, "%O2", "%O2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " format " << int(c.format));
        const ChartUnit u = chartUnitOf(c.item, int(c.format));
        EXPECT_EQ(u.unit.toStdString(), c.unit);
        EXPECT_EQ(u.pane.toStdString(), c.pane);
        EXPECT_EQ(u.lambda, c.lambda);
    }
}

TEST(ChartUnits, ValuesOfRawWordsAreConvertedAndConvertedOnesAreAsLogged)
{
    LiveValues values(logged({{kWordLambda16, DisplayFormat::Decimal}, {kWordIpx, DisplayFormat::Decimal},
                              {kWordU1, DisplayFormat::Decimal}, {kWordT1U4, DisplayFormat::Hex},
                              {kWordThermistorVss, DisplayFormat::Decimal}, {kWordRpmCount, DisplayFormat::Decimal}}));
    values.setConversions(Grid65{}, 2);
    // The numbers are frame words, from 1: word 2 feeds kWordLambda16, word 4 kWordU1 and word 11
    // kWordRpmCount. 4096 in word 2 comes out as lambda 1.0.
    values.onFrame(frameWith({{2, 4096}, {3, 700}, {4, 8191}, {7, 0x0200}, {10, 512}, {11, 3000}}));
    values.onMeterValue(0, 1.02);
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordLambda16), 1.0);
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordIpx), 700);
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordU1), userVolts(8191));
    // The log format is Hex here, yet the chart gets degrees: a raw format does not keep the word
    // from being converted.
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordT1U4), thermocoupleDegrees(0x0200));
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordThermistorVss), thermistorOhms(512));
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordRpmCount), rpmFromCount(3000, 2));
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kFirstMeterItem), 1.02);
    EXPECT_FALSE(chartValueOf(values, 14).has_value());  // no reading yet

    // A converting format with a multiplier: the value the log writes.
    auto prefs = logged({{kWordLambda16, DisplayFormat::Lambda16}});
    // With Lambda16 the multiplier is applied, so the 1.0 from the same frame becomes 2.0. No new
    // frame is needed, as setPrefs() keeps the readings.
    prefs[kWordLambda16].multiplier = 2;
    values.setPrefs(prefs);
    EXPECT_DOUBLE_EQ(*chartValueOf(values, kWordLambda16), 2.0);
}

// Items come out in item order, whatever order they were given in: Ipx, listed last, lands between
// the other two. Points survive a change of format while the unit stays the same and are dropped
// when it does not, since old lambda values and new oxygen ones cannot share a curve.
TEST(ChartUnits, ItemsFollowTheLoggedOnesAndAChangedUnitStartsAgain)
{
    LiveValues values(logged({{kWordLambda16, DisplayFormat::Decimal}, {kWordRpmCount, DisplayFormat::Decimal}}));
    values.onFrame(frameWith({{2, 4096}, {11, 3000}}));
    ChartHistory h;
    h.sampleFrame(1.0, values);
    EXPECT_EQ(h.items(), (std::vector<int>{kWordLambda16, kWordRpmCount}));
    EXPECT_EQ(h.pointsKept(kWordLambda16), 1u);

    // Decimal to Hex: the same values, kept.
    values.setPrefs(logged({{kWordLambda16, DisplayFormat::Hex}, {kWordRpmCount, DisplayFormat::Decimal}, {kWordIpx, DisplayFormat::Decimal}}));
    // Taken before the sample, because the history learns of the new item list, and so raises its
    // generation, in sampleFrame() and not in setPrefs().
    const uint64_t before = h.generation();
    h.sampleFrame(2.0, values);
    EXPECT_EQ(h.items(), (std::vector<int>{kWordLambda16, kWordIpx, kWordRpmCount}));
    EXPECT_EQ(h.pointsKept(kWordLambda16), 2u);
    EXPECT_GT(h.generation(), before);

    // Lambda-16 as oxygen: another unit, its values start again; RPM no longer logged.
    values.setPrefs(logged({{kWordLambda16, DisplayFormat::Percent}, {kWordIpx, DisplayFormat::Decimal}}));
    h.sampleFrame(3.0, values);
    EXPECT_EQ(h.items(), (std::vector<int>{kWordLambda16, kWordIpx}));
    EXPECT_EQ(h.unitOf(kWordLambda16).unit, QStringLiteral("%O2"));
    EXPECT_EQ(h.pointsKept(kWordLambda16), 1u);
    EXPECT_EQ(h.pointsKept(kWordRpmCount), 0u);
}

TEST(ChartUnits, FramesAndMeterAreSampledApart)
{
    LiveValues values(logged({{kWordLambda16, DisplayFormat::Decimal}, {kFirstMeterItem, DisplayFormat::Decimal}}));
    values.onFrame(frameWith({{2, 4096}}));
    values.onMeterValue(0, 1.1);
    ChartHistory h;
    // Times handed in are on the caller's clock; the history stores them less the start, so 102.5
    // becomes 2.5.
    h.restart(100.0);
    h.sampleFrame(101.0, values);
    h.sampleFrame(102.0, values);
    // sampleFrame() passed over the meter item although it already had a value, so this is its
    // first point.
    h.sampleMeter(102.5, values);
    EXPECT_EQ(h.pointsKept(kWordLambda16), 2u);
    EXPECT_EQ(h.pointsKept(kFirstMeterItem), 1u);
    EXPECT_DOUBLE_EQ(h.entries(kFirstMeterItem).front().t0, 2.5);  // seconds since the start
    EXPECT_DOUBLE_EQ(h.latest(), 2.5);
}

// --- memory ----------------------------------------------------------------------------

// An hour of one item at 1000 samples a second, into a small history.
class FullHour : public testing::Test {
protected:
    // A cap far below the 3.6 million samples forces merging many times over. The fixture is built
    // anew for each test, so SetUp() runs the whole hour again.
    static constexpr std::size_t kCap = 4096;
    static constexpr int kSamples = 3600 * 1000;
    // Sample numbers, at 1000 a second: 1234.567 s and 3000.001 s, both well before the newest
    // 1024 samples, which stay unmerged.
    static constexpr int kSpikeAt = 1234567;
    static constexpr int kDipAt = 3000001;

    void SetUp() override
    {
        for (int i = 0; i < kSamples; ++i) {
            double v = 1.0 + 0.01 * std::sin(i / 500.0);
            if (i == kSpikeAt)
                v = 5.0;
            if (i == kDipAt)
                v = -3.0;
            h.add(kWordLambda16, i / 1000.0, v);
            // Looked at after each sample, since a size taken at the end would miss a peak in
            // between.
            maxKept = std::max(maxKept, h.pointsKept(kWordLambda16));
        }
    }

    ChartHistory h{kCap};
    std::size_t maxKept = 0;
};

TEST_F(FullHour, MemoryStaysBoundedAndCoversTheWholeRun)
{
    EXPECT_LE(maxKept, kCap);
    const auto& e = h.entries(kWordLambda16);
    EXPECT_GE(e.size(), kCap / 2);
    EXPECT_DOUBLE_EQ(e.front().t0, 0.0);
    EXPECT_DOUBLE_EQ(e.back().t1, (kSamples - 1) / 1000.0);
    // Entries carry how many samples they hold; the sum and the gap between neighbours show that
    // no sample was lost, counted twice or put in two entries.
    uint64_t counted = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        counted += e[i].count;
        if (i > 0) {
            EXPECT_GT(e[i].t0, e[i - 1].t1) << "entries overlap at " << i;
        }
    }
    EXPECT_EQ(counted, uint64_t(kSamples));
    // The newest quarter stays sample by sample.
    for (std::size_t i = e.size() - kCap / 4; i < e.size(); ++i)
        ASSERT_EQ(e[i].count, 1u) << i;
}

TEST_F(FullHour, PeaksSurviveDecimationWhereTheyHappened)
{
    const auto& e = h.entries(kWordLambda16);
    // Finds the entry whose time span covers t. There has to be one, as the result is dereferenced
    // unchecked; the times passed in are times of samples.
    const auto holding = [&](double t) {
        return *std::find_if(e.begin(), e.end(), [t](const ChartHistory::Entry& x) { return x.t0 <= t && t <= x.t1; });
    };
    EXPECT_GT(holding(kSpikeAt / 1000.0).count, 1u);  // it was merged
    EXPECT_FLOAT_EQ(holding(kSpikeAt / 1000.0).hi, 5.0f);
    EXPECT_FLOAT_EQ(holding(kDipAt / 1000.0).lo, -3.0f);
    // Drawn whole on 300 columns, both show.
    const std::vector<ChartPoint> points = h.query(kWordLambda16, 0, 3600, 300);
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const ChartPoint& a, const ChartPoint& b) { return a.v < b.v; });
    EXPECT_FLOAT_EQ(float(high->v), 5.0f);
    // Merging and drawing may shift a peak in time; one column, 3600 / 300 = 12 seconds, is
    // allowed.
    EXPECT_NEAR(high->t, kSpikeAt / 1000.0, 3600.0 / 300);
    EXPECT_FLOAT_EQ(float(low->v), -3.0f);
    EXPECT_NEAR(low->t, kDipAt / 1000.0, 3600.0 / 300);
}

// --- query -----------------------------------------------------------------------------

// Samples with known values, few enough to stay undecimated.
class KnownSamples : public testing::Test {
protected:
    // Adds 20000 samples at 10 ms steps, from 0 to 199.99 s. Times and values are also kept beside
    // the history, so the tests can work out the right answer on their own.
    void SetUp() override
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> value(-10, 10);
        for (int i = 0; i < 20000; ++i) {
            times.push_back(i * 0.01);
            values.push_back(value(random));
            h.add(kWordRpmCount, times.back(), values.back());
        }
    }

    ChartHistory h;
    std::vector<double> times;
    std::vector<double> values;
};

TEST_F(KnownSamples, AColumnGivesItsLowestAndHighestInTimeOrderAndNoMore)
{
    struct Case {
        double from;
        double to;
        int columns;
    };
    // The ranges try an end past the last sample, a stretch with samples before and after it,
    // columns of 0.655 ms that are mostly empty as samples lie 10 ms apart, wide columns of many
    // samples, and a single column over the whole run.
    const Case cases[] = {{0, 200, 700}, {50, 60, 700}, {12.345, 13.0, 1000}, {150, 190, 3}, {0, 199.99, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " on " << c.columns);
        const std::vector<ChartPoint> points = h.query(kWordRpmCount, c.from, c.to, c.columns);
        // Two points a column, plus the one before and the one after the range that let the line
        // run to the edges.
        ASSERT_LE(points.size(), std::size_t(2 * c.columns + 2));
        // The edges: the last sample before and the first after the range.
        const auto firstIn = std::lower_bound(times.begin(), times.end(), c.from) - times.begin();
        const auto firstAfter = std::upper_bound(times.begin(), times.end(), c.to) - times.begin();
        std::size_t k = 0;
        if (firstIn > 0) {
            EXPECT_DOUBLE_EQ(points.front().t, times[std::size_t(firstIn - 1)]);
            k = 1;
        }
        std::size_t end = points.size();
        if (std::size_t(firstAfter) < times.size()) {
            EXPECT_DOUBLE_EQ(points.back().t, times[std::size_t(firstAfter)]);
            --end;
        }
        // Per column, the expected lowest and highest by brute force.
        const double width = (c.to - c.from) / c.columns;
        // Low above high marks a column without samples; seen starts with the same pair, so empty
        // columns compare equal.
        std::vector<std::pair<double, double>> lowHigh(std::size_t(c.columns), {1e9, -1e9});
        for (auto i = firstIn; i < firstAfter; ++i) {
            // A sample at c.to would fall into column number c.columns, one too many, so it goes
            // into the last one.
            const int col = std::clamp(int(std::floor((times[std::size_t(i)] - c.from) / width)), 0, c.columns - 1);
            auto& [lo, hi] = lowHigh[std::size_t(col)];
            // Rounded to float to match the precision of the queried values, otherwise the exact
            // comparison below would fail on the last digits.
            const double v = float(values[std::size_t(i)]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        std::vector<std::pair<double, double>> seen(std::size_t(c.columns), {1e9, -1e9});
        std::vector<int> perColumn(std::size_t(c.columns), 0);
        for (std::size_t i = k; i < end; ++i) {
            if (i > k) {
                EXPECT_GE(points[i].t, points[i - 1].t);
            }
            const int col = std::clamp(int(std::floor((points[i].t - c.from) / width)), 0, c.columns - 1);
            auto& [lo, hi] = seen[std::size_t(col)];
            lo = std::min(lo, points[i].v);
            hi = std::max(hi, points[i].v);
            ++perColumn[std::size_t(col)];
        }
        for (int col = 0; col < c.columns; ++col) {
            EXPECT_LE(perColumn[std::size_t(col)], 2) << "column " << col;
            EXPECT_EQ(seen[std::size_t(col)], lowHigh[std::size_t(col)]) << "column " << col;
        }
    }
}

TEST_F(KnownSamples, ValueAtIsTheNearestSample)
{
    EXPECT_FLOAT_EQ(float(*h.valueAt(kWordRpmCount, 50.0)), float(values[5000]));
    // Samples lie at 50.00 and 50.01, so the change-over is at 50.005; outside the data the first
    // or last sample is given.
    EXPECT_FLOAT_EQ(float(*h.valueAt(kWordRpmCount, 50.004)), float(values[5000]));
    EXPECT_FLOAT_EQ(float(*h.valueAt(kWordRpmCount, 50.006)), float(values[5001]));
    EXPECT_FLOAT_EQ(float(*h.valueAt(kWordRpmCount, -5)), float(values[0]));
    EXPECT_FLOAT_EQ(float(*h.valueAt(kWordRpmCount, 1e6)), float(values.back()));
    EXPECT_FALSE(h.valueAt(kWordLambda16, 50).has_value());
}

TEST(ChartQuery, NothingForAnEmptyRangeOrNoColumns)
{
    ChartHistory h;
    EXPECT_TRUE(h.query(kWordRpmCount, 0, 10, 100).empty());
    h.add(kWordRpmCount, 1, 100);
    EXPECT_TRUE(h.query(kWordRpmCount, 5, 5, 100).empty());
    EXPECT_TRUE(h.query(kWordRpmCount, 0, 10, 0).empty());
    EXPECT_EQ(h.query(kWordRpmCount, 0, 10, 100).size(), 1u);
}

TEST(ChartQuery, NonFiniteValuesAreNotKept)
{
    ChartHistory h;
    // A NaN compares false with everything and an infinity would stay the highest for good, so
    // neither can go into the lows and highs.
    h.add(kWordThermistorVss, 1, std::numeric_limits<double>::infinity());
    h.add(kWordThermistorVss, 2, std::nan(""));
    h.add(kWordThermistorVss, 3, 4700);
    EXPECT_EQ(h.pointsKept(kWordThermistorVss), 1u);
}

// --- markers and restarts --------------------------------------------------------------

TEST(ChartRestart, ClearsValuesAndMarkersAndCountsFromZero)
{
    ChartHistory h;
    h.restart(10);
    h.add(kWordLambda16, h.secondsAt(12), 1.0);
    EXPECT_EQ(h.addMarker(13), 1);
    EXPECT_EQ(h.addMarker(14), 2);
    // A number given by the caller is used as it is and the count goes on from it, so the next
    // marker is 8.
    EXPECT_EQ(h.addMarker(15, 7), 7);  // the log's own number
    EXPECT_EQ(h.addMarker(15.5), 8);
    EXPECT_DOUBLE_EQ(h.markers()[0].t, 3.0);
    const uint64_t before = h.generation();

    // The second start moves zero to 100, drops points and markers and lets marker numbers begin
    // at 1 again; the generation rises although the item list stays the same.
    h.restart(100);
    EXPECT_GT(h.generation(), before);
    EXPECT_EQ(h.pointsKept(), 0u);
    EXPECT_TRUE(h.markers().empty());
    EXPECT_DOUBLE_EQ(h.latest(), 0.0);
    EXPECT_EQ(h.items(), (std::vector<int>{kWordLambda16}));  // the items stay
    h.add(kWordLambda16, h.secondsAt(101.5), 1.1);
    EXPECT_DOUBLE_EQ(h.entries(kWordLambda16).front().t0, 1.5);
    EXPECT_EQ(h.addMarker(102), 1);
}

}  // namespace
}  // namespace sondeck
