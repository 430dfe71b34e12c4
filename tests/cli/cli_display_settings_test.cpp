// sondeck-cli display-settings as a person runs it: a process of its own, its
// port on the virtual display unit's pseudo-terminal; what it prints, its exit
// status and what the display holds afterwards.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "display/display_registers.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/cli/cli_run.h"
#include "tests/support/child_process.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::ChildProcess;

namespace {

using Result = test::CliResult;

// Runs the display-settings command as a child process against a simulated display and checks its
// output, its exit status and the display's memory. SetUp fills that memory with known values;
// each test then calls connect, which must come before run, ee and writesSent because they use the
// line without checking it. The transcript of the line shows whether a run tried to write.
class CliDisplaySettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        display.setWriteTime(10ms);
        DisplayGeneralValues v;
        v.stoichAfr = 9.77;
        v.divisor = 3000000;
        v.maxViews = 3;
        v.defaultView = 2;
        v.digitsRate = 3;
        v.barsRate = 24;
        for (const auto& [reg, byte] : encodeDisplayRegisters(v))
            display.ee()[size_t(reg)] = byte;
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed or connect was not reached, and then there is no
        // line to stop.
        if (line)
            line->stop();
    }
    void connect(sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        test::startUnitLine(line, display, options);
    }
    Result run(std::vector<std::string> args)
    {
        // Put in front, so the general options and the command name come before the test's own
        // arguments.
        args.insert(args.begin(),
                    {"--workdir", dir.path().toStdString(), "--port", line->slavePath(), "display-settings"});
        return test::runCli(args);
    }
    int writesSent() const
    {
        int n = 0;
        // Commands beginning with 's' or 'w' count as writes; empty ones are skipped before their
        // first character is read.
        for (const std::string& c : line->transcript().commandTexts())
            n += !c.empty() && (c[0] == 's' || c[0] == 'w');
        return n;
    }
    uint8_t ee(int a)
    {
        // Goes through withUnit because the line is serving the display by now; SetUp could touch
        // the memory directly as no line existed yet.
        return line->withUnit([&] { return display.ee()[size_t(a)]; });
    }

    QTemporaryDir dir;
    sim::DisplayUnit display;
    // Declared after the display, so it is destroyed first and does not outlive the unit it
    // serves.
    std::unique_ptr<sim::PtyTransport> line;
};

}  // namespace

TEST_F(CliDisplaySettings, ReadPrintsWhatTheDisplayHoldsAndWritesNothing)
{
    connect();
    const Result r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Stoich AFR: 9.77\nRPM divisor: 3000000\nMax views: 3\nDefault view: 2\n"
              "Digits rate: 3 (250 ms)\nBars rate: 24 (240 ms)\n");
    EXPECT_EQ(writesSent(), 0);
}

TEST_F(CliDisplaySettings, OptionsChangeOnlyWhatTheyNameAndAreMadePermanent)
{
    connect();
    const Result r = run({"--afr", "14.7", "--views", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The low byte is stored first: $1D * 256 + $66 = 7424 + 102 = 7526.
    EXPECT_EQ(ee(0x24), 0x66);  // 7526 = $1D66
    EXPECT_EQ(ee(0x25), 0x1D);
    EXPECT_EQ(ee(0x1F), 1);
    EXPECT_EQ(ee(0x2F), 1);  // view 2 is beyond two views: the last one
    // Neither rate was named on the command line, so both keep the values from SetUp.
    EXPECT_EQ(ee(0x3A), 3);
    EXPECT_EQ(ee(0x3B), 24);
    EXPECT_EQ(ee(0x20), 0xC0);  // 3000000 = $002DC6C0, as it was
    EXPECT_EQ(ee(0x21), 0xC6);
    EXPECT_EQ(ee(0x22), 0x2D);
    EXPECT_NE(r.out.find("Stoich AFR: 14.70"), std::string::npos) << r.out;
}

TEST_F(CliDisplaySettings, BadValuesAreRefusedBeforeAnythingIsWritten)
{
    connect();
    // 4294967296 is 2^32, one more than 32 bits can hold; "--digits" lacks its value, and the last
    // case pairs two values that conflict with each other.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--afr", "abc"}, {"--divisor", "0"}, {"--divisor", "4294967296"}, {"--views", "5"},
          {"--bars", "0"}, {"--digits"}, {"--speed", "3"}, {"--views", "2", "--default-view", "3"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // All the runs share one line, so this single count covers every case above.
    EXPECT_EQ(writesSent(), 0);
}

TEST_F(CliDisplaySettings, ADisplayThatDoesNotAnswerFailsWithTheWarning)
{
    sim::LineFaults silent;
    silent.silent = true;
    connect(silent);
    // The argument itself is valid, so the failure comes from the silent line and gives status 1,
    // not the 2 of a refused argument.
    const Result r = run({"--bars", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't Read Display Data"), std::string::npos) << r.err;
    EXPECT_EQ(writesSent(), 0);
}
