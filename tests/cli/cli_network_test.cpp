// sondeck-cli on network ports: the virtual controller's pseudo-terminal
// served by Debian's ser2net on 127.0.0.1 (raw as COM13, RFC 2217 as COM12
// in "Sondeck.ini" group "Ports"), and the tool run as a person runs it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "sim/bootloader.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tests/cli/cli_run.h"
#include "tests/flash/flash_test_support.h"
#include "tests/support/test_support.h"
#include "tests/live/log_file_reader.h"
#include "sim/ser2net_bridge.h"

using namespace sondeck;
using namespace std::chrono_literals;

namespace {

using Result = test::CliResult;
using Mode = sim::Ser2NetBridge::Mode;

// Runs the tool through two network bridges that lead to the same simulated controller, one raw
// and one RFC 2217. SetUp() starts the controller's line, then the bridges on its pseudo-terminal,
// and writes their addresses as COM13 and COM12 into the ini file the tool looks them up in. Tests
// pass those names to tool() and check the output, using has() for parts of it, and then what
// reached the controller. Because both bridges end at one line, its transcript and memory show the
// effect of either port.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliNetwork : public ::testing::Test {
protected:
    // The order matters: the bridges need the slave path of a running line, and the ini file needs
    // the bridges' addresses. The file is closed when ini goes out of scope, so it is complete
    // before a test runs the tool.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The data file describes the controller's flash device.
        ASSERT_TRUE(QFile::copy(test::dataDir() + QStringLiteral("/WBdata.ini"), dir.filePath(QStringLiteral("WBdata.ini"))));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("raw")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("telnet")));
        test::startUnitLine(line, controller);
        raw = std::make_unique<sim::Ser2NetBridge>(line->slavePath(), Mode::Raw, dir.filePath(QStringLiteral("raw")).toStdString());
        telnet = std::make_unique<sim::Ser2NetBridge>(line->slavePath(), Mode::Rfc2217,
                                                      dir.filePath(QStringLiteral("telnet")).toStdString());
        ASSERT_TRUE(raw->start()) << raw->error();
        ASSERT_TRUE(telnet->start()) << telnet->error();
        QFile ini(dir.filePath(QStringLiteral("Sondeck.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[Ports]\r\nCOM12 = " + telnet->url() + "\r\nCOM13 = " + raw->url() +
                   "\r\n")
                      .c_str());
    }
    // The bridges go first because they use the line's pseudo-terminal. Resetting a null pointer
    // does nothing, so this also works after a SetUp() that stopped early; line needs its own
    // check as it is dereferenced.
    void TearDown() override
    {
        raw.reset();
        telnet.reset();
        if (line)
            line->stop();
    }

    // Adds no --port, so each test names its port, by COM name or by address, or leaves it out as
    // ports does.
    Result tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--workdir", dir.path().toStdString()});
        return test::runCli(args, 20s);
    }
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

    QTemporaryDir dir;
    sim::Controller controller{test::flashableController()};
    // Declared between the controller and the bridges: destruction runs backwards, so the bridges
    // go before the line and the line before the unit.
    std::unique_ptr<sim::PtyTransport> line;
    std::unique_ptr<sim::Ser2NetBridge> raw;
    std::unique_ptr<sim::Ser2NetBridge> telnet;
};

}  // namespace

