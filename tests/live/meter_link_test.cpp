// The ETAS meter: the request cycle as a state machine, the choice of its
// port, and the link on its own port against the virtual meter on a pty.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

#include "frames/meter_link.h"
#include "settings/port_map.h"
#include "sim/meter.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"

namespace sondeck {
namespace {

using namespace std::chrono_literals;

// Each row feeds the answer to the request before it and names the request that must follow, so
// the requests run 2, 3, 12, 13, 4, 5, 6, 7 and then 2 again. A reading takes two answers, high
// byte first: 0x03 and 0xE8 make 1000, shown as lambda 1.000. The milliamps are signed: 0xFF38 is
// -200, giving -0.0200. The others scale differently: 0x0BB7 is 2999 for 299.9 ohms, and 0x082A is
// 2090 for 20.9 % oxygen.
TEST(MeterPollerCycle, AnswersMakeReadingsInRequestOrder)
{
    MeterPoller p;
    EXPECT_EQ(p.start(), 2);
    const struct {
        uint8_t answer;
        uint8_t next;
        // Here -1 means that the answer was a high byte and no reading is finished yet; the value
        // in such a row is a filler and is not compared.
        int completed;
        double value;
    } steps[] = {
        {0x03, 3, -1, 0},           {0xE8, 12, kMeterLambda, 1.000},
        {0xFF, 13, -1, 0},          {0x38, 4, kMeterMilliamps, -0.0200},
        {0x0B, 5, -1, 0},           {0xB7, 6, kMeterOhms, 299.9},
        {0x08, 7, -1, 0},           {0x2A, 2, kMeterOxygen, 20.9},
    };
    for (const auto& s : steps) {
        // The second argument is the number of bytes that were waiting; 1 is the normal case of
        // one answer to one request.
        const MeterPoller::Answer a = p.onBytes(s.answer, 1);
        EXPECT_EQ(a.nextRequest, s.next);
        EXPECT_EQ(a.completed, s.completed);
        if (s.completed >= 0) {
            EXPECT_NEAR(a.value, s.value, 1e-9);
        }
    }
    EXPECT_EQ(meterValueText(kMeterLambda, 1.0), QStringLiteral("1.000"));
    EXPECT_EQ(meterValueText(kMeterMilliamps, -0.02), QStringLiteral("-0.0200"));
}

// The poller recovers in two ways. With more than one byte waiting it takes the last as a fresh
// lambda high byte and goes on with request 3; on silence it goes back to request 2.
TEST(MeterPollerCycle, ExtraBytesOrSilenceRestartTheCycle)
{
    MeterPoller p;
    p.start();
    p.onBytes(0x03, 1);
    p.onBytes(0xE8, 1);  // lambda done, asking 12
    // Two bytes waiting: the last is a lambda high byte.
    EXPECT_EQ(p.onBytes(0x04, 2).nextRequest, 3);
    // The 0x04 kept from the pair joins this 0x00 as 0x0400, which is 1024 and so lambda 1.024.
    // The next check shows that extra bytes do not count as a time-out.
    EXPECT_EQ(p.onBytes(0x00, 1).value, 1.024);
    EXPECT_EQ(p.timeouts(), 0);
    EXPECT_EQ(p.onTimeout(), 2);
    // A time-out while already asking request 2 stays at 2 but still counts, so the total reaches
    // 2.
    EXPECT_EQ(p.onTimeout(), 2);
    EXPECT_EQ(p.timeouts(), 2);
    EXPECT_EQ(p.state(), 2);
}

TEST(MeterPortChoice, RefusalsNameThePort)
{
    PortMap map;
    map.set(QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"));
    map.set(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB1"));
    // This makes COM4 conflict by device path although its name differs. The message expected for
    // it below names COM1, the port the main link holds, not the one chosen for the meter.
    map.set(QStringLiteral("COM4"), QStringLiteral("/dev/ttyUSB0"));  // the same device as COM1
    const struct {
        const char* etas;
        // The index counts from 0, so 0 goes with COM1. The last row uses -1 and an empty path for
        // a main link without a port, and then there is nothing to conflict with.
        int linkIndex;
        const char* linkPath;
        const char* error;
    } cases[] = {
        {"", 0, "/dev/ttyUSB0", "No ETAS Port defined"},
        {"junk", 0, "/dev/ttyUSB0", "No ETAS Port defined"},
        {"COM1", 0, "/dev/ttyUSB0", "ETAS Port conflicts with Main port COM1"},
        {"COM4", 0, "/dev/ttyUSB0", "ETAS Port conflicts with Main port COM1"},
        {"COM7", 0, "/dev/ttyUSB0", "Can't Open ETAS on COM7: no device is mapped"},
        {"COM3", 0, "/dev/ttyUSB0", ""},
        {"COM3", -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.etas);
        const MeterPortChoice choice =
            chooseMeterPort(QString::fromLatin1(c.etas), map, c.linkIndex, QString::fromLatin1(c.linkPath));
        // An empty expected text needs its own branch, because startsWith() with an empty string
        // is true for whatever error came back.
        if (*c.error == 0) {
            EXPECT_TRUE(choice.error.isEmpty()) << choice.error.toStdString();
        } else {
            EXPECT_TRUE(choice.error.startsWith(QString::fromLatin1(c.error))) << choice.error.toStdString();
        }
        if (choice.error.isEmpty()) {
            // Both accepted rows choose COM3, so one path fits them.
            EXPECT_EQ(choice.path, QStringLiteral("/dev/ttyUSB1"));
        }
    }
}

// Runs a MeterLink against a virtual meter behind a pty. Members are destroyed in reverse order,
// so the meter, declared first, outlives the line built on it and the link.
class MeterOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureCoreApplication();
        // These are the same four values that the poller test spells out byte by byte.
        meter.setFixedReadings(sim::MeterReadings{1.0, -0.02, 299.9, 20.9});
    }
    void TearDown() override
    {
        // The link is closed before the line is stopped, so it is not left polling a pty whose
        // other end has gone. The line is null if a test never called startLine().
        link.close();
        if (line)
            line->stop();
    }
    void startLine(sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        line = std::make_unique<sim::PtyTransport>(meter, options);
        std::string error;
        // ASSERT_TRUE returns from the function it stands in, which is why this helper must return
        // void.
        ASSERT_TRUE(line->start(&error)) << error;
    }
    // Waits (generously) until the snapshot satisfies `done`.
    template <typename Done>
    MeterLink::Snapshot waitFor(Done done, std::chrono::milliseconds limit = 5000ms)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        MeterLink::Snapshot s = link.takeSnapshot();
        while (!done(s) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
            s = link.takeSnapshot();
        }
        // The last snapshot comes back even when the limit ran out, so callers must check their
        // condition again.
        return s;
    }

