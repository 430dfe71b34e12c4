// The emulator end to end: its frames go out of the program's link port
// through a pseudo-terminal to the virtual display unit, which checks them
// as a real display would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "frames/emulator_model.h"
#include "frames/emulator_sender.h"
#include "link/frame_builder.h"
#include "frames/frame_parser.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"

using namespace sondeck;
using namespace std::chrono_literals;

namespace {

// Generous: "it arrives" must hold on a loaded machine.
constexpr auto kArrives = 5000ms;

// Waits until `condition` holds, looking every few milliseconds.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kArrives)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class EmulatorOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureCoreApplication();
        std::string error;
        ASSERT_TRUE(line.start(&error)) << "the line did not start: " << error;
        port = std::make_unique<SerialPort>();
        ASSERT_TRUE(port->openDevice(QString::fromStdString(line.slavePath()), QStringLiteral("COM9"), false));
        link = std::make_unique<ControllerLink>(*port, builder);
        sender = std::make_unique<EmulationSender>(model, *port, builder,
                                                   [this](const QString& c) { link->sendCommand(c); });
    }

    void TearDown() override
    {
        sender.reset();
        link.reset();
        port.reset();
        line.stop();
    }

    uint64_t good() { return line.withUnit([&] { return display.goodFrames(); }); }
    uint64_t bad() { return line.withUnit([&] { return display.badFrames(); }); }
    uint64_t configRequests() { return line.withUnit([&] { return display.configRequests(); }); }
    sim::DisplayUnit::Mode mode() { return line.withUnit([&] { return display.mode(); }); }

    void beats(int n)
    {
        for (int i = 0; i < n; ++i)
            sender->onBeat();
    }

    sim::DisplayUnit display;
    sim::PtyTransport line{display};
    FrameBuilder builder;
    EmulatorModel model;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<ControllerLink> link;
    std::unique_ptr<EmulationSender> sender;
};

}  // namespace

TEST_F(EmulatorOverPty, DisplayReceivesGoodFramesWithTheWordsSet)
{
    model.setWord2Mode(0);
    model.setSelectedFromText(u"5000");
    model.select(5);
    model.setSelectedFromSlider(321);
    model.setRpm(3000);
    model.setStatusEditor(StatusEditor::HeaterStatus, 4);

    sender->start();
    ASSERT_TRUE(line.transcript().waitForCommand("xaa", kArrives));
    beats(10);
    ASSERT_TRUE(eventually([&] { return good() == 10; })) << good() << " good, " << bad() << " bad";
    EXPECT_EQ(bad(), 0u);
    const auto last = line.withUnit([&] { return display.lastGoodFrame(); });
    ASSERT_TRUE(last.has_value());
    const int expected[] = {5000, 4050, 4095, 4095, 4095, 321, 512, 512, 912, 4000, 0x0400};
    for (int i = 0; i < EmulatorModel::kWordCount; ++i)
        EXPECT_EQ(last->words[std::size_t(i + 1)], expected[i]) << "word " << i + 2;
    EXPECT_EQ(mode(), sim::DisplayUnit::Mode::Display);
}

TEST_F(EmulatorOverPty, ForcedCrcErrorMakesEveryFrameBad)
{
    model.setForceCrcError(true);
    sender->start();
    beats(8);
    ASSERT_TRUE(eventually([&] { return bad() == 8; })) << bad() << " bad";
    EXPECT_EQ(good(), 0u);
    EXPECT_FALSE(line.withUnit([&] { return display.lastGoodFrame().has_value(); }));
}

TEST_F(EmulatorOverPty, StopPutsTheDisplayInConfigModeWithOneRequest)
{
    sender->start();
    beats(5);
    sender->stop();
    beats(10);
    ASSERT_TRUE(eventually([&] { return good() == 6; })) << good() << " good";
    EXPECT_EQ(configRequests(), 1u);
    EXPECT_EQ(mode(), sim::DisplayUnit::Mode::Config);
    EXPECT_EQ(bad(), 0u);
}

TEST_F(EmulatorOverPty, ConfigModeEntryFromAWorkerStopsTheEmulation)
{
    link->setEmulationStopper([this] { return sender->stopForConfigMode(); });
    QSignalSpy requested(sender.get(), &EmulationSender::stopRequested);
    sender->start();
    beats(3);

    auto entered = std::async(std::launch::async, [&] { return link->enterConfigMode(); });
    // The GUI thread goes on beating while the worker waits for the display.
    while (entered.wait_for(10ms) != std::future_status::ready) {
        sender->onBeat();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(entered.get());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sender->running());
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(mode(), sim::DisplayUnit::Mode::Config);
    // The emulator's last frame and the link's own request.
    EXPECT_EQ(configRequests(), 2u);
}

TEST_F(EmulatorOverPty, ConfigModeEntryOnTheSendersThreadLeavesNoLateRequest)
{
    // CONFIG-mode entry on the thread that beats (a transfer run on the GUI
    // thread): no beat comes while it works, so the emulation must not send
    // its pending CONFIG request once the unit is already being configured.
    link->setEmulationStopper([this] { return sender->stopForConfigMode(); });
    sender->start();
    beats(3);
    ASSERT_TRUE(link->enterConfigMode());
    EXPECT_FALSE(sender->running());
    beats(5);
    // The version query's answer comes after every byte sent before it.
    EXPECT_NE(link->queryVersion(), 0);
    EXPECT_EQ(configRequests(), 1u) << "only the link's own request";
    EXPECT_EQ(good(), 4u);
    EXPECT_EQ(mode(), sim::DisplayUnit::Mode::Config);
}

TEST_F(EmulatorOverPty, LoopbackKeepsTheFramesInTheProgram)
{
    port->setLoopback(true);
    FrameParser parser;
    std::vector<DataFrame> frames;
    sender->start();
    for (int i = 0; i < 6; ++i) {
        sender->onBeat();
        while (port->bytesWaiting() > 0)
            if (auto f = parser.feed(port->getByte()))
                frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 6u);
    for (const DataFrame& f : frames)
        EXPECT_EQ(f.word(3), model.value(1));
    // "xaa" still goes to the unit; the frames that would follow it do not.
    ASSERT_TRUE(line.transcript().waitForCommand("xaa", kArrives));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(line.transcript().frames().empty());
    EXPECT_EQ(good() + bad(), 0u);
}
