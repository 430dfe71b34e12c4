// Display EE transfers end to end: the transfer procedure and its worker on
// the program's SerialPort and ControllerLink, the virtual display unit on
// the other end of a pseudo-terminal. What the unit received is read from
// its transcript.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/display_transfer.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"
#include "tests/support/recording_report.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

using Commands = std::vector<std::string>;
using Outcome = DisplayTransferResult::Outcome;

// What a transfer reports, from the worker's thread.
// A recognisable EE: every byte differs from its neighbours.
DisplayEeBytes pattern()
{
    DisplayEeBytes b{};
    for (int a = 0; a < eemap::kSize; ++a)
        b[size_t(a)] = uint8_t((a * 7 + 3) & 0xFF);
    return b;
}

class DisplayTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        port = std::make_unique<SerialPort>();
        link = std::make_unique<ControllerLink>(*port, frames);
        display.ee() = pattern();
    }
    void TearDown() override
    {
        worker.reset();
        link.reset();
        port.reset();
        if (line)
            line->stop();
    }

    void connect(sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        line = std::make_unique<sim::PtyTransport>(display, options);
        std::string error;
        ASSERT_TRUE(line->start(&error)) << error;
        ASSERT_TRUE(port->openDevice(QString::fromStdString(line->slavePath()), QStringLiteral("COM9"), false));
    }

    // Runs `job` through the worker, as the tab and sondeck-cli do.
    DisplayTransferResult run(DisplayTransferWorker::Job job)
    {
        if (!worker)
            worker = std::make_unique<DisplayTransferWorker>(*link, report);
        EXPECT_TRUE(worker->start(std::move(job)));
        worker->wait();
        return worker->lastResult();
    }
    DisplayTransferResult readAll()
    {
        return run([](DisplayEeTransfer& t) { return t.read(); });
    }
    DisplayTransferResult write(const DisplayEeBytes& image, std::vector<int> addresses, bool checkFirst)
    {
        return run([=](DisplayEeTransfer& t) { return t.write(image, addresses, checkFirst); });
    }

    // The byte commands the unit received (CONFIG-mode entry left out).
    Commands byteCommands() const
    {
        Commands out;
        for (const std::string& c : line->transcript().commandTexts())
            if (!c.empty() && (c[0] == 'g' || c[0] == 's' || c[0] == 'a' || c[0] == 'e' || c[0] == 'G' ||
                               c[0] == 'S' || c[0] == 'A' || c[0] == 'E'))
                out.push_back(c);
        return out;
    }
    int countStarting(char first) const
    {
        int n = 0;
        for (const std::string& c : byteCommands())
            n += std::tolower(static_cast<unsigned char>(c[0])) == first;
        return n;
    }
    DisplayEeBytes unitEe()
    {
        return line->withUnit([this] { return display.ee(); });
    }

    sim::DisplayUnit display;
    FrameBuilder frames;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<ControllerLink> link;
    RecordingReport report;
    std::unique_ptr<DisplayTransferWorker> worker;
    std::unique_ptr<sim::PtyTransport> line;
};

// --- reading -------------------------------------------------------------------------------