    sim::Meter meter;
    std::unique_ptr<sim::PtyTransport> line;
    MeterLink link;
};

TEST_F(MeterOnPty, ReadingsAndStatusFieldsFromTheVirtualMeter)
{
    startLine();
    ASSERT_TRUE(link.open(QString::fromStdString(line->slavePath()), QStringLiteral("COM11")));
    // Oxygen is the last reading of a cycle, so two updates of it mean that the three before it
    // have arrived too. The ASSERT after this keeps the test from dereferencing empty values if
    // the wait ran out.
    const MeterLink::Snapshot s = waitFor([](const MeterLink::Snapshot& s) { return s.updates[kMeterOxygen] >= 2; });
    ASSERT_GE(s.updates[kMeterOxygen], 2u);
    EXPECT_NEAR(*s.values[kMeterLambda], 1.0, 1e-9);
    EXPECT_NEAR(*s.values[kMeterMilliamps], -0.02, 1e-9);
    EXPECT_NEAR(*s.values[kMeterOhms], 299.9, 1e-9);
    EXPECT_NEAR(*s.values[kMeterOxygen], 20.9, 1e-9);
    EXPECT_EQ(s.fields[0], QStringLiteral("L = 1.000"));
    EXPECT_EQ(s.fields[1], QStringLiteral("mA = -0.0200"));
    EXPECT_EQ(s.fields[2], QStringLiteral("Ri = 299.90"));
    EXPECT_EQ(s.fields[3], QStringLiteral("%o2 = 20.90"));
    EXPECT_TRUE(s.fields[5].endsWith(u'.')) << s.fields[5].toStdString();
    // Every byte sent was one of the cycle's requests, in order from 2.
    link.close();
    // The transcript is read after closing, when the link sends no more. One whole cycle of eight
    // requests is compared, and the size check guards the indexing.
    const auto received = line->transcript().received();
    ASSERT_GE(received.size(), 8u);
    const uint8_t cycle[] = {2, 3, 12, 13, 4, 5, 6, 7};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(received[i].value, cycle[i]) << i;
}

TEST_F(MeterOnPty, ASilentMeterTimesOutInTimeAndIsAskedAgain)
{
    sim::LineFaults faults;
    faults.silent = true;
    startLine(faults);
    ASSERT_TRUE(link.open(QString::fromStdString(line->slavePath()), QStringLiteral("COM11"), 100ms));
    // Waiting for exactly the third time-out works because each count stands for about 100 ms
    // while the snapshot is taken every 5 ms.
    const MeterLink::Snapshot s = waitFor([](const MeterLink::Snapshot& s) { return s.fields[5] == QStringLiteral("T/O 3"); });
    EXPECT_EQ(s.fields[5], QStringLiteral("T/O 3"));
    EXPECT_FALSE(s.values[kMeterLambda].has_value());
    // Closing does not wait for the meter's time-out.
    const auto before = std::chrono::steady_clock::now();
    link.close();
    // The limit lies just under the 100 ms time-out: a close that sat out the request in progress
    // would take longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 90ms);
    // Without answers the cycle never gets past its first request, so 2 is the only byte sent.
    for (const auto& r : line->transcript().received())
        EXPECT_EQ(r.value, 2);
}

TEST_F(MeterOnPty, AGarbledMeterNeverStopsTheCycle)
{
    sim::LineFaults faults;
    // A lost answer costs a time-out and a fresh cycle; a cycle needs eight
    // answers in a row, which this line still lets through now and then.
    faults.dropEvery = 11;
    faults.corruptEvery = 3;
    startLine(faults);
    ASSERT_TRUE(link.open(QString::fromStdString(line->slavePath()), QStringLiteral("COM11"), 100ms));
    // Just the number of oxygen updates is checked, since readings made from corrupted bytes have
    // no predictable value.
    const MeterLink::Snapshot s = waitFor([](const MeterLink::Snapshot& s) { return s.updates[kMeterOxygen] >= 3; });
    EXPECT_GE(s.updates[kMeterOxygen], 3u);
}

TEST(MeterLinkOpen, AMissingDeviceSaysSo)
{
    test::ensureCoreApplication();
    MeterLink link;
    EXPECT_FALSE(link.open(QStringLiteral("/nonexistent/tty"), QStringLiteral("COM11")));
    // The message gives both the port name the user knows and the device path behind it. A prefix
    // is compared, so text may follow.
    EXPECT_TRUE(link.error().startsWith(QStringLiteral("Can't Open ETAS on COM11 - COM11 (/nonexistent/tty): no such device")))
        << link.error().toStdString();
    EXPECT_FALSE(link.isOpen());
}

}  // namespace
}  // namespace sondeck
