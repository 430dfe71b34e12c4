// sondeck-cli doctor and ports run as a person runs them, on the virtual
// controller's pseudo-terminal reached through a by-id style link.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tests/cli/cli_run.h"
#include "tests/support/child_process.h"

using namespace sondeck;
using namespace std::chrono_literals;
using sondeck::test::ChildProcess;

namespace {

using Result = test::CliResult;

class CliDoctor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("by-id"));
        link = dir.filePath("by-id/usb-Sim_Wideband_0001-if00-port0").toStdString();
        sim::TransportOptions options;
        options.linkPath = link;
        test::startUnitLine(line, controller, options);
        QFile ini(dir.filePath("Sondeck.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[Main]\r\nCOM_Port = COM7\r\n[Ports]\r\nCOM7 = " + link + "\r\nCOM8 = "
                   + dir.filePath("by-id/usb-Gone-if00-port0").toStdString() + "\r\n")
                      .c_str());
    }
    void TearDown() override { line->stop(); }

    Result tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--workdir", dir.path().toStdString()});
        return test::runCli(args);
    }

    QTemporaryDir dir;
    std::string link;
    sim::Controller controller;
    std::unique_ptr<sim::PtyTransport> line;
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(CliDoctor, AGoodPortIsFineAndAMissingOneIsAProblem)
{
    const std::string device = line->slavePath();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        // The last used port, by its COM name.
        {{"doctor"}, 0, {"Port COM7 (" + link + " -> " + device + "):", "Fine: ", "opens for reading and writing"}},
        {{"doctor", "com7"}, 0, {"Port COM7 (", "opens for reading and writing"}},
        // By device path: named by its COM name when it has one.
        {{"doctor", device}, 0, {"Port " + device, "opens for reading and writing"}},
        {{"--port", "COM8", "doctor"}, 1, {"Problem: COM8 (", "no such device", "Plug the adapter in"}},
        {{"doctor", "/dev/ttyNOSUCH9"}, 1, {"Problem: /dev/ttyNOSUCH9: no such device"}},
        {{"doctor", "COM30"}, 1, {"Problem: COM30: no device is mapped"}},
    };
    for (const Case& c : cases) {
        const Result r = tool(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& part : c.says)
            EXPECT_TRUE(has(r.out, part)) << "lacks \"" << part << "\" in\n" << r.out;
    }
    // The port was opened and closed again: the unit heard nothing.
    EXPECT_TRUE(line->transcript().commandTexts().empty());

    const Result bad = tool({"doctor", "LPT1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "is not a port name")) << bad.err;
    const Result two = tool({"doctor", "COM1", "COM2"});
    EXPECT_EQ(two.status, 2);
    EXPECT_TRUE(has(two.err, "at most one port")) << two.err;
}

// Another program with the line open takes some of the unit's replies: in
// the way, even when the port opens (as root, or without exclusive use).
TEST_F(CliDoctor, APortAnotherProcessHoldsIsAProblemNamingIt)
{
    const std::string device = line->slavePath();
    ChildProcess holder("/bin/sh", {"-c", "exec 3<>" + device + "; exec sleep 30"});
    ASSERT_TRUE(holder.started());
    const pid_t pid = holder.pid();
    // Until the holder is "sleep" with the line open as its descriptor 3.
    const QString comm = QStringLiteral("/proc/%1/comm").arg(pid);
    for (int i = 0; i < 500; ++i) {
        QFile f(comm);
        if (f.open(QIODevice::ReadOnly) && f.readAll() == "sleep\n" &&
            QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/3").arg(pid)) == QString::fromStdString(device))
            break;
        std::this_thread::sleep_for(10ms);
    }
    const Result r = tool({"doctor", "COM7"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Problem: ")) << r.out;
    EXPECT_TRUE(has(r.out, "process " + std::to_string(pid) + " (sleep)")) << r.out;
    EXPECT_FALSE(has(r.out, "Note: COM7")) << r.out;
}

TEST_F(CliDoctor, PortsShowsTheDeviceOfToday)
{
    const Result r = tool({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "COM7\t" + line->slavePath() + "\tpseudo-terminal\t" + link + "\n")) << r.out;
    EXPECT_FALSE(has(r.out, "COM8")) << "an adapter not plugged in is not listed";
}
