// The link port's waits for command replies, its abortable pause and its
// whole-frame sends, on a raw pseudo-terminal played by the test.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "link/controller_link.h"
#include "link/frame_builder.h"
#include "link/serial_port.h"
#include "tests/link/link_test_support.h"
#include "tests/support/pty_pair.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kArrives = 5s;
// A wait that should have ended at once must end well before this.
constexpr double kWellBeforeMs = 4000.0;

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

class PortWaits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(pty.ok()) << pty.error().toStdString();
        port = std::make_unique<SerialPort>();
        recorder = std::make_unique<LinkRecorder>(*port);
        ASSERT_TRUE(port->openDevice(pty.slavePath(), QStringLiteral("COM3"), false));
    }
    void TearDown() override
    {
        port.reset();
        recorder.reset();
    }

    PtyPair pty;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<LinkRecorder> recorder;
};

TEST_F(PortWaits, WaitPortByteTakesFromThePortWhileTheRingHoldsBytes)
{
    port->setLoopback(true);
    port->putBytes(QByteArrayLiteral("AB"));
    ASSERT_EQ(port->bytesWaiting(), 2);

    ASSERT_TRUE(pty.write(QByteArrayLiteral("xy")));
    const auto first = port->waitPortByte(Deadline::after(kArrives));
    const auto second = port->waitPortByte(Deadline::after(kArrives));

    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, 'x');
    EXPECT_EQ(*second, 'y');
    EXPECT_EQ(port->bytesWaiting(), 2) << "the ring is untouched";
    EXPECT_EQ(port->getByte(), 'A');
    EXPECT_EQ(port->getByte(), 'B');
}

TEST_F(PortWaits, WaitPortByteGivesUpAtItsDeadline)
{
    const auto start = SteadyClock::now();
    EXPECT_FALSE(port->waitPortByte(Deadline::after(100ms)));
    EXPECT_GE(msSince(start), 95.0);
}

TEST_F(PortWaits, WaitPortByteWakesAtOnceWhenTheWaitCannotSucceed)
{
    struct Case {
        const char* name;
        std::function<void(SerialPort&, PtyPair&)> happen;
    };
    const Case cases[] = {
        {"abort requested", [](SerialPort& p, PtyPair&) { p.requestAbort(); }},
        {"port closed", [](SerialPort& p, PtyPair&) { p.closeLinkPort(); }},
        {"device gone", [](SerialPort&, PtyPair& line) { line.closeMaster(); }},
    };
    // Also while a procedure holds the link and its wait reads the device itself.
    for (const bool leased : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(leased ? "under a lease" : "no lease");
        PtyPair line;
        ASSERT_TRUE(line.ok());
        SerialPort own;
        FrameBuilder frames;
        ControllerLink link(own, frames);
        ASSERT_TRUE(own.openDevice(line.slavePath(), QStringLiteral("COM4"), false));
        const auto lease = leased ? link.acquire(QStringLiteral("Test")) : nullptr;
        ASSERT_EQ(own.readsDirectly(), leased);
        std::promise<void> waiting;
        auto other = std::async(std::launch::async, [&] {
            waiting.get_future().wait();
            std::this_thread::sleep_for(50ms);  // let the wait begin
            c.happen(own, line);
        });

        const auto start = SteadyClock::now();
        waiting.set_value();
        const auto byte = own.waitPortByte(Deadline::after(10s));
        other.get();

        EXPECT_FALSE(byte);
        EXPECT_LT(msSince(start), kWellBeforeMs);
        if (std::string_view(c.name) == "device gone")
            EXPECT_TRUE(waitUntil([&] { return !own.isOpen(); })) << "the lost device was not closed";
    }
}

TEST_F(PortWaits, WaitPortByteEndsOnAbortOrDeadlineEvenWithBytesWaiting)
{
    // A unit that never stops sending must not hold an aborted or timed-out
    // reader; the bytes stay for the next one.
    ASSERT_TRUE(pty.write(QByteArrayLiteral("xy")));
    ASSERT_TRUE(port->waitForData(Deadline::after(kArrives)));

    port->requestAbort();
    EXPECT_FALSE(port->waitPortByte(Deadline::after(kArrives))) << "abort requested";
    port->clearAbort();
    EXPECT_FALSE(port->waitPortByte(Deadline::after(0ms))) << "deadline passed";

    const auto byte = port->waitPortByte(Deadline::after(kArrives));
    ASSERT_TRUE(byte);
    EXPECT_EQ(*byte, 'x');
}

