// Fixed-point texts of limits and bar fields, and reading typed limits.
#include <gtest/gtest.h>

#include <climits>

#include "display/fixed_point.h"

namespace sondeck {
namespace {

TEST(FixedPoint, FormatsPaddedTruncatedAndSplit)
{
    const struct {
        int value;
        int decimals;
        int width;
        const char* text;
    } cases[] = {
        {1470, 2, 4, "14.70"},
        {70, 2, 4, "00.70"},
        {1470, 0, 4, "1470."},
        {0, 2, 4, "00.00"},
        {12345, 2, 4, "12.34"},  // a longer text keeps its first characters
        {9, 3, 4, "0.009"},
        // Bar start 0x3200, scale 0x0094, 30 segments, 2 decimals.
        {12800 * 10 / 128, 3, 5, "01.000"},
        {29 * 5120 / 0x94, 3, 5, "01.003"},
        {12800 * 10 / 128 + 29 * 5120 / 0x94, 3, 5, "02.003"},
        // Negative values: the sign stays in front of the digits.
        {-70, 2, 4, "-00.70"},
        {-100, 3, 5, "-00.100"},
        {-12345, 1, 3, "-12.3"},
        {INT_MIN, 0, 20, "-00000000002147483648."},
        {INT_MAX, 2, 12, "0021474836.47"},
        // Out-of-range arguments are brought into range.
        {5, -1, 4, "0005."},
        {5, 6, 4, ".0005"},
        {5, 2, -3, "."},
        {5, 2, 100, "000000000000000000.05"},
        {5, 0, 0, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << ", " << c.decimals << ", " << c.width);
        EXPECT_EQ(formatFixedPoint(c.value, c.decimals, c.width), QString::fromLatin1(c.text));
    }
}

TEST(LimitValue, ValidTextsGiveTheStoredNumber)
{
    const struct {
        const char* text;
        int decimals;
        int raw;
    } cases[] = {
        {"14.7", 2, 1470}, {"5", 2, 500},    {".5", 2, 50},     {"99.99", 2, 9999}, {"14.", 2, 1400},
        {"0.01", 2, 1},    {"", 2, 0},       {".", 2, 0},       {"1234", 0, 1234},  {"12.", 0, 12},
        {"0", 0, 0},       {"1.234", 3, 1234}, {"9.9", 3, 9900}, {".001", 3, 1},    {"0", 3, 0},
        {"999.9", 1, 9999}, {"7", 1, 70},    {".1234", 4, 1234}, {"0009", 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" d=" << c.decimals);
        const auto raw = parseLimitValue(QString::fromUtf8(c.text), c.decimals);
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(*raw, c.raw);
        // What is stored shows again as the text typed, normalised.
        if (*raw != 0 && c.decimals < 4) {
            EXPECT_EQ(parseLimitValue(formatFixedPoint(*raw, c.decimals, 4), c.decimals), raw);
        }
    }
}

TEST(LimitValue, InvalidTextsStoreNothing)
{
    const struct {
        const char* text;
        int decimals;
    } cases[] = {
        {"14.705", 2},  // too many fraction digits (and digits)
        {"-1", 2},      // the sign is not a digit
        {"100", 2},     // three digits before the point
        {"1.2.3", 2},   // two points
        {"1..", 2},
        {" 5", 2},      // blanks are not allowed
        {"5a", 2},
        {"1,5", 2},
        {"12345", 0},
        {"1.5", 0},
        {"12.3", 3},
        {"1.2345", 3},
        {"1.0", 4},
        {"11111111111111111111", 2},
        {"\xd9\xa3", 0},  // a digit of another script
        {"5", -1},
        {"5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" d=" << c.decimals);
        EXPECT_FALSE(parseLimitValue(QString::fromUtf8(c.text), c.decimals).has_value());
    }
}

}  // namespace
}  // namespace sondeck
