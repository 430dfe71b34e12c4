// Network ports end to end: the real link port talks through Debian's ser2net
// (started here on 127.0.0.1, raw and RFC 2217) to a device on a
// pseudo-terminal: the virtual controller, or the test itself playing a
// device.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <termios.h>

#include <functional>
#include <memory>

#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/port_reconnect.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "settings/port_map.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"
#include "tests/support/pty_pair.h"
#include "sim/ser2net_bridge.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

using Mode = sim::Ser2NetBridge::Mode;

// The output speed the server left on the pair's line (the pair keeps a
// slave descriptor of its own for this).
speed_t lineSpeed(const PtyPair& device)
{
    termios tio{};
    // B0 marks a failed query; it equals none of the speeds the tests expect, so a failure cannot
    // pass for a match.
    return ::tcgetattr(device.slaveFd(), &tio) == 0 ? ::cfgetospeed(&tio) : B0;
}

class NetworkPort : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can rely on
        // the objects created below.
        ASSERT_TRUE(dir.isValid());
        // The port comes first because the recorder and the link are both built on a reference to
        // it. The recorder is connected before a test opens the port, so it also catches the
        // alerts of a failed opening.
        port = std::make_unique<SerialPort>();
        recorder = std::make_unique<LinkRecorder>(*port);
        link = std::make_unique<ControllerLink>(*port, frames);
    }
    void TearDown() override
    {
        // The order matters: the link refers to the port and has to go before it, and the port
        // goes before the recorder, so that whatever it still emits while closing reaches a living
        // recorder. The server leaves before the line behind it is stopped.
        link.reset();
        port.reset();
        recorder.reset();
        server.reset();
        if (line)
            line->stop();
    }

    // The virtual controller behind ser2net.
    void serveController()
    {
        line = std::make_unique<sim::PtyTransport>(controller);
        std::string error;
        // ASSERT returns from this helper, so serve() is not reached with a line that did not
        // start.
        ASSERT_TRUE(line->start(&error)) << error;
        serve(line->slavePath());
    }
    void serve(const std::string& device)
    {
        // The test parameter picks raw or RFC 2217 here; url() then yields the address that
        // matches, and the test bodies stay the same for both.
        server = std::make_unique<sim::Ser2NetBridge>(device, GetParam(), dir.path().toStdString());
        ASSERT_TRUE(server->start()) << server->error();
    }
    QString url() const { return QString::fromStdString(server->url()); }

    QTemporaryDir dir;
    FrameBuilder frames;
    sim::Controller controller;
    std::unique_ptr<sim::PtyTransport> line;
    std::unique_ptr<sim::Ser2NetBridge> server;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<LinkRecorder> recorder;
    std::unique_ptr<ControllerLink> link;
};

}  // namespace

TEST_P(NetworkPort, TheControllerAnswersThroughTheServer)
{
    serveController();
    ASSERT_TRUE(port->openDevice(url(), QStringLiteral("COM12"), false)) << recorder->alerts().join('\n').toStdString();
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->linkDevicePath(), url());
    EXPECT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
    // A verified write and a confirmed read, as the table transfer makes them.
    const UnitByteResult written = writeEeByteVerified(*link, 0x7A, 0xFF);
    EXPECT_TRUE(written.ok) << describeFailure(written, 0xFF).toStdString();
    const UnitByteResult read = readEeByteConfirmed(*link, 0x7A);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value, 0xFF);
    // Looks into the virtual controller's own memory, so the result does not rest on the link's
    // word for it.
    EXPECT_EQ(line->withUnit([&] { return controller.ee()[0x7A]; }), 0xFF);
    EXPECT_TRUE(recorder->alerts().isEmpty()) << recorder->alerts().join('\n').toStdString();
}

TEST_P(NetworkPort, EveryByteValuePassesBothWays)
{
    PtyPair device;
    ASSERT_TRUE(device.ok()) << device.error().toStdString();
    serve(device.slavePath().toStdString());
    ASSERT_TRUE(port->openDevice(url(), QStringLiteral("COM12"), false));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The length is given explicitly because the literal contains a NUL, at which the plain
    // constructor would stop. Together with the 256 single values this makes 262 bytes. In telnet
    // 0xFF introduces a command and a carriage return is special before NUL or line feed, so a
    // missing or doubled escape would show up here.
    all += QByteArray("\r\0\r\n\xff\xff", 6);  // telnet's own bytes in the runs it escapes

    // Out: the device reads exactly what was sent (the server's telnet
    // negotiation is not data).
    port->sendBytes(all);
    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(device.read(int(all.size()), 5s).toHex(' '), all.toHex(' '));
    // The read above stops at the expected length; only this silence shows that no surplus byte
    // followed.
    EXPECT_TRUE(device.readUntilQuiet(100ms).isEmpty());

    // In: the port receives exactly what the device sent.
    ASSERT_TRUE(device.write(all));
    EXPECT_EQ(port->readChars(int(all.size()), Deadline::after(5s)).toHex(' '), all.toHex(' '));
    EXPECT_FALSE(port->waitForData(Deadline::after(100ms)));
}