TEST_F(PortWaits, WaitPortByteWithoutAnOpenPortReturnsAtOnce)
{
    port->closeLinkPort();
    const auto start = SteadyClock::now();
    EXPECT_FALSE(port->waitPortByte(Deadline::after(10s)));
    EXPECT_LT(msSince(start), kWellBeforeMs);
}

TEST_F(PortWaits, PauseWaitsItsTimeUnlessAborted)
{
    auto start = SteadyClock::now();
    EXPECT_TRUE(port->pause(100ms));
    EXPECT_GE(msSince(start), 95.0);

    // Bytes arriving do not end it early.
    ASSERT_TRUE(pty.write(QByteArrayLiteral("zz")));
    start = SteadyClock::now();
    EXPECT_TRUE(port->pause(150ms));
    EXPECT_GE(msSince(start), 145.0);

    auto aborter = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(50ms);
        port->requestAbort();
    });
    start = SteadyClock::now();
    EXPECT_FALSE(port->pause(10s));
    EXPECT_LT(msSince(start), kWellBeforeMs);
    aborter.get();

    start = SteadyClock::now();
    EXPECT_FALSE(port->pause(10s)) << "an abort already requested";
    EXPECT_LT(msSince(start), kWellBeforeMs);
    port->clearAbort();
    EXPECT_TRUE(port->pause(1ms));
}

TEST_F(PortWaits, PutBytesWithoutLoopbackSendsEveryByte)
{
    QByteArray frame;
    for (int i = 0; i < 28; ++i)
        frame.append(char(0x5A ^ i));
    port->putBytes(frame);
    EXPECT_EQ(pty.read(int(frame.size()), kArrives), frame);
    EXPECT_EQ(port->bytesWaiting(), 0);
}

TEST_F(PortWaits, PutBytesWithLoopbackFillsTheRingAsPutByteDoes)
{
    port->setLoopback(true);
    QByteArray bytes;
    for (int i = 0; i < 70; ++i)
        bytes.append(char(i));

    port->putBytes(bytes);

    EXPECT_EQ(port->bytesWaiting(), 63) << "the ring holds 63 bytes; the rest are dropped";
    EXPECT_EQ(recorder->notices(), QStringList{QStringLiteral("No buffer space for Tx characters")});
    EXPECT_EQ(recorder->dataSignals(), 1);
    QByteArray ring;
    while (port->bytesWaiting() > 0)
        ring.append(char(port->getByte()));
    EXPECT_EQ(ring, bytes.left(63));
    EXPECT_EQ(pty.readUntilQuiet(100ms), QByteArray()) << "nothing went to the line";
}

}  // namespace

TEST_F(PortWaits, TakeWaitingTakesWhatWaitsUpToItsLimit)
{
    // From the port: at most `max` a call, in order, the rest on later calls.
    ASSERT_TRUE(pty.write(QByteArrayLiteral("hello, world")));
    const Deadline deadline = Deadline::after(kArrives);
    QByteArray got;
    while (got.size() < 12 && port->waitForData(deadline)) {
        const QByteArray part = port->takeWaiting(3);
        EXPECT_GE(part.size(), 1);
        EXPECT_LE(part.size(), 3);
        got += part;
    }
    EXPECT_EQ(got, QByteArrayLiteral("hello, world"));
    EXPECT_EQ(port->takeWaiting(100), QByteArray());

    // With loopback on, from the ring; an empty ring gives nothing and no
    // "No buffered characters" notice.
    port->setLoopback(true);
    port->putBytes(QByteArrayLiteral("AB"));
    EXPECT_EQ(port->takeWaiting(100), QByteArrayLiteral("AB"));
    EXPECT_EQ(port->takeWaiting(100), QByteArray());
    EXPECT_EQ(port->takeWaiting(-1), QByteArray());
    EXPECT_TRUE(recorder->notices().isEmpty());
}

