// The sondeck-sim tool as a person runs it: started as a process, it prints
// the line's path, plays the unit, and on SIGTERM stops cleanly and saves
// the unit's memory.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/firmware_image.h"
#include "sim/frame_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_client.h"

namespace sondeck::sim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sondeck::test::PtyClient;

// An upper limit, not a pause: a read that gets its bytes returns at once, so a generous value
// costs time only when a test fails.
constexpr auto kArrives = 5s;

// sondeck-sim run as a child process with its output on pipes.
class ToolProcess : public sondeck::test::ChildProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& args) : ChildProcess(SONDECK_SIM_TOOL, args) {}
};

// The directory holds the state files, links and firmware files a test hands to the tool, and goes
// away with them after the test.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sondeck-sim-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Two runs share one state file. The first stores 5A at address 0123, and the second reads it back
// with "a0123"; both replies show the low address byte and the value, "235A".
TEST_F(ToolTest, PlaysAControllerStopsOnSigtermAndKeepsItsEeBetweenRuns)
{
    const std::string state = (dir / "controller.state").string();
    const std::string link = (dir / "ttySondeck").string();
    {
        ToolProcess tool({"controller", "--state", state, "--link", link});
        ASSERT_TRUE(tool.started());
        // The printed path is also the signal that the unit is up. The link is checked right after
        // it, so it must exist before the path is printed.
        const std::string path = tool.firstLine(kArrives);
        ASSERT_TRUE(path.starts_with("/dev/")) << path;
        EXPECT_EQ(fs::read_symlink(link).string(), path);
        PtyClient client(link);
        ASSERT_TRUE(client.ok()) << client.error();
        client.write("v\r");
        EXPECT_EQ(client.readLines(2, kArrives), "v\r\n> 3C24\r\n");
        client.write("e01235A\r");
        EXPECT_EQ(client.readLines(2, kArrives), "e01235A\r\n> 235A\r\n");

        tool.signal(SIGTERM);
        // Waiting for the exit comes before the checks on messages, link and state file, because
        // the tool saves and tidies up only after the signal.
        EXPECT_EQ(tool.waitExit(kArrives), 0) << tool.errors();
        EXPECT_NE(tool.errors().find("Saved"), std::string::npos) << tool.errors();
        // symlink_status looks at the link itself. Following it would report "not there" for a
        // link that was left behind but whose terminal is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the tool";
    }
    ASSERT_TRUE(fs::exists(state));
    {
        // The version given on the command line wins over the one in the state file, while the EE
        // still comes from the file.
        ToolProcess tool({"controller", "--state", state, "--version", "3B20"});
        const std::string path = tool.firstLine(kArrives);
        PtyClient client(path);
        ASSERT_TRUE(client.ok()) << client.error() << " " << path;
        // Both commands go out in one write, so the four lines also show that the answers keep the
        // order of the commands.
        client.write("a0123\rv\r");
        EXPECT_EQ(client.readLines(4, kArrives), "a0123\r\n> 235A\r\nv\r\n> 3B20\r\n");
        tool.signal(SIGINT);
        EXPECT_EQ(tool.waitExit(kArrives), 0) << tool.errors();
    }
}

TEST_F(ToolTest, PlaysADisplayUnitAndAMeter)
{
    {
        ToolProcess tool({"display"});
        PtyClient client(tool.firstLine(kArrives));
        ASSERT_TRUE(client.ok()) << client.error();
        FrameWords words{};
        // The frame goes out just ahead of "v". The exact match below means that it neither
        // garbles the command nor puts bytes in front of the echo.
        words[6] = words[7] = words[8] = kConfigRequestWord;
        client.write(encodeFrame(1, words));
        client.write("v\r");
        EXPECT_EQ(client.readLines(2, kArrives), "v\r\n> 5224\r\n");
        tool.signal(SIGTERM);
        EXPECT_EQ(tool.waitExit(kArrives), 0) << tool.errors();
    }
    {
        ToolProcess tool({"meter", "--baud", "38400"});
        PtyClient client(tool.firstLine(kArrives));
        ASSERT_TRUE(client.ok()) << client.error();
        client.write(std::string("\x02\x03", 2));
        EXPECT_EQ(client.read(2, kArrives).size(), 2u);
        tool.signal(SIGTERM);
        EXPECT_EQ(tool.waitExit(kArrives), 0) << tool.errors();
    }
}

