// Grid values between the 65 Ipx points: clamping and interpolation.
#include <gtest/gtest.h>

#include <limits>

#include "settings/builtin_lists.h"
#include "settings/grid_interpolation.h"

namespace sondeck {
namespace {

// A grid whose values tell their index apart and whose steps differ, so that
// a wrong segment or a wrong fraction shows.
Grid65 squaresGrid()
{
    Grid65 g{};
    for (int i = 0; i < kGridPoints; ++i)
        g[i] = static_cast<double>(i) * i;
    return g;
}

TEST(GridInterpolation, ClampsAndInterpolatesBetweenPoints)
{
    const Grid65 g = squaresGrid();
    const struct {
        int ipx;
        double expected;
    } cases[] = {
        {std::numeric_limits<int>::min(), 0.0},
        {-5, 0.0},
        {0, 0.0},
        {64, 0.5},              // halfway between 0 and 1
        {128, 1.0},
        {128 + 32, 1.75},       // a quarter of the way from 1 to 4
        {128 * 10 + 96, 115.75},  // 100 + 21 * 96 / 128
        {8191, 3969.0 + 127.0 * 127.0 / 128.0},
        {8192, 4096.0},
        {9000, 4096.0},
        {std::numeric_limits<int>::max(), 4096.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ipx);
        EXPECT_DOUBLE_EQ(gridValueAtIpx(g, c.ipx), c.expected);
    }
}

TEST(GridInterpolation, LambdaAndOxygenUseTheirGrids)
{
    const Grid65& lambda = builtinLambdaGrid();
    const Grid65& oxygen = builtinOxygenGrid();
    EXPECT_DOUBLE_EQ(lambdaAtIpx(lambda, -5), lambdaAtIpx(lambda, 0));
    EXPECT_DOUBLE_EQ(lambdaAtIpx(lambda, 0), lambda[0]);
    EXPECT_DOUBLE_EQ(lambdaAtIpx(lambda, 64), (lambda[0] + lambda[1]) / 2);
    EXPECT_DOUBLE_EQ(lambdaAtIpx(lambda, 9000), lambda[64]);
    EXPECT_DOUBLE_EQ(lambdaAtIpx(lambda, 4096), lambda[32]);

    EXPECT_DOUBLE_EQ(oxygenAtIpx(oxygen, 0), oxygen[0]);
    EXPECT_LT(oxygenAtIpx(oxygen, 0), 0.0);  // rich: negative oxygen
    EXPECT_DOUBLE_EQ(oxygenAtIpx(oxygen, 8192), oxygen[64]);
    EXPECT_DOUBLE_EQ(oxygenAtIpx(oxygen, 128 * 40 + 64), (oxygen[40] + oxygen[41]) / 2);
}

}  // namespace
}  // namespace sondeck