namespace {

// While a procedure owns the received bytes it reads its own replies: the
// terminal is told of arrivals once, not once per reply, and again when the
// link is handed back with bytes left over.
TEST_F(PortWaits, ArrivalsWhileSuspendedAreSignalledOnceAndAgainOnResume)
{
    port->rxSuspended.store(1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pty.write(QByteArrayLiteral("> OK\r\n")));
        for (int k = 0; k < 6; ++k)
            ASSERT_TRUE(port->waitPortByte(Deadline::after(kArrives)));
    }
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() >= 1; }, kArrives));
    EXPECT_EQ(recorder->dataSignals(), 1) << "each emptied queue re-armed the signal";

    // One byte left over, waited for on the port itself (no signal comes).
    ASSERT_TRUE(pty.write(QByteArrayLiteral("L")));
    ASSERT_TRUE(port->waitForData(Deadline::after(kArrives)));
    ASSERT_EQ(port->bytesWaiting(), 1);
    EXPECT_EQ(recorder->dataSignals(), 1);
    port->rxSuspended.store(0);
    port->resumeArrivals();  // the lease's release
    EXPECT_EQ(recorder->dataSignals(), 2) << "the bytes left over were not announced";

    // Not suspended, an emptied queue re-arms at once.
    EXPECT_EQ(port->takeWaiting(10), QByteArrayLiteral("L"));
    ASSERT_TRUE(pty.write(QByteArrayLiteral("x")));
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() == 3; }, kArrives));
}

// --- a procedure reading the device itself ----------------------------------------
// While a procedure holds the link, its waits read the device in its own
// thread and its commands leave from there. These tests hold a real lease on
// a pty played by the test, and check that the direct path was taken
// (`directReads`), so that they cannot pass on the I/O thread's path alone.
class DirectReads : public PortWaits {
protected:
    void SetUp() override
    {
        PortWaits::SetUp();
        link = std::make_unique<ControllerLink>(*port, frames);
    }
    void TearDown() override
    {
        link.reset();
        PortWaits::TearDown();
    }

    FrameBuilder frames;
    std::unique_ptr<ControllerLink> link;
};

TEST_F(DirectReads, EveryKindOfWaitReadsTheDeviceUnderALease)
{
    struct Case {
        const char* name;
        std::function<QByteArray(SerialPort&)> take;  // takes "> OK\r\n"
    };
    const Case cases[] = {
        {"takePortLines", [](SerialPort& p) { return p.takePortLines(1, Deadline::after(kArrives)); }},
        {"waitPortByte",
         [](SerialPort& p) {
             QByteArray got;
             while (got.size() < 6)
                 if (const auto byte = p.waitPortByte(Deadline::after(kArrives)))
                     got.append(char(*byte));
                 else
                     break;
             return got;
         }},
        {"readChars", [](SerialPort& p) { return p.readChars(6, Deadline::after(kArrives)); }},
        {"waitForData + takeWaiting",
         [](SerialPort& p) {
             QByteArray got;
             const Deadline deadline = Deadline::after(kArrives);
             while (got.size() < 6 && p.waitForData(deadline))
                 got += p.takeWaiting(6 - int(got.size()));
             return got;
         }},
    };
    const auto lease = link->acquire(QStringLiteral("Test"));
    ASSERT_TRUE(lease);
    ASSERT_TRUE(port->readsDirectly());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A look at an empty line is no failure of the line.
        EXPECT_EQ(port->bytesWaiting(), 0);
        EXPECT_EQ(port->takeWaiting(10), QByteArray());
        ASSERT_TRUE(port->readsDirectly());
        const quint64 before = port->directReads();
        auto writer = std::async(std::launch::async, [this] {
            std::this_thread::sleep_for(20ms);  // the wait is under way
            return pty.write(QByteArrayLiteral("> OK\r\n"));
        });
        EXPECT_EQ(c.take(*port), QByteArrayLiteral("> OK\r\n"));
        EXPECT_TRUE(writer.get());
        EXPECT_GT(port->directReads(), before) << "the I/O thread read the reply";
    }
}

