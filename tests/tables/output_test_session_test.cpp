// The output test's state, countdowns and commands, and what it shows for a
// value.
#include <gtest/gtest.h>

#include "tests/tables/qstring_print.h"

#include <QStringList>

#include "tables/output_table_model.h"
#include "tables/output_test.h"

namespace sondeck {
namespace {

// Checks the output test by recording every command it sends: a lambda given to OutputTest appends
// to a list, which the tests compare after open(), tick(), sendValue() and leave(). The countdowns
// advance through calls of tick(), so the tests step them without waiting on a clock. The readout
// tests need no OutputTest: they put a pin, and once a whole table, into an OutputTableModel and
// check the free functions that turn a count into shown values and a command.
PinDefinition pin(const char* definition)
{
    return parsePinDefinition(QStringLiteral("Voltrak"), QString::fromLatin1(definition)).pin;
}

TEST(OutputTest, CountsDownBeforeSendingAndAfterLeaving)
{
    QStringList sent;
    OutputTest test([&](const QString& c) { sent << c; });
    const PinDefinition d12 = pin("*D12|$07A|5.0|4095|4095");

    test.open();
    EXPECT_EQ(sent, QStringList{QStringLiteral("m0")});
    EXPECT_EQ(test.state(), OutputTest::State::Entering);
    EXPECT_FALSE(test.sendValue(d12, 0x123));  // nothing but "m0" while entering

    std::vector<int> bars;
    OutputTest::TickEvent event = OutputTest::TickEvent::None;
    int ticks = 0;
    // The limit of 100 ends the loop if no event comes. The tick that brings the event is counted
    // too, and its bar stored.
    while (event == OutputTest::TickEvent::None && ticks < 100) {
        event = test.tick();
        bars.push_back(test.bar());
        ++ticks;
    }
    EXPECT_EQ(ticks, kOutputTestCountdown);
    EXPECT_EQ(event, OutputTest::TickEvent::Entered);
    EXPECT_EQ(bars.front(), 60);
    EXPECT_EQ(bars.back(), 1);
    EXPECT_EQ(sent, (QStringList{QStringLiteral("m0"), QStringLiteral("m2")}));

    EXPECT_TRUE(test.sendValue(d12, 0x3FF));
    // The command is the pin's prefix d0 followed by three hex digits, 3FF for 0x3FF.
    EXPECT_EQ(sent.last(), QStringLiteral("d03FF"));

    test.leave();
    EXPECT_EQ(sent.last(), QStringLiteral("m0"));
    // Values are refused from the call of leave() on, not only once the test has closed; the full
    // list below shows that nothing was sent for this one.
    EXPECT_FALSE(test.sendValue(d12, 1));
    bars.clear();
    ticks = 0;
    event = OutputTest::TickEvent::None;
    while (event == OutputTest::TickEvent::None && ticks < 100) {
        event = test.tick();
        bars.push_back(test.bar());
        ++ticks;
    }
    EXPECT_EQ(event, OutputTest::TickEvent::Closed);
    EXPECT_EQ(bars.front(), 0);  // the leaving bar fills up
    EXPECT_EQ(bars.back(), 59);
    EXPECT_EQ(sent, (QStringList{"m0", "m2", "d03FF", "m0", "m1"}));
    EXPECT_EQ(test.tick(), OutputTest::TickEvent::None);
}

TEST(OutputTest, LeavingWhileEnteringEndsWithM1)
{
    QStringList sent;
    OutputTest test([&](const QString& c) { sent << c; });
    test.open();
    test.tick();
    test.leave();
    while (test.tick() == OutputTest::TickEvent::None) {
    }
    // One tick did not finish the entering countdown, so m2 is missing: m0 from open(), m0 from
    // leave(), then m1 when the leaving countdown ends.
    EXPECT_EQ(sent, (QStringList{"m0", "m0", "m1"}));
}

struct ReadoutCase {
    const char* name;
    const char* definition;
    int value;
    int raw;
    const char* dac;
    const char* command;
};

class OutputReadout : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(OutputReadout, RawValueAndCommand)
{
    const ReadoutCase& c = GetParam();
    OutputTableModel model;
    model.selectPin(pin(c.definition));
    const OutputTestReadout r = outputTestReadout(model, c.value);
    EXPECT_EQ(r.raw, c.raw);
    EXPECT_EQ(r.dacHex, QString::fromLatin1(c.dac));
    EXPECT_EQ(outputTestCommand(model.pin(), r.raw), QString::fromLatin1(c.command));
}

INSTANTIATE_TEST_SUITE_P(
    Pins, OutputReadout,
    ::testing::Values(ReadoutCase{"dac_full", "*D12|$07A|5.0|4095|4095", 4095, 4095, "FFF", "d0FFF"},
                      ReadoutCase{"pwm_10_bit", "*PWA|$0BE|5.0|4095|1023", 4095, 1023, "3FF", "p03FF"},
                      ReadoutCase{"pwm_half", "*PWA|$0BE|5.0|4095|1023", 2048, 512, "200", "p0200"},
                      ReadoutCase{"no_raw_full_scale_drives_the_count", "12 bit DAC|$07A|5.0|4095", 2048, 2048,
                                  "800", ""},
                      ReadoutCase{"second_channel", "*mA12|$07A|5.0|4095|4095", 1, 1, "001", "d1001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputReadout, ValueShowsVoltsAndMixture)
{
    OutputTableModel model;
    model.selectPin(pin("*D12|$07A|5.0|4095|4095"));
    for (int i = 0; i < kGridPoints; ++i)
        model.storeEntry(i, 5.0 * i / 64.0);  // rising straight line: count c at Ipx ~ 2c
    const OutputTestReadout r = outputTestReadout(model, 2048);
    EXPECT_EQ(r.dataHex, QStringLiteral("800"));
    // 2048 / 4095 * 5.0 V = 2.5006 V.
    EXPECT_NEAR(r.volts, 2.5006, 1e-3);
    EXPECT_NEAR(r.ipx, 4096, 2);
    EXPECT_EQ(r.row(), r.ipx / 128);
    EXPECT_NEAR(r.afr, r.lambda * 14.7, 1e-9);
    EXPECT_GT(r.lambda, 0.8);
}

TEST(OutputReadout, StepsStopAtTheEnds)
{
    // At either end the value stays put and the flag tells the caller that the step was cut off.
    EXPECT_EQ(stepOutputTestValue(0xFFF, 1).value, 0xFFF);
    EXPECT_TRUE(stepOutputTestValue(0xFFF, 1).clamped);
    EXPECT_EQ(stepOutputTestValue(0, -1).value, 0);
    EXPECT_TRUE(stepOutputTestValue(0, -1).clamped);
    EXPECT_EQ(stepOutputTestValue(10, 1).value, 11);
    EXPECT_FALSE(stepOutputTestValue(10, 1).clamped);
}

}  // namespace
}  // namespace sondeck