TEST_F(DisplayTransferTest, ReadTakesAllFiveHundredTwelveBytesWithTheRightCommandForEachArea)
{
    connect();
    const DisplayTransferResult r = readAll();

    ASSERT_EQ(r.outcome, Outcome::Done) << r.message.toStdString();
    ASSERT_TRUE(r.bytes.has_value());
    EXPECT_EQ(*r.bytes, pattern());
    EXPECT_EQ(r.bytesRead, 512);
    // Each byte read twice in address order, the second read confirming the
    // first (a reply slowed past its time-out on a busy machine costs one
    // read more); "g" up to FB, "a" above.
    const Commands c = byteCommands();
    std::map<std::string, int> reads;
    int lastAddress = 0;
    for (const std::string& command : c) {
        const int address = std::stoi(command.substr(1), nullptr, 16);
        EXPECT_GE(address, lastAddress) << command;
        lastAddress = address;
        ++reads[command];
    }
    for (int a = 0; a < 512; ++a) {
        const std::string read = a <= 0xFB ? registerReadCommand(uint8_t(a)).toStdString()
                                           : eeReadCommand(uint16_t(a)).toStdString();
        EXPECT_GE(reads[read], 2) << read;
    }
    EXPECT_EQ(reads.size(), 512u);
    EXPECT_LE(c.size(), 2 * 512u + 8);
    EXPECT_EQ(c.front(), "g00");
    EXPECT_EQ(c.back(), "a01FF");
    EXPECT_EQ(report.field(2).first(), QStringLiteral("#00 = [03]"));
    EXPECT_EQ(report.lastProgress(), std::make_pair(512, 512));
    EXPECT_EQ(report.runningChanges(), (std::vector<bool>{true, false}));
}

TEST_F(DisplayTransferTest, ADisplayThatStopsAnsweringMidReadHandsBackNothingAndNamesTheAddress)
{
    connect();
    // Switched off and on after the first reads: back in display mode, it
    // answers nothing more.
    std::thread switcher([&] {
        ASSERT_TRUE(report.waitForProgress(20, 5s));
        line->withUnit([this] { display.requestPowerCycle(); });
    });
    const DisplayTransferResult r = readAll();
    switcher.join();

    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_FALSE(r.bytes.has_value());
    EXPECT_GE(r.failedAddress, 20);
    const QString where = QStringLiteral("#%1").arg(r.failedAddress, 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_TRUE(r.message.contains(QStringLiteral("Reading the display failed at ") + where)) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("no reply")));
    EXPECT_TRUE(report.highlighted().contains(r.message));
}

TEST_F(DisplayTransferTest, NoConfigModeReadsAndWritesNothing)
{
    sim::LineFaults silent;
    silent.silent = true;
    connect(silent);
    const DisplayTransferResult r = write(DisplayEeBytes{}, DisplayEeTransfer::configAddresses(), false);

    EXPECT_EQ(r.outcome, Outcome::NoConfigMode);
    EXPECT_EQ(r.message, kDisplayNoConfigMode);
    EXPECT_EQ(countStarting('s'), 0);
    EXPECT_EQ(unitEe(), pattern());
}

// --- writing -------------------------------------------------------------------------------

TEST_F(DisplayTransferTest, CheckFirstWritesOnlyTheChangedBytesEachReadBack)
{
    connect();
    DisplayEeBytes image = pattern();
    image[0x08] = 0x0D;   // a view's digit source
    image[0x50] = 0x3F;   // a limit text character
    image[0x17E] = 0x12;  // table 1, entry 0
    std::vector<int> all = DisplayEeTransfer::configAddresses();
    for (int a : DisplayEeTransfer::tableAddresses(0))
        all.push_back(a);
    for (int a : DisplayEeTransfer::tableAddresses(1))
        all.push_back(a);

    const DisplayTransferResult r = write(image, all, /*checkFirst=*/true);

    ASSERT_EQ(r.outcome, Outcome::Done) << r.message.toStdString();
    EXPECT_EQ(r.written, (std::vector<int>{0x08, 0x50, 0x17E}));
    EXPECT_EQ(countStarting('s'), 2);
    EXPECT_EQ(countStarting('e'), 1);
    // 512 confirmed checks (two reads each) and one read-back per write; a
    // reply slowed past its time-out on a busy machine costs one read more.
    const int reads = countStarting('g') + countStarting('a');
    EXPECT_GE(reads, 2 * 512 + 3);
    EXPECT_LE(reads, 2 * 512 + 3 + 8);
    EXPECT_EQ(unitEe(), image);
    EXPECT_TRUE(report.field(2).contains(QStringLiteral("#50 <- [3F]")));

    // Read back, it is the image.
    const DisplayTransferResult back = readAll();
    ASSERT_TRUE(back.bytes.has_value());
    EXPECT_EQ(*back.bytes, image);
}