TEST_F(DirectReads, HandingTheLinkBackGivesTheTerminalWhatCameMeanwhile)
{
    auto lease = link->acquire(QStringLiteral("Test"));
    ASSERT_TRUE(lease);
    ASSERT_TRUE(port->readsDirectly());
    // Nobody waits: the bytes stay with the driver until somebody looks.
    ASSERT_TRUE(pty.write(QByteArrayLiteral("frame")));
    std::this_thread::sleep_for(50ms);
    lease.reset();

    EXPECT_FALSE(port->readsDirectly());
    EXPECT_TRUE(recorder->waitFor([&] { return port->bytesWaiting() == 5; }, kArrives));
    EXPECT_GE(recorder->dataSignals(), 1);
    EXPECT_EQ(port->takeWaiting(10), QByteArrayLiteral("frame"));

    // The I/O thread reads again: a new byte is announced without any wait.
    const quint64 direct = port->directReads();
    const int signalsBefore = recorder->dataSignals();
    ASSERT_TRUE(pty.write(QByteArrayLiteral("x")));
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() > signalsBefore; }, kArrives));
    EXPECT_EQ(port->directReads(), direct);
}

TEST_F(DirectReads, AClearDropsWhatTheDriverHeldAndTheCommandFollows)
{
    const auto lease = link->acquire(QStringLiteral("Test"));
    ASSERT_TRUE(lease);
    ASSERT_TRUE(pty.write(QByteArrayLiteral("> stale\r\n")));
    std::this_thread::sleep_for(50ms);  // in the driver, read by nobody

    port->clearAndSendLine(QByteArrayLiteral("g3B"));
    EXPECT_EQ(pty.read(4, kArrives), QByteArrayLiteral("g3B\r"));
    ASSERT_TRUE(pty.write(QByteArrayLiteral("> 42\r\n")));
    EXPECT_EQ(port->takePortLines(1, Deadline::after(kArrives)), QByteArrayLiteral("> 42\r\n"));

    ASSERT_TRUE(pty.write(QByteArrayLiteral("> stale\r\n")));
    std::this_thread::sleep_for(50ms);
    port->clearReceive();
    EXPECT_EQ(port->bytesWaiting(), 0);
    EXPECT_FALSE(port->waitPortByte(Deadline::after(50ms)));
}

TEST_F(DirectReads, WritesLeaveInTheOrderTheyWereMade)
{
    // More than the line takes at once (a pty holds about 22 KB): the rest of
    // the first write waits in the I/O thread, and the command after it must
    // not pass it, even though the unit makes room as fast as it can.
    QByteArray block;
    for (int i = 0; i < 40000; ++i)
        block.append(char('a' + i % 26));
    const QByteArray expected = block + "v\r" + "end";
    const auto lease = link->acquire(QStringLiteral("Test"));
    ASSERT_TRUE(lease);
    for (int round = 0; round < 8; ++round) {  // the race is lost in some rounds only
        auto unit = std::async(std::launch::async, [&] { return pty.read(int(expected.size()), 10s); });
        port->sendBytes(block);
        port->clearAndSendLine(QByteArrayLiteral("v"));
        port->sendBytes(QByteArrayLiteral("end"));
        ASSERT_EQ(unit.get(), expected) << "round " << round;
    }
}

TEST_F(DirectReads, TheReceiveTapSeesWhatTheProcedureRead)
{
    std::mutex tapped;
    QByteArray seen;
    port->setReceiveTap([&](const QByteArray& bytes, std::chrono::steady_clock::time_point) {
        std::lock_guard lock(tapped);
        seen += bytes;
    });
    const auto lease = link->acquire(QStringLiteral("Test"));
    ASSERT_TRUE(lease);
    const quint64 before = port->directReads();
    ASSERT_TRUE(pty.write(QByteArrayLiteral("> 1\r\n")));
    EXPECT_EQ(port->takePortLines(1, Deadline::after(kArrives)), QByteArrayLiteral("> 1\r\n"));
    EXPECT_GT(port->directReads(), before);
    port->setReceiveTap({});
    std::lock_guard lock(tapped);
    EXPECT_EQ(seen, QByteArrayLiteral("> 1\r\n"));
}

}  // namespace