TEST_F(CliNetwork, PortsListsTheMappedAddressesAndSendWorksOnEach)
{
    const Result ports = tool({"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_TRUE(has(ports.out, "COM12\t" + telnet->url() + "\tnetwork, RFC 2217\n")) << ports.out;
    EXPECT_TRUE(has(ports.out, "COM13\t" + raw->url() + "\tnetwork, raw\n")) << ports.out;

    // The lower-case name checks that the lookup in the ini file ignores case.
    for (const std::string port : {"COM12", "com13"}) {
        const Result sent = tool({"--port", port, "send", "v", "g3B"});
        EXPECT_EQ(sent.status, 0) << port << ": " << sent.err;
        EXPECT_EQ(sent.out, "> 3C30\n> 3B24\n") << port;
    }
    // An address given directly works as well.
    const Result direct = tool({"--port", telnet->url(), "send", "v"});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(direct.out, "> 3C30\n");
    // The whole transcript in order: two commands for each mapped port and one for the direct
    // address. Listing the ports added nothing to it.
    EXPECT_EQ(line->transcript().commandTexts(), (std::vector<std::string>{"v", "g3B", "v", "g3B", "v"}));
}

TEST_F(CliNetwork, ATableIsWrittenWithReadBackAndReadAgain)
{
    QFile in(dir.filePath(QStringLiteral("in.ipx")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    // The table starts at 100 and rises by 60 an entry. Its 130 bytes are 65 entries of two bytes,
    // so the last is entry 64.
    in.write(test::ipxOf(100, 60));
    // Closing flushes the buffered data; the tool would otherwise find an incomplete file.
    in.close();
    for (const std::string port : {"COM12", "COM13"}) {
        const Result w = tool({"--port", port, "table", "write", "Voltrak", in.fileName().toStdString()});
        ASSERT_EQ(w.status, 0) << port << ": " << w.err;
        EXPECT_TRUE(has(w.out, "Table written and verified: 130 bytes at 007A")) << w.out;
        const Result r = tool({"--port", port, "table", "read", "Voltrak"});
        ASSERT_EQ(r.status, 0) << port << ": " << r.err;
        // The newlines at both ends keep a number from matching inside a longer one, such as 100
        // at the end of 3100, which is entry 50.
        EXPECT_TRUE(has(r.out, "\n100\n160\n220\n")) << r.out;
        EXPECT_TRUE(has(r.out, "\n3940\n")) << "the last entry, 100 + 64 * 60";
    }
}

TEST_F(CliNetwork, ALiveLogRunsOverRfc2217)
{
    const std::string out = path("drive.txt");
    const Result r = tool({"--port", "COM12", "log", "--seconds", "2", "--rate", "5", "--items", "Lambda-16,Ipx",
                           "--format", "csv", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const test::ReadLog log = test::readLogFile(QString::fromStdString(out), true);
    EXPECT_TRUE(log.wellFormed);
    EXPECT_EQ(log.names, (QStringList{"Time", "Lambda-16", "Ipx"}));
    // Two seconds at rate 5 make ten rows; one fewer is accepted because start and end need not
    // fall on a sample.
    EXPECT_GE(log.rows.size(), 9u);
    for (const QStringList& row : log.rows) {
        const int lambda16 = row[1].toInt();
        // Lambda-16 is (lambda - 0.5) * 8192, so 0.70 gives 1638 and 1.60 gives 9011, and with one
        // count of slack a row must lie within 1637 to 9012. Text that is no number becomes 0 in
        // toInt() and fails here too.
        EXPECT_GE(lambda16, int((0.70 - 0.5) * 8192) - 1) << "frames arrive whole, bytes unchanged";
        EXPECT_LE(lambda16, int((1.60 - 0.5) * 8192) + 1);
    }
}

TEST_F(CliNetwork, DoctorTriesTheServerAndARefusedConnectionFails)
{
    const Result fine = tool({"doctor", "COM12"});
    EXPECT_EQ(fine.status, 0) << fine.out << fine.err;
    EXPECT_TRUE(has(fine.out, "Fine: COM12 (" + telnet->url() + ") accepts connections.")) << fine.out;

    // Stopped but not reset, since url() and port() are still read below to build the expected
    // messages.
    raw->stop();
    const Result refused = tool({"doctor", "COM13"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(has(refused.out, "Problem: COM13 (" + raw->url() + "): connection refused")) << refused.out;
    EXPECT_FALSE(has(refused.out, "ModemManager")) << "serial services are not in a network port's way";

    const Result sent = tool({"--port", "COM13", "send", "v"});
    EXPECT_EQ(sent.status, 1);
    EXPECT_TRUE(has(sent.err, "connection refused: nothing listens on port " + std::to_string(raw->port()) +
                                  " of 127.0.0.1"))
        << sent.err;
}

TEST_F(CliNetwork, AFlashOverRfc2217CarriesEveryByteValue)
{
    // Code and EE full of every byte value, 255 (telnet's IAC) among them.
    const sim::FlashDevice device = sim::controllerFlashDevice();
    // Sized from the device so that the image fills the application flash and the EE completely.
    const QByteArray code = test::patternBytes(int(device.applicationBytes()), 5);
    const QByteArray ee = test::patternBytes(int(device.eeSize), 6);
    // Telnet sends a data byte of 255 doubled, to tell it from the start of a command. Without
    // that value in both parts, the run could pass while the escaping was broken.
    ASSERT_TRUE(code.contains(char(0xFF)) && ee.contains(char(0xFF)));
    QFile image(dir.filePath(QStringLiteral("fw.hxf")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(test::hxfText(code, ee));
    image.close();
    // Calls runCli() directly because tool() allows only 20 seconds, and a full flash gets 120.
    const Result r = test::runCli({"--workdir", dir.path().toStdString(), "--port", "COM12", "flash",
                                   image.fileName().toStdString()},
                                  120s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "pages 240/240, 100%")) << r.err;
    const QByteArray flashed = line->withUnit([&] {
        const auto& f = controller.bootloader().flash();
        return QByteArray(reinterpret_cast<const char*>(f.data()), code.size());
    });
    // A 255 dropped or left doubled on the way would shift or change the bytes after it, so
    // equality covers the whole path.
    EXPECT_EQ(flashed, code);
    const QByteArray unitEe = line->withUnit([&] {
        const auto e = controller.ee();
        return QByteArray(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
    });
    EXPECT_EQ(unitEe, ee);
}
