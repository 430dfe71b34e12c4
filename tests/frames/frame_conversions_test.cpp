// Raw frame words to engineering values, and the status word's fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "settings/text_lists.h"
#include "frames/frame_conversions.h"

namespace sondeck {
namespace {

struct ValueCase {
    int raw;
    double expected;
};

// The tolerance is absolute and applies to all rows, so it suits tables whose values are of
// similar size. The trace names the conversion and the raw value that failed.
void expectTable(const char* what, double (*convert)(int), std::initializer_list<ValueCase> cases, double tolerance)
{
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(what) + " of " + std::to_string(c.raw));
        EXPECT_NEAR(convert(c.raw), c.expected, tolerance);
    }
}

// Below 36864 (0x9000) the expected values follow 0.5 + raw / 8192, so 4096 gives 1.0. From there
// on they follow 5 + (raw - 36864) / 128, so 65535 gives 5 + 28671 / 128 = 228.9921875. The rows
// at 36863, 36864 and 36865 pin the join, where the step becomes 64 times coarser.
TEST(LambdaConversions, Lambda16OnBothSidesOf0x9000)
{
    expectTable("lambdaFromLambda16", lambdaFromLambda16,
                {{0, 0.5}, {4096, 1.0}, {8192, 1.5}, {36863, 4.9998779296875}, {36864, 5.0},
                 {36865, 5.0078125}, {65535, 228.9921875}},
                1e-12);
}

// Volts are count x full scale / 4095, AFR is 9 + 2 x volts, and lambda is AFR / 14.7. At the
// larger full scale, count 4095 is 8.192 V, so AFR 25.384 and lambda 1.7268.
TEST(LambdaConversions, DacCountAtBothFullScales)
{
    struct Case {
        int count;
        double fullScale;
        double lambda;
    };
    const Case cases[] = {
        {0, kDacFullScale5V, 9.0 / 14.7},     // 0 V is AFR 9
        {4095, kDacFullScale5V, 19.0 / 14.7},  // 5 V is AFR 19
        {0, kDacFullScale8V, 9.0 / 14.7},
        {4095, kDacFullScale8V, 1.7268027210884356},
        {2457, kDacFullScale5V, (9.0 + 2.0 * 3.0) / 14.7},  // 3.000 V
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.fullScale));
        EXPECT_NEAR(lambdaFromDacCount(c.count, c.fullScale), c.lambda, 1e-12);
    }
}

// Without a second argument the factor is 14.7. The last check chains two conversions: raw 4096 is
// lambda 1.0, which times 9.0 gives 9.0.
TEST(LambdaConversions, AfrScalesByTheFuel)
{
    EXPECT_DOUBLE_EQ(afrFromLambda(1.0), 14.7);
    EXPECT_DOUBLE_EQ(afrFromLambda(0.8, 6.4), 5.12);
    EXPECT_DOUBLE_EQ(afrFromLambda(lambdaFromLambda16(4096), 9.0), 9.0);
}

// The user inputs reach 5 V at 8191. The thermocouple inputs end at 1023, and their expected volts
// there are 5 / 101 = 0.0495; their degrees rise by 1.1906 per count, so 512 gives 609.5872.
TEST(InputConversions, UserAndThermocoupleInputs)
{
    expectTable("userVolts", userVolts, {{0, 0.0}, {1000, 0.6104260774020266}, {8191, 5.0}}, 1e-9);
    expectTable("userDegrees", userDegrees, {{0, 0.0}, {1000, 148.57770279556377}, {8191, 1216.999963598463}}, 1e-9);
    expectTable("thermocoupleVolts", thermocoupleVolts,
                {{0, 0.0}, {512, 0.02477667121550865}, {1023, 0.04950495049504951}}, 1e-12);
    expectTable("thermocoupleDegrees", thermocoupleDegrees, {{0, 0.0}, {512, 609.5872}, {1023, 1217.9838}}, 1e-9);
}