TEST_P(NetworkPort, ALostServerIsReportedAndTheLineReopenedWhenItIsBack)
{
    serveController();
    PortMap map;
    map.set(QStringLiteral("COM12"), url());
    QStringList reopened;
    // The first callback reopens the port by its COM name through the map, the same way the test
    // opened it; the second tells whether the link has no owner at the moment.
    PortReconnect reconnect(
        *port, [&](const QString& name) { return port->openLinkPort(name, map, false); },
        [&] { return link->owner().isEmpty(); });
    QObject::connect(&reconnect, &PortReconnect::reopened,
                     [&](const QString&, const QString& text) { reopened << text; });
    ASSERT_TRUE(port->openLinkPort(QStringLiteral("COM12"), map, false));
    ASSERT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));

    server->stop();
    // The wait has to run the event loop, since timers and queued signals of this thread are not
    // delivered while it blocks.
    ASSERT_TRUE(waitUntil([&] { return reconnect.waiting(); })) << "the loss is noticed";
    EXPECT_FALSE(port->isOpen());
    // One loss must give one report, not one for each later try.
    ASSERT_EQ(recorder->lostMessages().size(), 1);
    EXPECT_EQ(recorder->lostMessages().front(),
              QStringLiteral("COM12 (%1): the server closed the connection (it stopped, restarted, or another client "
                             "took the line). Sondeck opens it again when the server is back.")
                  .arg(url()));
    EXPECT_EQ(link->exchange(QStringLiteral("v")), QString()) << "no port: nothing to answer";

    // Away for a while (tries are refused), then back on the same port.
    QTimer::singleShot(PortReconnect::kNetworkRetryMs + 500, [&] { ASSERT_TRUE(server->start()) << server->error(); });
    // Longer than the default 5 s, as it covers the server's absence, its start and the next try.
    ASSERT_TRUE(waitUntil([&] { return !reopened.isEmpty(); }, 15000));
    EXPECT_EQ(reopened.front(), QStringLiteral("COM12 (%1) is back: the port is open again").arg(url()));
    EXPECT_TRUE(port->isOpen());
    EXPECT_FALSE(reconnect.waiting());
    EXPECT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
}

TEST_P(NetworkPort, TheLineSpeedReachesTheServerOnlyOverRfc2217)
{
    PtyPair device;
    ASSERT_TRUE(device.ok());
    serve(device.slavePath().toStdString());
    ASSERT_TRUE(port->openDevice(url(), QStringLiteral("COM12"), /*lssBaud=*/true));
    if (GetParam() == Mode::Rfc2217) {
        // Polled, because the request travels through the server and takes effect on the line some
        // time after the call returns. The three speeds differ from each other, so each wait
        // proves a change of its own and not a leftover.
        EXPECT_TRUE(waitUntil([&] { return lineSpeed(device) == B1200; })) << "opened at the LSS speed";
        port->applyLinkBaud(false);
        EXPECT_TRUE(waitUntil([&] { return lineSpeed(device) == B19200; }));
        port->applyBaud(38400);
        EXPECT_TRUE(waitUntil([&] { return lineSpeed(device) == B38400; }));
    } else {
        // A raw port has no way to say it: the server's configuration decides.
        port->sendBytes("v\r");
        // Receiving the two bytes proves that the server has opened the line, so the speed read
        // next is the one it has set. The port was opened with lssBaud, yet the line stays at
        // 19200.
        EXPECT_EQ(device.read(2, 5s), QByteArray("v\r"));
        EXPECT_EQ(lineSpeed(device), B19200);
    }
}

// Each TEST_P above runs twice, and the suffix Raw or Rfc2217 tells the runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Ser2Net, NetworkPort, ::testing::Values(Mode::Raw, Mode::Rfc2217),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return info.param == Mode::Raw ? "Raw" : "Rfc2217";
                         });

TEST(NetworkPortOpen, ARefusedOrMalformedAddressSaysWhatToCheck)
{
    ensureCoreApplication();
    SerialPort port;
    LinkRecorder recorder(port);
    const quint16 unused = sim::unusedLoopbackPort();
    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(unused);
    EXPECT_FALSE(port.openDevice(refused, QStringLiteral("COM12"), false));
    EXPECT_FALSE(port.isOpen());
    ASSERT_FALSE(recorder.alerts().isEmpty());
    // The first arg() fills %1 with the address, the second fills both places marked %2 with the
    // port number.
    EXPECT_EQ(recorder.alerts().back(),
              QStringLiteral("COM12 (%1): connection refused: nothing listens on port %2 of 127.0.0.1. Check that "
                             "ser2net (or the serial bridge) runs there and that its configuration uses port %2.")
                  .arg(refused)
                  .arg(unused));

    // The address lacks a port number, so the advice is about its form; back() picks the alert of
    // this second attempt.
    EXPECT_FALSE(port.openDevice(QStringLiteral("rfc2217://carpi"), QStringLiteral("COM13"), false));
    EXPECT_TRUE(recorder.alerts().back().contains(QStringLiteral("write rfc2217://HOST:PORT")))
        << recorder.alerts().back().toStdString();
}