TEST_F(DisplayTransferTest, WithoutCheckEveryConfigurationByteIsWrittenInAddressOrder)
{
    connect();
    DisplayEeBytes image{};
    for (int a = 0; a < eemap::kSize; ++a)
        image[size_t(a)] = uint8_t(0xFF - (a & 0xFF));
    const DisplayTransferResult r = write(image, DisplayEeTransfer::configAddresses(), false);

    ASSERT_EQ(r.outcome, Outcome::Done) << r.message.toStdString();
    EXPECT_EQ(r.bytesWritten, 252);
    const Commands c = byteCommands();
    ASSERT_EQ(c.size(), 504u);  // each write followed by its read-back
    EXPECT_EQ(c.at(0), "s00FF");
    EXPECT_EQ(c.at(1), "g00");
    EXPECT_EQ(c.at(502), "sFB04");
    const DisplayEeBytes ee = unitEe();
    for (int a = 0; a < eemap::kSize; ++a)
        EXPECT_EQ(ee[size_t(a)], a <= 0xFB ? image[size_t(a)] : pattern()[size_t(a)]) << a;
}

TEST_F(DisplayTransferTest, UnpluggedMidWriteSaysWhatWasWrittenAndWhatWasNot)
{
    sim::LineFaults faults;
    // CONFIG frame, "v" twice and some byte commands get through.
    faults.unplugAfterReceived = 28 + 3 * 4 + 60;
    connect(faults);
    DisplayEeBytes image{};
    const DisplayTransferResult r = write(image, DisplayEeTransfer::configAddresses(), false);

    EXPECT_EQ(r.outcome, Outcome::PortLost) << r.message.toStdString();
    EXPECT_GE(r.failedAddress, 0);
    EXPECT_LT(r.bytesWritten, 252);
    EXPECT_TRUE(r.message.contains(QStringLiteral("%1 byte(s) were written and verified before it").arg(r.bytesWritten)))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("were not written")));
}

// --- abort and ownership ---------------------------------------------------------------------

TEST_F(DisplayTransferTest, AbortEndsARunAtOnceAndLeavesTheLinkUsable)
{
    sim::LineFaults paced;
    paced.baud = 1200;  // about 100 ms a byte command: long enough to abort in the middle
    connect(paced);
    worker = std::make_unique<DisplayTransferWorker>(*link, report);
    ASSERT_TRUE(worker->start([](DisplayEeTransfer& t) { return t.read(); }));
    ASSERT_TRUE(report.waitForProgress(2, 10s));
    const auto asked = std::chrono::steady_clock::now();
    worker->requestAbort();
    worker->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 300ms);

    const DisplayTransferResult r = worker->lastResult();
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    EXPECT_FALSE(r.bytes.has_value());
    EXPECT_FALSE(port->abortRequested());
    EXPECT_TRUE(link->owner().isEmpty());
}

TEST_F(DisplayTransferTest, AnAbortSetByShutDownEndsTheRunAndStaysSet)
{
    connect();
    port->requestAbort();
    worker = std::make_unique<DisplayTransferWorker>(*link, report);
    ASSERT_TRUE(worker->start([](DisplayEeTransfer& t) { return t.read(); }));
    worker->requestAbort();
    worker->wait();
    EXPECT_EQ(worker->lastResult().outcome, Outcome::Aborted);
    EXPECT_TRUE(port->abortRequested());
    EXPECT_TRUE(byteCommands().empty());
}

TEST_F(DisplayTransferTest, ALinkHeldByAnotherProcedureIsNotTaken)
{
    connect();
    auto lease = link->acquire(QStringLiteral("Calibration"));
    ASSERT_TRUE(lease);
    const DisplayTransferResult r = readAll();
    EXPECT_EQ(r.outcome, Outcome::Busy);
    EXPECT_TRUE(r.message.contains(QStringLiteral("Calibration")));
    EXPECT_TRUE(byteCommands().empty());
}

}  // namespace
