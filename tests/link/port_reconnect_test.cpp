// A lost link port reopened when its adapter comes back: the virtual
// controller on a pseudo-terminal behind a link in a stand-in by-id folder,
// stopped (unplugged) and started again on a new pseudo-terminal (the kernel's
// new name for the same adapter), with the real port, watch and reconnect.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/port_reconnect.h"
#include "link/serial_port.h"
#include "platform/serial_device_watch.h"
#include "settings/port_map.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"

using namespace sondeck;
using namespace sondeck::test;

namespace {

// The parts are wired in a chain: a change in dir makes the watch signal, the signal reaches
// reconnect, and reconnect may call back to open the port by name through the map. The tests only
// plug and unplug lines and then look at port, reconnect and the collected reopened texts.
class Replug : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        linkPath = dir.filePath(QStringLiteral("usb-Sim_Wideband_0001-if00-port0"));
        // COM7 is mapped to the link, not to a pseudo-terminal, so the name stays good when the
        // link leads to a new one. Nothing exists at that path until plug runs.
        map.set(QStringLiteral("COM7"), linkPath);
        port = std::make_unique<SerialPort>();
        recorder = std::make_unique<LinkRecorder>(*port);
        link = std::make_unique<ControllerLink>(*port, frames);
        watch = std::make_unique<SerialDeviceWatch>(QStringList{dir.path()});
        // The first callback opens a port by name through the map, following the link to whatever
        // is behind it at that moment. The second tells whether the link is free, that is, has no
        // owner.
        reconnect = std::make_unique<PortReconnect>(
            *port, [this](const QString& name) { return port->openLinkPort(name, map, false); },
            [this] { return link->owner().isEmpty(); });
        QObject::connect(watch.get(), &SerialDeviceWatch::devicesChanged, reconnect.get(),
                         &PortReconnect::devicesChanged);
        QObject::connect(reconnect.get(), &PortReconnect::reopened,
                         [this](const QString&, const QString& text) { reopened << text; });
    }
    void TearDown() override
    {
        // Users go before what they use: reconnect's callbacks reach port and link, and link holds
        // a reference to port. The lines stop last, when no port is left to notice a loss.
        reconnect.reset();
        watch.reset();
        link.reset();
        port.reset();
        recorder.reset();
        for (auto& l : lines)
            l->stop();
    }

    // The adapter plugged in: a new pseudo-terminal behind the same link.
    sim::PtyTransport& plug()
    {
        sim::TransportOptions options;
        options.linkPath = linkPath.toStdString();
        // Every line shares the one controller, as the same adapter would. Holding them by pointer
        // keeps the returned reference valid when the vector grows.
        lines.push_back(std::make_unique<sim::PtyTransport>(controller, options));
        std::string error;
        // EXPECT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(lines.back()->start(&error)) << error;
        return *lines.back();
    }
    // Plugged in, opened as COM7, then unplugged: the port is lost.
    void openAndUnplug()
    {
        sim::PtyTransport& first = plug();
        ASSERT_TRUE(port->openLinkPort(QStringLiteral("COM7"), map, false));
        // An answered command shows that the line worked before it is lost.
        ASSERT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
        first.stop();
        // The loss is noticed some time after stop returns, so the checks below have to wait for
        // it.
        ASSERT_TRUE(waitUntil([&] { return reconnect->waiting(); })) << "the loss is noticed";
        EXPECT_FALSE(port->isOpen());
        EXPECT_EQ(reconnect->waitingFor(), QStringLiteral("COM7"));
        ASSERT_FALSE(recorder->lostMessages().isEmpty());
    }

    QTemporaryDir dir;  // stands in for /dev/serial/by-id
    QString linkPath;
    PortMap map;
    sim::Controller controller;
    std::vector<std::unique_ptr<sim::PtyTransport>> lines;
    FrameBuilder frames;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<LinkRecorder> recorder;
    std::unique_ptr<ControllerLink> link;
    std::unique_ptr<SerialDeviceWatch> watch;
    std::unique_ptr<PortReconnect> reconnect;
    QStringList reopened;
};

}  // namespace

TEST_F(Replug, TheSameAdapterComingBackUnderANewDeviceIsReopened)
{
    openAndUnplug();
    // The stopped line stays in lines, so its old path can still be read.
    const std::string before = lines.front()->slavePath();
    // Another device takes the old name meanwhile.
    sim::Controller spare;
    // A freed pseudo-terminal name can be handed out again at once. Holding it here makes the new
    // line get a different one, which the ASSERT_NE below confirms.
    sim::PtyTransport occupant(spare);
    ASSERT_TRUE(occupant.start());
    // Nothing is called on reconnect: the link appearing in the watched folder has to set off the
    // reopening by itself.
    sim::PtyTransport& again = plug();
    ASSERT_NE(again.slavePath(), before) << "the kernel gave it another name";
    ASSERT_TRUE(waitUntil([&] { return !reopened.isEmpty(); })) << recorder->alerts().join('\n').toStdString();
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->linkPortName(), QStringLiteral("COM7"));
    EXPECT_EQ(reopened.front(), QStringLiteral("COM7 (%1) is back: the port is open again").arg(linkPath));
    EXPECT_FALSE(reconnect->waiting());
    EXPECT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
    // The new line saw exactly one command, the "v" above, so the exchange went to it and the
    // reopening sent no command of its own.
    EXPECT_EQ(again.transcript().commandTexts(), std::vector<std::string>{"v"});
}

TEST_F(Replug, NoReopenOnceTheUserOpenedAnotherPort)
{
    openAndUnplug();
    sim::Controller other;
    sim::PtyTransport otherLine(other);
    std::string error;
    ASSERT_TRUE(otherLine.start(&error)) << error;
    ASSERT_TRUE(port->openDevice(QString::fromStdString(otherLine.slavePath()), QStringLiteral("COM8"), false));
    // Opening COM8 ends the wait for COM7 at once, before any device change.
    EXPECT_FALSE(reconnect->waiting());
    int changes = 0;
    // Qt runs slots in the order they were connected, and reconnect's was connected in SetUp. Once
    // changes has grown, reconnect has had its turn at the same signal, so an empty reopened means
    // it declined.
    QObject::connect(watch.get(), &SerialDeviceWatch::devicesChanged, [&] { ++changes; });
    plug();
    ASSERT_TRUE(waitUntil([&] { return changes > 0; })) << "the watch saw the adapter come";
    EXPECT_TRUE(reopened.isEmpty());
    EXPECT_EQ(port->linkPortName(), QStringLiteral("COM8"));
    otherLine.stop();
}

TEST_F(Replug, NotWhileAProcedureStillHoldsTheLink)
{
    openAndUnplug();
    // The lease gives the link an owner, so the callback from SetUp reports it as not free.
    // reconnect then skips this change but goes on waiting.
    auto lease = link->acquire(QStringLiteral("Table transfer"));
    ASSERT_TRUE(lease);
    int changes = 0;
    QObject::connect(watch.get(), &SerialDeviceWatch::devicesChanged, [&] { ++changes; });
    plug();
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    EXPECT_TRUE(reopened.isEmpty()) << "the procedure the loss ended gets no port back under it";
    EXPECT_TRUE(reconnect->waiting());
    lease.reset();
    // The next change of the devices reopens it.
    QFile touch(dir.filePath(QStringLiteral("other-adapter")));
    // A plain file unrelated to COM7 is enough: any change in the folder makes reconnect try
    // again, and the adapter's link is already there.
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();
    EXPECT_TRUE(waitUntil([&] { return !reopened.isEmpty(); }));
    EXPECT_TRUE(port->isOpen());
}
