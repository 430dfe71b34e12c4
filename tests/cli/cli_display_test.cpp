// sondeck-cli display as a person runs it: a process of its own, its port on
// the virtual display unit's pseudo-terminal, the files it reads and writes,
// its standard error and exit status.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "display/display_ee_file.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/cli/cli_run.h"
#include "tests/support/child_process.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::ChildProcess;

namespace {

// Runs the tool's display command against a simulated display unit and checks the exit status, the
// error text, the files saved and what reached the unit. A test calls connect() first, because
// display_() takes its port from the line started there. Files go through path() into a temporary
// folder that is also the tool's working folder. Afterwards the test compares the unit's EE with
// pattern() and looks through the transcript of commands. The statuses expected are 0 for success,
// 1 for a unit failure, 2 for a bad file or bad usage and 3 for an abort.
constexpr auto kEnds = 15s;

using Result = test::CliResult;

// The step of 5 is odd, so 256 addresses in a row hold every byte value once and neighbours always
// differ. Address 0x0B, for example, holds 11 * 5 + 11 = 66 (0x42), so the 0x49 a test puts there
// is a real change.
DisplayEeBytes pattern()
{
    DisplayEeBytes b{};
    for (int a = 0; a < eemap::kSize; ++a)
        b[size_t(a)] = uint8_t((a * 5 + 11) & 0xFF);
    return b;
}

class CliDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        display.ee() = pattern();
    }
    void TearDown() override
    {
        // Null when SetUp() fails or a test ends before connect(): googletest runs TearDown()
        // after a fatal failure too.
        if (line)
            line->stop();
    }
    void connect(sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        test::startUnitLine(line, display, options);
    }
    // Needs connect() first, as it dereferences line. The common options go in front, so {"read",
    // f} runs as --workdir DIR --port PTY display read f.
    Result display_(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--workdir", dir.path().toStdString(), "--port", line->slavePath(), "display"});
        return test::runCli(args, kEnds);
    }
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    DisplayEeBytes unitEe()
    {
        // The lambda returns by value, so the caller gets a copy of the EE that later traffic
        // cannot change.
        return line->withUnit([this] { return display.ee(); });
    }
    // Counts commands that begin with s or e since the line started, not just those of the last
    // run.
    int writesSent() const
    {
        int n = 0;
        for (const std::string& c : line->transcript().commandTexts())
            n += !c.empty() && (c[0] == 's' || c[0] == 'e');
        return n;
    }

    QTemporaryDir dir;
    sim::DisplayUnit display;
    // Declared after display so that it is destroyed first, while the unit it serves still exists.
    std::unique_ptr<sim::PtyTransport> line;
};

TEST_F(CliDisplay, ReadSavesTheWholeEeAndWriteChangedOnlySendsWhatDiffers)
{
    connect();
    const Result read = display_({"read", path("unit.sav.hxf")});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.err.find("read: 512 of 512 bytes"), std::string::npos) << read.err;
    const DisplayEeFileRead saved = readDisplayEeFile(QString::fromStdString(path("unit.sav.hxf")));
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_EQ(*saved.bytes, pattern());

    // Two bytes changed in the file, one of them in a table (Write EE leaves tables alone).
    DisplayEeBytes edited = pattern();
    edited[0x0B] = 0x49;
    edited[0x100] = 0x01;
    ASSERT_TRUE(saveDisplayEeFile(QString::fromStdString(path("edited.sav.hxf")), edited, QDateTime::currentDateTime()));
    const Result write = display_({"write", "--changed-only", path("edited.sav.hxf")});
    ASSERT_EQ(write.status, 0) << write.err;
    // The transcript covers both runs, so a count of 1 also shows that the read sent no write
    // command. The one write is for 0x0B.
    EXPECT_EQ(writesSent(), 1);
    // Address 0x100 stays at the pattern's 0x0B (1291 & 0xFF); the file's 0x01 must not arrive.
    DisplayEeBytes expected = pattern();
    expected[0x0B] = 0x49;
    EXPECT_EQ(unitEe(), expected);
}

TEST_F(CliDisplay, BadFilesAndUsageAreStatusTwoAndTouchNothing)
{
    connect();
    QFile bad(QString::fromStdString(path("bad.sav.hxf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Both records are well formed: 04 + 01 + 02 + 03 + 04 is 0x0E, and F2 brings it to 0x100. The
    // file is therefore refused for its size, not for its checksum.
    bad.write("E:0400000001020304F2\r\nE:00000001FF\r\n");
    bad.close();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"write", path("bad.sav.hxf")}, "holds 4 of the display's 512 EE bytes"},
        {{"test", path("missing.sav.hxf")}, "Error opening"},
        {{"erase", path("x")}, "display needs read, write or test"},
        {{"read"}, "display needs read, write or test"},
        {{"read", "--changed-only", path("x")}, "--changed-only goes with display write only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Result r = display_(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(writesSent(), 0);
    EXPECT_EQ(unitEe(), pattern());
}

TEST_F(CliDisplay, ASilentDisplayIsUnitFailureAndNoFileIsWritten)
{
    sim::LineFaults silent;
    silent.silent = true;
    connect(silent);
    const Result r = display_({"read", path("never.sav.hxf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not enter CONFIG mode"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("never.sav.hxf"))));
}

TEST_F(CliDisplay, CtrlCAbortsAReadAndWritesNoFile)
{
    sim::LineFaults paced;
    paced.baud = 1200;  // a whole read would take over a minute
    connect(paced);
    // Started directly, because runCli() hands back a finished result and this test has to signal
    // the tool halfway.
    ChildProcess child(SONDECK_CLI_TOOL, {"--workdir", dir.path().toStdString(), "--port", line->slavePath(),
                                          "display", "read", path("cut.sav.hxf")});
    ASSERT_TRUE(child.started());
    // Well into the byte reads (CONFIG-mode entry takes about half a second).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Running out of time is no failure here; the checks after the signal decide the outcome.
    while (std::chrono::steady_clock::now() < deadline && line->transcript().commandTexts().size() < 6)
        std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    child.signal(SIGINT);
    EXPECT_EQ(child.waitExit(kEnds), 3) << child.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_NE(child.errors().find("Aborted at #"), std::string::npos) << child.errors();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("cut.sav.hxf"))));
}

TEST_F(CliDisplay, TestWritesTheDifferencesAndPutsTheDisplayBackToShowingData)
{
    connect();
    DisplayEeBytes edited = pattern();
    edited[0x06] = 0x0D;
    ASSERT_TRUE(saveDisplayEeFile(QString::fromStdString(path("t.sav.hxf")), edited, QDateTime::currentDateTime()));
    const Result r = display_({"test", path("t.sav.hxf")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(writesSent(), 1);
    const std::vector<std::string> c = line->transcript().commandTexts();
    // back() on an empty vector is undefined, so the test must stop here if nothing was sent.
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.back(), "xaa");
    EXPECT_EQ(line->withUnit([this] { return display.mode(); }), sim::DisplayUnit::Mode::Display);
}

}  // namespace