// The finite rows follow 47000 x raw / (1023 - raw): 512 gives 47000 x 512 / 511 = 47091.98. At
// 1023 the divisor is zero and the result is infinity, as it is for larger values; zero and
// negative values give 0.
TEST(InputConversions, ThermistorDividerIncludingItsEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Relative tolerance: the values span many decades.
    const ValueCase cases[] = {
        {1, 45.98825831702544}, {512, 47091.97651663405}, {912, 386162.1621621625},
        {1022, 48034000.0}, {0, 0.0}, {-7, 0.0}, {1023, inf}, {4000, inf},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.raw);
        const double got = thermistorOhms(c.raw);
        // Infinity minus infinity is NaN, so infinite rows are checked by kind and sign instead of
        // by difference. For finite rows the floor of 1.0 keeps the tolerance above zero when 0 is
        // expected.
        if (std::isinf(c.expected))
            EXPECT_TRUE(std::isinf(got) && got > 0) << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-9 * std::max(1.0, c.expected));
    }
}

TEST(RpmConversions, RpmFromCount)
{
    struct Case {
        int count;
        double pulses;
        int rpm;
    };
    const Case cases[] = {
        {800, 1, 15000},
        {9600, 1, 1250},
        {912, 1.5, 8772},          // 8771.93
        {65535, 1, 183},           // 183.108
        {10, 1, 1200000},
        {4800000, 1, 2},           // 2.5: ties go to even
        {8000000, 1, 2},           // 1.5
        {0, 1, 0},                 // no division by zero
        {800, 0, 0},
        {800, -2, 0},
        {-800, 1, 0},
        {1, 1e-6, std::numeric_limits<int>::max()},  // saturates
        {800, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.pulses));
        EXPECT_EQ(rpmFromCount(c.count, c.pulses), c.rpm);
    }
}

TEST(RpmConversions, CountFromRpmSaturatesAtTheLargestWord)
{
    struct Case {
        double rpm;
        double pulses;
        int count;
        bool saturated;
    };
    const Case cases[] = {
        {15000, 1, 800, false},
        {3000, 2, 2000, false},
        {1250, 1, 9600, false},
        {4800000, 1, 2, false},                 // 2.5: ties go to even
        {12e6 / 65535.4, 1, 65535, false},      // rounds down to the largest word
        {183.1, 1, 65535, true},                // 65537.96
        {50, 1, 65535, true},                   // 240000
        {0, 1, 0, false},
        {1000, 0, 0, false},
        {-50, 1, 0, false},
        {std::numeric_limits<double>::infinity(), 1, 0, false},
        {std::nan(""), 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rpm) + " x " + std::to_string(c.pulses));
        // Starts as the opposite of the expected value, so a call that left the flag unwritten
        // would fail.
        bool saturated = !c.saturated;
        EXPECT_EQ(countFromRpm(c.rpm, c.pulses, &saturated), c.count);
        EXPECT_EQ(saturated, c.saturated);
        // The flag pointer may be omitted, and the count must not depend on it.
        EXPECT_EQ(countFromRpm(c.rpm, c.pulses), c.count);
    }
}

// The largest count here is for 500 rpm at 0.5 pulses, 12,000,000 / 250 = 48000. That is below
// 65535, so no pair saturates, which would break the round trip.
TEST(RpmConversions, CountAndRpmInvertEachOther)
{
    for (int rpm : {500, 1000, 2500, 6000, 15000}) {
        for (double pulses : {0.5, 1.0, 2.0, 4.0}) {
            SCOPED_TRACE(std::to_string(rpm) + " x " + std::to_string(pulses));
            const int count = countFromRpm(rpm, pulses);
            EXPECT_NEAR(rpmFromCount(count, pulses), rpm, rpm * 0.01);
        }
    }
}

using Fields = std::array<int, kStatusFieldCount>;  // in StatusField order

// Casts 0 to kStatusFieldCount - 1 straight to StatusField, so the enumerators must stay
// contiguous from 0. Reordering them would also shift the expected arrays below.
Fields fieldsOf(uint16_t status)
{
    Fields f{};
    for (int i = 0; i < kStatusFieldCount; ++i)
        f[std::size_t(i)] = statusField(status, StatusField(i));
    return f;
}

