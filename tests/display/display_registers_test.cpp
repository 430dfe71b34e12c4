// A display's General settings in its registers, end to end: the register
// procedure and its worker on the program's SerialPort and ControllerLink,
// the virtual display unit on a pseudo-terminal. What the unit received is
// read from its transcript, what it holds from its EE.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "display/display_registers.h"
#include "sim/display_unit.h"
#include "tests/flash/flash_test_support.h"
#include "tests/link/link_test_support.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

using Outcome = DisplayRegisterResult::Outcome;

// 14.7, 6000000, two views with view 1 at power-up, digits every 250 ms,
// bars every 240 ms.
DisplayGeneralValues sample()
{
    DisplayGeneralValues v;
    v.stoichAfr = 14.7;
    v.divisor = 6000000;
    v.maxViews = 2;
    v.defaultView = 1;
    v.digitsRate = 3;
    v.barsRate = 24;
    return v;
}

class DisplayRegistersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        display.setWriteTime(10ms);
    }
    void TearDown() override
    {
        // The worker uses the link that belongs to the unit, so it goes before the unit is
        // disconnected.
        worker.reset();
        unit.disconnect();
    }
    // Makes a new worker for each run, so a test can call it twice. The callback writes into the
    // local `out`, so wait() has to finish before `out` is returned. If the start is refused, the
    // check fails and a default result comes back.
    DisplayRegisterResult run(bool write, const DisplayGeneralValues& values = {})
    {
        worker = std::make_unique<DisplayRegisterWorker>(unit.link(), report);
        DisplayRegisterResult out;
        const auto done = [&out](const DisplayRegisterResult& r) { out = r; };
        EXPECT_TRUE(write ? worker->startWrite(values, done) : worker->startRead(done));
        worker->wait();
        return out;
    }
    // Matches the first letter exactly and keeps the order of sending; "s" writes a register and
    // "g" reads one.
    std::vector<std::string> commands(char first)
    {
        std::vector<std::string> out;
        for (const std::string& c : unit.line().transcript().commandTexts())
            if (!c.empty() && c[0] == first)
                out.push_back(c);
        return out;
    }
    uint8_t ee(int address)
    {
        return unit.line().withUnit([&] { return display.ee()[size_t(address)]; });
    }

    // Members are destroyed in reverse order, so the worker goes first and the display outlives
    // the unit connected to it.
    sim::DisplayUnit display;
    LinkOnUnit unit;
    RecordingReport report;
    std::unique_ptr<DisplayRegisterWorker> worker;
};

}  // namespace

TEST(DisplayRegisterEncoding, BytesGoLowFirstInTheirOrderAndComeBackAsTheyWent)
{
    // The number of views is stored less one, so 2 becomes 1, while view 1 at power-up stays 1;
    // hence 0x1F and 0x2F both hold 1. The order of the pairs is part of the comparison.
    const auto bytes = encodeDisplayRegisters(sample());
    // 14.7 x 512 = 7526.4 -> 7526 = $1D66; 6000000 = $005B8D80.
    const std::vector<std::pair<int, uint8_t>> expected{
        {0x24, 0x66}, {0x25, 0x1D}, {0x20, 0x80}, {0x21, 0x8D}, {0x22, 0x5B},
        {0x23, 0x00}, {0x3A, 3},    {0x3B, 24},   {0x1F, 1},    {0x2F, 1}};
    EXPECT_EQ(bytes, expected);

    std::array<uint8_t, 256> registers{};
    for (const auto& [reg, byte] : bytes)
        registers[size_t(reg)] = byte;
    const DisplayGeneralValues back = decodeDisplayRegisters(registers);
    // Encoding drops the fraction of 7526.4, so the value comes back as 14.69921875 and not as
    // 14.7.
    EXPECT_NEAR(back.stoichAfr, 7526 / 512.0, 1e-9);
    EXPECT_EQ(back.divisor, 6000000);
    EXPECT_EQ(back.maxViews, 2);
    EXPECT_EQ(back.defaultView, 1);
    EXPECT_EQ(back.digitsRate, 3);
    EXPECT_EQ(back.barsRate, 24);

    // The largest divisor fills all four bytes.
    DisplayGeneralValues big = sample();
    // This is 2^32 - 1, too large for a signed 32-bit int. A double holds it exactly, so plain
    // equality will do.
    big.divisor = 4294967295.0;
    registers = {};
    for (const auto& [reg, byte] : encodeDisplayRegisters(big))
        registers[size_t(reg)] = byte;
    EXPECT_EQ(decodeDisplayRegisters(registers).divisor, 4294967295.0);
}

