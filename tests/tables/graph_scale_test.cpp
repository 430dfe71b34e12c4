// The table graph's geometry, scales, limits and colours.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include "tables/graph_scale.h"

namespace sondeck {
namespace {

TEST(GraphGeometry, MarginsAndPlotFollowTheImageSize)
{
    const GraphGeometry g = GraphGeometry::forImage(420, 300);
    // Down the image the parts fill it exactly: 12 + 249 + 39 = 300. Across it, 42 + 365 + 12 =
    // 419 leaves one pixel of the 420.
    EXPECT_EQ(g.plotWidth, 365);
    EXPECT_EQ(g.leftMargin, 42);
    EXPECT_EQ(g.rightMargin, 12);
    EXPECT_EQ(g.topMargin, 12);
    EXPECT_EQ(g.plotHeight, 249);
    EXPECT_EQ(g.labelBand, 39);
    EXPECT_TRUE(g.drawable());
    EXPECT_FALSE(GraphGeometry::forImage(0, 300).drawable());
    EXPECT_FALSE(GraphGeometry::forImage(420, -5).drawable());
}

TEST(GraphScale, PointsMapToPixelsTruncated)
{
    // The limits are minimum, step and maximum, so a span of 16 covers 365 pixels; 5.5 is the top
    // of the upright axis.
    const GraphScale s(GraphGeometry::forImage(420, 300), AxisLimits{8, 2, 24}, 5.5);
    EXPECT_EQ(s.xAt(8), 42);
    EXPECT_EQ(s.xAt(24), 42 + 365);
    // px() and py() give lengths without the margins, while xAt() and yAt() give places in the
    // image. Rounding would make this 23.
    EXPECT_EQ(s.px(9), 22);  // 365 / 16 = 22.8
    // Zero lies at the bottom of the plot, as y grows downwards.
    EXPECT_EQ(s.yAt(0), 12 + 249);
    EXPECT_EQ(s.py(5.0), 226);  // 5 x 249 / 5.5 = 226.4
    EXPECT_EQ(s.px(1e300), 1000000);  // held, no overflow
}

TEST(GraphScale, ClicksPickTheRowLeftOfThem)
{
    std::array<double, kGridPoints> axis{};
    // Each point's value is its own row number, so the expected rows can be read straight from the
    // values.
    for (int i = 0; i < kGridPoints; ++i)
        axis[size_t(i)] = i;
    const GraphScale s(GraphGeometry::forImage(700, 300), AxisLimits{0, 8, 64}, 5.5);
    EXPECT_EQ(s.rowAtX(0, axis), 0);                 // left of the first point
    // xAt() drops the fraction, so this pixel may stand for a value just below 10; the row must
    // still be 10.
    EXPECT_EQ(s.rowAtX(s.xAt(10), axis), 10);        // on a point
    EXPECT_EQ(s.rowAtX(s.xAt(10.5), axis), 10);      // between two
    EXPECT_EQ(s.rowAtX(699, axis), 64);              // right of the last
    EXPECT_TRUE(s.insidePlot(s.xAt(10), s.yAt(2)));
    EXPECT_FALSE(s.insidePlot(s.xAt(0), s.yAt(2)));  // on the left edge
}

// One settings text and the first triple expected from it. The name becomes part of the test's
// name, so it must be unique and use only letters, digits and underscores.
struct LimitsCase {
    const char* name;
    QString text;
    AxisLimits afr;
};

class GraphLimits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(GraphLimits, UnusableTriplesFallBackToTheirDefaults)
{
    const auto limits = parseGraphLimits(GetParam().text);
    EXPECT_EQ(limits[0], GetParam().afr);
    // Each triple falls back by itself: "own" keeps its 10, 1, 20 although its second triple is
    // missing and takes the default.
    EXPECT_EQ(limits[1], (AxisLimits{0.5, 0.1, 1.8}));
}

// The refused triples could not be drawn: equal ends leave no span to scale by, a zero or negative
// step never reaches the maximum, and a step of 0.00001 over 16 would mean 1.6 million lines.
INSTANTIATE_TEST_SUITE_P(
    Settings, GraphLimits,
    ::testing::Values(LimitsCase{"defaults", kDefaultGraphLimits, {8, 2, 24}},
                      LimitsCase{"own", QStringLiteral("10|1|20|"), {10, 1, 20}},
                      LimitsCase{"min_equals_max", QStringLiteral("10|1|10|"), {8, 2, 24}},
                      LimitsCase{"zero_step", QStringLiteral("8|0|24|"), {8, 2, 24}},
                      LimitsCase{"negative_step", QStringLiteral("8|-1|24|"), {8, 2, 24}},
                      LimitsCase{"tiny_step", QStringLiteral("8|0.00001|24|"), {8, 2, 24}},
                      LimitsCase{"words", QStringLiteral("a|b|c|"), {8, 2, 24}},
                      LimitsCase{"empty", QString(), {8, 2, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphGrid, EveryStepUpToTheMaximumHasItsLine)
{
    const auto limits = parseGraphLimits(kDefaultGraphLimits);
    const std::vector<double> afr = gridLineValues(limits[0]);
    // (24 - 8) / 2 makes 8 steps, and the line at the minimum is one more.
    ASSERT_EQ(afr.size(), 9u);  // 8, 10, ... 24
    EXPECT_DOUBLE_EQ(afr.back(), 24.0);
    const std::vector<double> lambda = gridLineValues(limits[1]);
    // Cutting the quotient to 12 would give 13 lines and lose the one at 1.8.
    ASSERT_EQ(lambda.size(), 14u);  // 0.5 .. 1.8: 1.3 / 0.1 is 12.999... in doubles
    EXPECT_NEAR(lambda.back(), 1.8, 1e-12);
    EXPECT_EQ(gridLineValues(limits[2]).size(), 15u);  // -6 .. 22
    // Built directly, without the parser that would replace a zero step, so the function has to
    // cope with it alone.
    EXPECT_TRUE(gridLineValues(AxisLimits{1, 0, 2}).empty());
}

TEST(GraphLimits, WrittenWithThreeDecimals)
{
    EXPECT_EQ(formatGraphLimits(parseGraphLimits(kDefaultGraphLimits)),
              QStringLiteral("8.000|2.000|24.000|0.500|0.100|1.800|-6.000|2.000|22.000|"));
}

TEST(GraphColours, ReadAndWrittenAsBbggrr)
{
    auto colours = parseGraphColours(kDefaultGraphColours);
    // Red is the low byte, so 0x0000FF is pure red.
    EXPECT_EQ(colours[0], 0x0000FFu);
    EXPECT_EQ(colours[9], 0x009900u);
    // The writer ends every field with a bar, the last one too, which the default text lacks.
    EXPECT_EQ(formatGraphColours(colours), kDefaultGraphColours + QLatin1Char('|'));
    // Covers three kinds of field at once: a good one, one that is not hexadecimal, and those left
    // out.
    colours = parseGraphColours(QStringLiteral("123456|zz|"));
    EXPECT_EQ(colours[0], 0x123456u);
    EXPECT_EQ(colours[1], 0x3F3F3Fu);  // bad field: its default
    EXPECT_EQ(colours[5], 0xFFFFFFu);  // missing field: its default
}

}  // namespace
}  // namespace sondeck