TEST(StatusWord, FieldsOfKnownWords)
{
    struct Case {
        uint16_t status;
        Fields fields;  // PID state, E, O, heater status, Vs/Ip state, E, O, conditions
    };
    // Each field is masked and shifted down. For 0xB66C the heater status is (0xB66C & 0x0700) >>
    // 8 = 6, and the Vs/Ip state is (0xB66C & 0x00E0) >> 5 = 3.
    const Case cases[] = {
        {0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {kStatusHeaterOk, {0, 0, 0, 3, 0, 0, 0, 0}},
        {0x0400, {0, 0, 0, 4, 0, 0, 0, 0}},
        {0xB66C, {5, 1, 0, 6, 3, 0, 1, 4}},  // 101 1 0 110 011 0 1 100
        {0x49B3, {2, 0, 1, 1, 5, 1, 0, 3}},  // 010 0 1 001 101 1 0 011
        {0xFFFF, {7, 1, 1, 7, 7, 1, 1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(fieldsOf(c.status), c.fields);
    }
    // A field's value is used directly as the index into its list of texts, so the list order has
    // to match the status codes.
    EXPECT_EQ(listField(kHeaterStatusList, statusField(kStatusHeaterOk, StatusField::HeaterStatus)),
              "3 - OK operational");
    EXPECT_EQ(listField(kHeaterStatusShortList, statusField(0x0400, StatusField::HeaterStatus)), "Cal Mode");
}

// Tiling means that no bit belongs to two fields and none is left out. Without overlap, writing
// one field cannot disturb another.
TEST(StatusWord, FieldMasksTileTheWord)
{
    const std::pair<StatusField, uint16_t> masks[] = {
        {StatusField::HeaterPidState, 0xE000}, {StatusField::HeaterStatus, 0x0700},
        {StatusField::VsIpPidState, 0x00E0},   {StatusField::HeaterConditions, 0x0007},
        {StatusField::HeaterPidE, 0x1000},     {StatusField::HeaterPidO, 0x0800},
        {StatusField::VsIpPidE, 0x0010},       {StatusField::VsIpPidO, 0x0008},
    };
    unsigned covered = 0;
    for (auto [field, mask] : masks) {
        SCOPED_TRACE(int(field));
        const StatusFieldLayout l = statusFieldLayout(field);
        EXPECT_EQ(l.mask, mask);
        // The mask must agree with width and shift: heater status has width 3 and shift 8, so (8 -
        // 1) << 8 = 0x0700.
        EXPECT_EQ(unsigned(l.mask), ((1u << l.width) - 1u) << l.shift);
        // Tested before the mask is added, as it would otherwise collide with itself.
        EXPECT_EQ(covered & mask, 0u);
        covered |= mask;
    }
    EXPECT_EQ(covered, 0xFFFFu);
}

// Reads the eight fields of a random word and writes them one by one into a zero word. A bit that
// no field covered would stay 0 and show up as a difference.
TEST(StatusWord, ComposingFieldsGivesTheWordBack)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 500; ++i) {
        const uint16_t status = uint16_t(rng());
        SCOPED_TRACE(status);
        uint16_t built = 0;
        for (int f = 0; f < kStatusFieldCount; ++f)
            built = withStatusField(built, StatusField(f), statusField(status, StatusField(f)));
        EXPECT_EQ(built, status);
    }
    // Replacing one field leaves the others; values are cut to the field.
    EXPECT_EQ(withStatusField(0xFFFF, StatusField::HeaterStatus, 3), 0xFBFF);
    // 3 is cut to the field's single bit, leaving 1 at bit 12. In the same way, -1 has all bits
    // set and fills the three bits of the conditions field, giving 7.
    EXPECT_EQ(withStatusField(0x0000, StatusField::HeaterPidE, 3), 0x1000);
    EXPECT_EQ(withStatusField(0x0000, StatusField::HeaterConditions, -1), 0x0007);
}

}  // namespace
}  // namespace sondeck