TEST_F(DisplayRegistersTest, WriteSendsEachRegisterChecksItAndMakesThemPermanent)
{
    ASSERT_TRUE(unit.connect(display));
    const DisplayRegisterResult r = run(true, sample());
    ASSERT_EQ(r.outcome, Outcome::Done) << r.message.toStdString();
    EXPECT_EQ(r.written, 10);

    const std::vector<std::string> writes = commands('s');
    ASSERT_EQ(writes.size(), 10u);
    // Register and value are two hex digits each: 0x66, the low byte of 7526, goes to register
    // 0x24.
    EXPECT_EQ(writes[0], "s2466");
    EXPECT_EQ(writes[1], "s251D");
    // Every register written was read back.
    EXPECT_GE(commands('g').size(), 10u);
    // One "w" serves all ten registers; the loop below then looks in the EE for the result.
    EXPECT_EQ(commands('w').size(), 1u);
    for (const auto& [reg, byte] : encodeDisplayRegisters(sample()))
        EXPECT_EQ(ee(reg), byte) << "register " << reg;
}

TEST_F(DisplayRegistersTest, ReadGivesWhatTheDisplayHolds)
{
    for (const auto& [reg, byte] : encodeDisplayRegisters(sample()))
        display.ee()[size_t(reg)] = byte;
    ASSERT_TRUE(unit.connect(display));
    const DisplayRegisterResult r = run(false);
    ASSERT_EQ(r.outcome, Outcome::Done) << r.message.toStdString();
    ASSERT_TRUE(r.values.has_value());
    EXPECT_EQ(r.values->maxViews, 2);
    EXPECT_EQ(r.values->defaultView, 1);
    EXPECT_EQ(r.values->digitsRate, 3);
    EXPECT_EQ(r.values->barsRate, 24);
    EXPECT_EQ(r.values->divisor, 6000000);
    // The display holds 7526 / 512, about 0.0008 below 14.7 and so just within the tolerance.
    EXPECT_NEAR(r.values->stoichAfr, 14.7, 0.001);
    EXPECT_TRUE(commands('s').empty());
    EXPECT_TRUE(commands('w').empty());
}

TEST_F(DisplayRegistersTest, ASilentDisplayIsSaidAndNothingIsReadOrWritten)
{
    sim::LineFaults silent;
    silent.silent = true;
    ASSERT_TRUE(unit.connect(display, silent));
    const DisplayRegisterResult read = run(false);
    EXPECT_EQ(read.outcome, Outcome::NoAnswer);
    EXPECT_FALSE(read.values.has_value());
    // Checked before the write is run, because both runs share one report.
    EXPECT_EQ(report.boxes(), QStringList{QStringLiteral("Can't Read Display Data")});

    const DisplayRegisterResult write = run(true, sample());
    EXPECT_EQ(write.outcome, Outcome::NoAnswer);
    EXPECT_EQ(write.written, 0);
    // The transcript covers both runs, so these three checks hold for the read as well as the
    // write.
    EXPECT_TRUE(commands('g').empty());
    EXPECT_TRUE(commands('s').empty());
    EXPECT_TRUE(commands('w').empty());
}

TEST_F(DisplayRegistersTest, AReadCutShortNamesTheRegisterAndGivesNothing)
{
    // The version twice (11 bytes each), "i01" answered "Err 1" (12: no
    // data file here names the unit), two registers read twice (13 each),
    // then the line goes while the third register, $20, is being answered.
    sim::LineFaults faults;
    // This comes to 22 + 12 + 52 + 5 = 91 bytes, which puts the cut 5 bytes into the first 13-byte
    // reply for $20. A change in the number, order or length of the replies before it moves the
    // cut to another register.
    faults.unplugAfterSent = 2 * 11 + 12 + 2 * 2 * 13 + 5;
    ASSERT_TRUE(unit.connect(display, faults));
    const DisplayRegisterResult r = run(false);
    EXPECT_NE(r.outcome, Outcome::Done);
    EXPECT_EQ(r.failedRegister, 0x20) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("$20"))) << r.message.toStdString();
    // Two registers had been read in full by then, but a partial result is not handed back.
    EXPECT_FALSE(r.values.has_value());
}
