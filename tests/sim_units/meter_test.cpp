/*
 * Asks a simulated meter for its readings and checks the bytes it returns. A request is one byte
 * and gets one byte back, so each 16-bit signed reading takes two requests, one for the high half
 * and one for the low. The meter answers from fixed readings or from a sweep scenario followed
 * over the driver's clock.
 */
#include <gtest/gtest.h>

#include "sim/meter.h"
#include "tests/sim_units/unit_driver.h"

using namespace sondeck::sim;
using sondeck::sim::test::UnitDriver;
using namespace std::chrono_literals;

namespace {

uint8_t ask(UnitDriver& drive, int code)
{
    drive.send({code});
    const std::string answer = drive.take();
    EXPECT_EQ(answer.size(), 1u) << "request " << code;
    // A wrong answer length is already recorded as a failure; returning 0 lets the test go on
    // without indexing an empty string.
    return answer.empty() ? 0 : static_cast<uint8_t>(answer[0]);
}

}  // namespace

TEST(Meter, AnswersEachRequestWithTheRightHalf)
{
    // Readings are scaled to whole numbers, in order by 1000, 10000, 10 and 100: 32.5 gives 32500
    // = 0x7EF4, and -0.02 gives -200 = 0xFF38.
    const struct {
        const char* name;
        MeterReadings readings;
        // Answers to 2, 3, 12, 13, 4, 5, 6, 7.
        std::array<uint8_t, 8> answers;
    } cases[] = {
        {"stoichiometric", {1.0, -0.02, 299.9, 0.0}, {0x03, 0xE8, 0xFF, 0x38, 0x0B, 0xB7, 0x00, 0x00}},
        {"free air", {32.5, 2.5, 80.0, 20.9}, {0x7E, 0xF4, 0x61, 0xA8, 0x03, 0x20, 0x08, 0x2A}},
        {"rich", {0.8, -0.61, 301.2, -5.0}, {0x03, 0x20, 0xE8, 0x2C, 0x0B, 0xC4, 0xFE, 0x0C}},
        {"beyond 16 bits saturates", {40.0, -4.0, 5000.0, 400.0}, {0x7F, 0xFF, 0x80, 0x00, 0x7F, 0xFF, 0x7F, 0xFF}},
    };
    const int codes[] = {2, 3, 12, 13, 4, 5, 6, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Meter meter;
        meter.setFixedReadings(c.readings);
        UnitDriver drive(meter);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(ask(drive, codes[i]), c.answers[i]) << "request " << codes[i];
    }
}

TEST(Meter, IgnoresOtherBytes)
{
    Meter meter;
    UnitDriver drive(meter);
    for (int b : {0, 1, 8, 11, 14, 0x41, 0xFF})
        drive.send({b});
    EXPECT_EQ(drive.take(), "");
    EXPECT_EQ(meter.requestsIgnored(), 7u);
    EXPECT_EQ(meter.requestsAnswered(), 0u);
}

TEST(Meter, LowByteBelongsToTheSampleOfItsHighByte)
{
    Meter meter;
    meter.setFixedReadings(MeterReadings{1.255, 0, 0, 0});  // 1255 = 0x04E7
    UnitDriver drive(meter);
    EXPECT_EQ(ask(drive, 2), 0x04);
    meter.setFixedReadings(MeterReadings{0.990, 0, 0, 0});  // 990 = 0x03DE
    // Mixing the two samples would give 0x04DE, or 1246, a value the meter never had.
    EXPECT_EQ(ask(drive, 3), 0xE7) << "from the sample taken at the high byte";
    EXPECT_EQ(ask(drive, 3), 0xDE) << "a low byte without its high byte reads now";
    EXPECT_EQ(ask(drive, 2), 0x03);
    EXPECT_EQ(ask(drive, 3), 0xDE);
}

TEST(Meter, FollowsTheLambdaSweep)
{
    const auto epoch = Clock::time_point{} + 1h;
    SweepScenario scenario;
    Meter meter(scenario, epoch);
    UnitDriver drive(meter, epoch);
    for (int step = 0; step < 8; ++step) {
        const int hi = ask(drive, 2);
        const int lo = ask(drive, 3);
        const double lambda = static_cast<int16_t>(hi << 8 | lo) / 1000.0;
        EXPECT_NEAR(lambda, scenario.lambdaAt(drive.now() - epoch), 0.0011);
        const int ohi = ask(drive, 6);
        const int olo = ask(drive, 7);
        // The cast restores the sign: without it a negative oxygen reading would come out large
        // and positive.
        const double oxygen = static_cast<int16_t>(ohi << 8 | olo) / 100.0;
        EXPECT_EQ(oxygen < 0, lambda < 1.0) << "negative oxygen only when rich (lambda " << lambda << ")";
        drive.advance(2500ms);
    }
}