// The full answer is "v\r\n> 3C24\r\n", 11 bytes. Dropping positions 1 and 4 takes out 'v' and
// '>', and the cable is pulled after the 8 bytes that got through, which end with '\r'. Dropped
// bytes thus don't count as sent; if they did, only 6 would arrive.
TEST_F(ToolTest, LineFaultsFromTheCommandLine)
{
    ToolProcess tool({"controller", "--drop-at", "1,4", "--unplug-after-sent", "8"});
    PtyClient client(tool.firstLine(kArrives));
    ASSERT_TRUE(client.ok()) << client.error();
    client.write("v\r");
    EXPECT_EQ(client.readFor(1s), "\r\n 3C24\r");
    EXPECT_TRUE(client.hungUp());
    // A pulled cable does not end the tool: it still waits for the signal and then exits with 0.
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.waitExit(kArrives), 0) << tool.errors();
}

// Exit status 2 stands for a command line that can't be used and comes with the usage text.
// Failures while working, such as a file that can't be written, exit with 1.
TEST_F(ToolTest, RefusesBadOptionsWithAMessage)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, "which unit?"},
        {{"toaster"}, "unknown option \"toaster\""},
        {{"controller", "--baud", "9600"}, "--baud takes 1200, 19200 or 38400"},
        {{"controller", "--drop-at", "0"}, "--drop-at needs a number from 1"},
        {{"controller", "--version", "3C1"}, "--version needs 4 hex digits"},
        {{"controller", "--fail-page", "3"}, "--fail-page needs PAGE:TIMES"},
        {{"controller", "--link"}, "--link needs a value"},
        {{"meter", "--state", "x"}, "the meter has no memory"},
        {{"display", "--short-reply"}, "are for the controller"},
    };
    for (const auto& c : cases) {
        ToolProcess tool(c.args);
        EXPECT_EQ(tool.waitExit(kArrives), 2) << c.message;
        EXPECT_NE(tool.errors().find(c.message), std::string::npos) << tool.errors();
        EXPECT_NE(tool.errors().find("usage:"), std::string::npos);
    }
}

TEST_F(ToolTest, WritesExampleFirmwareWhole)
{
    const fs::path file = dir / "fw.hxf";
    std::ofstream(file) << "an older file";
    ToolProcess tool({"firmware", "display", file.string()});
    EXPECT_EQ(tool.waitExit(kArrives), 0) << tool.errors();
    std::stringstream content;
    // The temporary ifstream lives until the end of the full expression, so its buffer is still
    // valid while it is copied.
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), exampleFirmwareHxf(FirmwareFor::Display));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // No unit, a unit without firmware and no output file all get the same message. The first list
    // spells out its type because the element type of the range can't be deduced from bare braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"firmware"}, {"firmware", "meter", file.string()}, {"firmware", "controller"}}) {
        ToolProcess bad(args);
        EXPECT_EQ(bad.waitExit(kArrives), 2);
        EXPECT_NE(bad.errors().find("firmware needs the unit"), std::string::npos) << bad.errors();
    }
    ToolProcess nowhere({"firmware", "controller", (dir / "no-such-folder" / "fw.hxf").string()});
    EXPECT_EQ(nowhere.waitExit(kArrives), 1);
    EXPECT_NE(nowhere.errors().find("cannot write"), std::string::npos) << nowhere.errors();
}

TEST_F(ToolTest, ADamagedStateFileIsRefusedAndLeftAsItIs)
{
    const fs::path state = dir / "unit.state";
    std::ofstream(state) << "sondeck-sim-state 1\nkind controller\nblock ee 1024\nZZ\n";
    ToolProcess tool({"controller", "--state", state.string()});
    EXPECT_EQ(tool.waitExit(kArrives), 1);
    EXPECT_NE(tool.errors().find("line 4"), std::string::npos) << tool.errors();
    std::ifstream in(state);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "sondeck-sim-state 1\nkind controller\nblock ee 1024\nZZ\n");
}

}  // namespace
}  // namespace sondeck::sim::test
