// The link port end to end: a SerialPort on the slave side of a raw
// pseudo-terminal, the test playing the device on the master side.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "settings/port_map.h"
#include "link/serial_port.h"
#include "tests/link/link_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/other_process.h"
#include "tests/support/pty_pair.h"

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

// Long enough for "it arrives" on a loaded machine.
constexpr auto kArrives = 5s;

class LinkPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(pty.ok()) << "a pseudo-terminal is needed: " << pty.error().toStdString();
        port = std::make_unique<SerialPort>();
        recorder = std::make_unique<LinkRecorder>(*port);
    }

    void TearDown() override
    {
        port.reset();  // before the recorder it reports to
        recorder.reset();
    }

    void openPort(bool lssBaud = false)
    {
        ASSERT_TRUE(port->openDevice(pty.slavePath(), QStringLiteral("COM3"), lssBaud))
            << recorder->alerts().join(QLatin1Char('\n')).toStdString();
    }

    // Waits until `count` bytes are waiting on the port. Looks every few
    // milliseconds: the port signals an arrival only once per drain, so its
    // signals cannot pace this wait.
    bool waitForWaiting(int count)
    {
        const auto until = SteadyClock::now() + kArrives;
        while (port->bytesWaiting() < count) {
            if (SteadyClock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    speed_t lineSpeed() const
    {
        termios settings {};
        EXPECT_EQ(::tcgetattr(pty.slaveFd(), &settings), 0);
        return ::cfgetospeed(&settings);
    }

    PtyPair pty;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<LinkRecorder> recorder;
};

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

}  // namespace

// --- what goes on the wire ---------------------------------------------------------

TEST_F(LinkPort, SendLineSendsTextAndCarriageReturnOnly)
{
    openPort();
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("\x76\x0D", 2));
    EXPECT_EQ(pty.readUntilQuiet(150ms), QByteArray()) << "no line feed or other byte follows";
}

TEST_F(LinkPort, PutByteAndSendBytesPassEveryByteValueUnchanged)
{
    openPort();
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    for (char c : all.left(128))
        port->putByte(uint8_t(c));
    port->sendBytes(all.mid(128));
    EXPECT_EQ(pty.read(256, kArrives), all);
}

TEST_F(LinkPort, WritesFromTwoThreadsKeepTheirOrderAndLinesStayWhole)
{
    openPort();
    constexpr int kBytes = 400;
    constexpr int kLines = 100;
    // Thread A sends 0x00..0x7F counting up, thread B the same with the top
    // bit set; both also send whole lines.
    auto sender = [&](uint8_t mark, const QByteArray& line) {
        for (int i = 0; i < kBytes; ++i) {
            port->putByte(uint8_t(mark | (i % 0x80)));
            if (i % (kBytes / kLines) == 0)
                port->sendLine(line);
        }
    };
    std::thread a(sender, 0x00, QByteArray("aaaaaaaa"));
    std::thread b(sender, 0x80, QByteArray("bbbbbbbb"));
    a.join();
    b.join();

    const int total = 2 * (kBytes + kLines * 9);
    const QByteArray wire = pty.read(total, kArrives);
    ASSERT_EQ(wire.size(), total);

    // Take the lines out first: each must be whole.
    QByteArray rest;
    int lines = 0;
    for (int i = 0; i < wire.size(); ++i) {
        const char c = wire[i];
        if ((c == 'a' || c == 'b') && wire.mid(i, 9) == QByteArray(8, c) + '\r') {
            ++lines;
            i += 8;
        } else {
            rest.append(c);
        }
    }
    EXPECT_EQ(lines, 2 * kLines);
    int nextA = 0;
    int nextB = 0;
    for (char c : rest) {
        const uint8_t v = uint8_t(c);
        int& next = (v & 0x80) ? nextB : nextA;
        ASSERT_EQ(v & 0x7F, next % 0x80) << "bytes of one thread out of order";
        ++next;
    }
    EXPECT_EQ(nextA, kBytes);
    EXPECT_EQ(nextB, kBytes);
}

TEST_F(LinkPort, BytesWrittenJustBeforeCloseAreNotLost)
{
    openPort();
    QByteArray block(2000, 'x');
    port->sendBytes(block);
    port->sendLine("last");
    port->closeLinkPort();
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(pty.read(block.size() + 5, kArrives), block + "last\r");
}

TEST_F(LinkPort, ASenderFasterThanTheLineIsBoundedAndReportedOnce)
{
    // The device reads nothing for a while: what cannot go out piles up in
    // the port only up to a limit; the rest is dropped and reported once.
    openPort();
    const QByteArray chunk(1024, 'e');
    for (int i = 0; i < 2048; ++i)
        port->sendBytes(chunk);
    ASSERT_TRUE(recorder->waitFor(
        [&] { return recorder->alerts().filter(QStringLiteral("bytes were dropped")).size() == 1; }, kArrives))
        << recorder->alerts().join(QLatin1Char('\n')).toStdString();
    const QByteArray drained = pty.readUntilQuiet(300ms);
    EXPECT_GT(drained.size(), 0);
    EXPECT_LT(drained.size(), 2048 * 1024) << "everything was kept";
    EXPECT_EQ(recorder->alerts().filter(QStringLiteral("bytes were dropped")).size(), 1);
    // Once the line has caught up, what is sent goes out again.
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
}

TEST_F(LinkPort, SendLineWithoutAnOpenPortAlertsAndSendsNothing)
{
    // Never opened, and opened then closed.
    port->sendLine("v");
    openPort();
    port->closeLinkPort();
    port->sendLine("v");
    port->putByte('x');

    int noPortAlerts = 0;
    for (const auto& s : recorder->statuses())
        if (s.text == QLatin1String("no COM port, or not open")) {
            EXPECT_TRUE(s.alert);
            ++noPortAlerts;
        }
    EXPECT_EQ(noPortAlerts, 2);
    EXPECT_EQ(pty.readUntilQuiet(150ms), QByteArray());
}

// --- receiving and waiting ------------------------------------------------------------

TEST_F(LinkPort, ReceivedBytesArriveInOrder)
{
    openPort();
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    ASSERT_TRUE(pty.write(all + all));
    EXPECT_EQ(port->readChars(256, Deadline::after(kArrives)), all);
    ASSERT_TRUE(waitForWaiting(256));
    EXPECT_EQ(port->bytesWaiting(), 256);
    QByteArray second;
    while (port->bytesWaiting() > 0)
        second.append(char(port->getByte()));
    EXPECT_EQ(second, all);
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() >= 1; }, kArrives));
    EXPECT_EQ(port->getByte(), 0) << "an empty queue reads as 0";
}

TEST_F(LinkPort, BytesKeepTheirOrderWhileDeliveryMovesBetweenBatchesWaitsAndProcedures)
{
    // While nobody waits the port lets bytes gather in the driver; a waiting
    // reader and a procedure owning the link get them as they come. Every
    // change of delivery must keep each byte once and in order.
    openPort();
    QByteArray sent;
    for (int i = 0; i < 6000; ++i)
        sent.append(char((i * 31 + 7) & 0xFF));
    std::atomic<bool> writing{true};
    std::thread device([&] {
        // The device's pace: 45 bytes about every 5 ms.
        for (int i = 0; i < sent.size(); i += 45) {
            pty.write(sent.mid(i, 45));
            std::this_thread::sleep_for(5ms);
        }
        writing = false;
    });
    QByteArray received;
    // Takes what arrives as the terminal does, woken by the arrival signal
    // and never waiting on the port (a waiting reader ends the batching),
    // until `span` has passed or everything came.
    auto takeFor = [&](std::chrono::milliseconds span) {
        const auto until = SteadyClock::now() + span;
        while (SteadyClock::now() < until) {
            const int seen = recorder->dataSignals();
            received += port->takeWaiting(4096);
            if (received.size() >= sent.size())
                break;
            recorder->waitFor([&] { return recorder->dataSignals() > seen; },
                              std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()));
        }
    };
    takeFor(100ms);                                            // gathered in batches
    received += port->readChars(40, Deadline::after(kArrives));  // a reader waits
    takeFor(60ms);
    port->rxSuspended.store(1);                                // a procedure owns the link
    port->deliverPromptly();
    for (int i = 0; i < 200; ++i)
        if (const auto byte = port->waitPortByte(Deadline::after(kArrives)))
            received.append(char(*byte));
    port->rxSuspended.store(0);                                // and hands it back
    port->resumeArrivals();
    takeFor(100ms);
    device.join();
    takeFor(kArrives);
    EXPECT_FALSE(writing.load());
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_EQ(received, sent);
}

TEST_F(LinkPort, AFewBytesAfterABatchAreNotLeftInTheDriver)
{
    // The last bytes of a burst, with nothing after them, still arrive; so
    // does what a cleared queue receives next.
    openPort();
    ASSERT_TRUE(pty.write(QByteArray(300, 'x')));
    ASSERT_TRUE(waitForWaiting(300));
    ASSERT_TRUE(pty.write("abc"));
    ASSERT_TRUE(waitForWaiting(303));
    EXPECT_EQ(port->takeWaiting(303).right(3), QByteArray("abc"));
    ASSERT_TRUE(pty.write(QByteArray(50, 'y')));
    ASSERT_TRUE(waitForWaiting(1));
    port->clearReceive();
    ASSERT_TRUE(pty.write("tail"));
    ASSERT_TRUE(waitForWaiting(4));
    EXPECT_EQ(port->takeWaiting(100), QByteArray("tail"));
}

TEST_F(LinkPort, ArrivalSignalComesOncePerDrain)
{
    // A line that delivers byte by byte must not wake the reader for every
    // byte: one signal, then none until the queue has been emptied.
    openPort();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pty.write(QByteArray(1, char('a' + i))));
        ASSERT_TRUE(waitForWaiting(i + 1));
    }
    EXPECT_EQ(recorder->dataSignals(), 1);
    EXPECT_EQ(port->readChars(7, Deadline::after(kArrives)), QByteArray("abcdefg"));
    ASSERT_TRUE(pty.write("i"));
    ASSERT_TRUE(waitForWaiting(2));
    EXPECT_EQ(recorder->dataSignals(), 1) << "the queue was never empty";
    EXPECT_EQ(port->readChars(2, Deadline::after(kArrives)), QByteArray("hi"));
    ASSERT_TRUE(pty.write("j"));
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() == 2; }, kArrives))
        << "an emptied queue signals the next arrival";
    port->clearReceive();
    ASSERT_TRUE(pty.write("k"));
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() == 3; }, kArrives))
        << "a cleared queue signals the next arrival";
}

TEST_F(LinkPort, WaitByteGivesUpNoEarlierThanItsDeadline)
{
    openPort();
    for (const auto wait : {50ms, 300ms}) {
        const auto start = SteadyClock::now();
        EXPECT_FALSE(port->waitByte(Deadline::after(wait)).has_value());
        EXPECT_GE(msSince(start), double(wait.count()));
        EXPECT_FALSE(port->waitForData(Deadline::after(wait)));
    }
}

TEST_F(LinkPort, BlockedWaitWakesAtOnceOnDataOrAbort)
{
    openPort();
    // A wait with a 10 s deadline ends far sooner when its reason comes.
    const struct {
        const char* what;
        std::function<void()> wake;
        std::optional<uint8_t> expected;
    } cases[] = {
        {"a byte arrives", [&] { pty.write("Z"); }, uint8_t('Z')},
        {"abort requested", [&] { port->requestAbort(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        port->clearAbort();
        std::promise<void> started;
        auto waiter = std::async(std::launch::async, [&] {
            started.set_value();
            const auto start = SteadyClock::now();
            auto byte = port->waitByte(Deadline::after(10s));
            return std::make_pair(byte, msSince(start));
        });
        started.get_future().wait();
        std::this_thread::sleep_for(50ms);  // let it block
        const auto woken = SteadyClock::now();
        c.wake();
        const auto [byte, waited] = waiter.get();
        EXPECT_EQ(byte, c.expected) << c.what;
        EXPECT_LT(msSince(woken), 2000.0) << c.what << ": the wait did not wake at once";
        (void)waited;
    }
}

TEST_F(LinkPort, AbortRequestStaysUntilCleared)
{
    openPort();
    port->requestAbort();
    EXPECT_TRUE(port->abortRequested());
    const auto start = SteadyClock::now();
    EXPECT_FALSE(port->waitByte().has_value()) << "a wait without deadline returns under abort";
    EXPECT_FALSE(port->waitForData(Deadline::after(10s)));
    EXPECT_EQ(port->readChars(3), QByteArray());
    EXPECT_LT(msSince(start), 2000.0);

    port->clearAbort();
    EXPECT_FALSE(port->abortRequested());
    pty.write("k");
    EXPECT_EQ(port->waitByte(Deadline::after(kArrives)), uint8_t('k'));
}

TEST_F(LinkPort, ReadCharsStaysBlockedUntilAllBytesOrAbort)
{
    openPort();
    const struct {
        const char* what;
        bool abort;
        QByteArray expected;
    } cases[] = {
        {"the rest arrives", false, "ABCD"},
        {"abort requested", true, "AB"},
    };
    for (const auto& c : cases) {
        port->clearAbort();
        auto reader = std::async(std::launch::async, [&] { return port->readChars(4); });
        pty.write("AB");
        EXPECT_EQ(reader.wait_for(300ms), std::future_status::timeout) << c.what << ": returned early";
        if (c.abort)
            port->requestAbort();
        else
            pty.write("CD");
        ASSERT_EQ(reader.wait_for(kArrives), std::future_status::ready) << c.what;
        EXPECT_EQ(reader.get(), c.expected) << c.what;
    }
}

TEST_F(LinkPort, ReadCharsReturnsWhatCameByItsDeadline)
{
    openPort();
    pty.write("12");
    const auto start = SteadyClock::now();
    EXPECT_EQ(port->readChars(4, Deadline::after(300ms)), QByteArray("12"));
    EXPECT_GE(msSince(start), 300.0);
}

TEST_F(LinkPort, ClearReceiveDropsWaitingBytesButNotTheAnswerToTheNextCommand)
{
    openPort();
    pty.write("junk");
    ASSERT_TRUE(waitForWaiting(4));
    port->clearReceive();
    EXPECT_EQ(port->bytesWaiting(), 0);

    // The usual exchange: clear, send, the device answers at once.
    for (int round = 0; round < 20; ++round) {
        pty.write("stale");
        ASSERT_TRUE(waitForWaiting(5));
        port->clearReceive();
        port->sendLine("v");
        ASSERT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
        pty.write("> 3C12\r\n");
        EXPECT_EQ(port->readChars(8, Deadline::after(kArrives)), QByteArray("> 3C12\r\n")) << "round " << round;
    }
}

TEST_F(LinkPort, ClearAndSendLineNeverLetsAStaleBytePassForTheReply)
{
    // The exchange's own form: the clear is not waited for, so the stale
    // bytes may still be in the driver, or on their way into the queue, when
    // the call returns. None of them may be read, and the reply is kept.
    openPort();
    for (int round = 0; round < 40; ++round) {
        pty.write("stale\r\n");
        if (round % 2 == 0) {
            ASSERT_TRUE(waitForWaiting(7));
        }
        port->clearAndSendLine("v");
        ASSERT_EQ(pty.read(2, kArrives), QByteArray("v\r")) << "round " << round;
        pty.write("v\r\n> 3C12\r\n");
        EXPECT_EQ(port->takePortLines(2, Deadline::after(kArrives)), QByteArray("v\r\n> 3C12\r\n"))
            << "round " << round;
    }
}

TEST_F(LinkPort, TakePortLinesWaitsForItsLineFeedsAndTakesNoMore)
{
    openPort();
    struct Case {
        const char* what;
        int lineFeeds;
        QByteArray sent;
        std::chrono::milliseconds wait;
        QByteArray taken;
        int left;
    };
    const Case cases[] = {
        {"one line of two", 1, "ab\ncd\n", 5000ms, "ab\n", 3},
        {"two lines, the rest kept", 2, "ab\ncd\nef", 5000ms, "ab\ncd\n", 2},
        {"the deadline gives what came", 2, "ab\ncd", 200ms, "ab\ncd", 0},
    };
    for (const Case& c : cases) {
        port->clearReceive();
        pty.write(c.sent);
        ASSERT_TRUE(waitForWaiting(int(c.sent.size()))) << c.what;
        EXPECT_EQ(port->takePortLines(c.lineFeeds, Deadline::after(c.wait)), c.taken) << c.what;
        EXPECT_EQ(port->bytesWaiting(), c.left) << c.what;
    }

    // A line that trickles in byte by byte is taken when its line feed comes.
    port->clearReceive();
    std::thread device([this] {
        for (const char b : QByteArray("> 3C12\r\n")) {
            pty.write(QByteArray(1, b));
            std::this_thread::sleep_for(3ms);
        }
    });
    EXPECT_EQ(port->takePortLines(1, Deadline::after(kArrives)), QByteArray("> 3C12\r\n"));
    device.join();

    // A deadline that has passed takes nothing, even with bytes waiting;
    // so does an abort.
    pty.write("x\n");
    ASSERT_TRUE(waitForWaiting(2));
    EXPECT_EQ(port->takePortLines(1, Deadline::after(0ms)), QByteArray());
    port->requestAbort();
    const auto start = SteadyClock::now();
    EXPECT_EQ(port->takePortLines(3, Deadline::never()), QByteArray());
    EXPECT_LT(msSince(start), 2000.0);
    port->clearAbort();
    EXPECT_EQ(port->takePortLines(1, Deadline::after(kArrives)), QByteArray("x\n"));
}

// --- speed -------------------------------------------------------------------------

TEST_F(LinkPort, SpeedIs19200Or1200ForTheLssPortAndChangesWhileOpen)
{
    const struct {
        bool lssAtOpen;
        speed_t atOpen;
        bool toggled;
        speed_t afterToggle;
    } cases[] = {
        {false, B19200, true, B1200},
        {true, B1200, false, B19200},
    };
    for (const auto& c : cases) {
        openPort(c.lssAtOpen);
        EXPECT_EQ(lineSpeed(), c.atOpen);
        port->applyLinkBaud(c.toggled);
        EXPECT_EQ(lineSpeed(), c.afterToggle);
        // The port still works at the new speed.
        port->sendLine("s");
        EXPECT_EQ(pty.read(2, kArrives), QByteArray("s\r"));
        port->closeLinkPort();
    }
}

// --- loopback ----------------------------------------------------------------------------

TEST_F(LinkPort, LoopbackRingHolds63BytesAndReportsFullAndEmptyOncePerEpisode)
{
    openPort();
    port->setLoopback(true);
    EXPECT_TRUE(port->loopback());
    for (int i = 0; i < 63; ++i)
        port->putByte(uint8_t(i + 1));
    EXPECT_EQ(port->bytesWaiting(), 63);
    EXPECT_TRUE(recorder->notices().isEmpty());
    EXPECT_GE(recorder->dataSignals(), 1) << "puts wake the renderer";

    for (int i = 0; i < 10; ++i)
        port->putByte(0xEE);  // dropped
    EXPECT_EQ(recorder->notices(), QStringList{"No buffer space for Tx characters"});
    EXPECT_EQ(port->bytesWaiting(), 63);

    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(port->getByte(), uint8_t(i + 1)) << "byte " << i;
    EXPECT_EQ(port->bytesWaiting(), 0);
    EXPECT_EQ(port->getByte(), 0);
    EXPECT_EQ(port->getByte(), 0);
    EXPECT_EQ(recorder->notices(),
              (QStringList{"No buffer space for Tx characters", "No buffered characters"}));

    // A new episode is reported again.
    for (int i = 0; i < 64; ++i)
        port->putByte(0x55);
    EXPECT_EQ(port->getByte(), 0x55);
    EXPECT_EQ(recorder->notices().count("No buffer space for Tx characters"), 2);

    // Nothing of this went on the wire.
    EXPECT_EQ(pty.readUntilQuiet(150ms), QByteArray());
}

TEST_F(LinkPort, LoopbackLeavesSendLineAndClearReceiveOnTheRealPort)
{
    openPort();
    pty.write("real");
    ASSERT_TRUE(waitForWaiting(4));
    port->setLoopback(true);
    EXPECT_EQ(port->bytesWaiting(), 0) << "the ring is what is read now";
    port->putByte('r');
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
    port->clearReceive();  // the real port's queue, not the ring
    EXPECT_EQ(port->bytesWaiting(), 1);

    port->setLoopback(false);
    EXPECT_EQ(port->bytesWaiting(), 0);
    port->setLoopback(true);
    EXPECT_EQ(port->getByte(), uint8_t('r')) << "the ring keeps its content while switched off";
}

TEST_F(LinkPort, LoopbackPutsSignalWhileTheRealPortKeepsReceiving)
{
    // A controller streaming on the open port while loopback is on: its
    // bytes are not what the reader takes now, so they must not use up the
    // arrival signal the ring's bytes need.
    openPort();
    port->setLoopback(true);
    ASSERT_TRUE(pty.write("stream"));
    // Time for the port to take them off the line (the ring is what is read
    // now, so nothing shows when), then one round through its I/O thread.
    std::this_thread::sleep_for(200ms);
    port->applyLinkBaud(false);
    const int before = recorder->dataSignals();
    port->putByte(0x5A);
    EXPECT_TRUE(recorder->waitFor([&] { return recorder->dataSignals() > before; }, kArrives))
        << "the ring's first byte wakes the renderer";
    EXPECT_EQ(port->getByte(), 0x5A);
}

TEST_F(LinkPort, LoopbackWaitWakesOnAPutFromAnotherThread)
{
    port->setLoopback(true);  // no port needed
    auto waiter = std::async(std::launch::async, [&] { return port->waitByte(Deadline::after(10s)); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    port->putByte(0xA5);
    ASSERT_EQ(waiter.wait_for(kArrives), std::future_status::ready);
    EXPECT_EQ(waiter.get(), uint8_t(0xA5));
}

// --- unplugging ---------------------------------------------------------------------------

TEST_F(LinkPort, UnplugAndHangUpCloseThePortAndReportOnceSayingWhich)
{
    const struct {
        const char* what;
        bool unplug;  // else the line hangs up while the device stays
        const char* says;
        const char* doesNotSay;
    } cases[] = {
        // The device goes away and its file with it.
        {"unplugged", true, "was unplugged", "stopped answering"},
        // The device file stays, the line to it is dead.
        {"hung up", false, "stopped answering", "unplugged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair line;
        ASSERT_TRUE(line.ok()) << line.error().toStdString();
        auto lost = std::make_unique<SerialPort>();
        LinkRecorder lostRecorder(*lost);
        ASSERT_TRUE(lost->openDevice(line.slavePath(), "COM3", false));
        // The deadline only keeps a failing test from hanging.
        auto waiter = std::async(std::launch::async, [&] { return lost->waitByte(Deadline::after(30s)); });
        EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);

        if (c.unplug) {
            line.closeMaster();
        } else if (::ioctl(line.slaveFd(), TIOCVHANGUP) != 0) {
            lost.reset();
            GTEST_SKIP() << "hanging up a line needs CAP_SYS_ADMIN: " << std::strerror(errno);
        }
        ASSERT_TRUE(lostRecorder.waitFor([&] { return !lostRecorder.lostMessages().isEmpty(); }, kArrives))
            << "no report of the lost device";
        EXPECT_FALSE(lost->isOpen());
        ASSERT_EQ(waiter.wait_for(kArrives), std::future_status::ready) << "a wait on the lost port must end";
        EXPECT_FALSE(waiter.get().has_value());

        // Give a spinning error handler time to show itself.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(lostRecorder.lostMessages().size(), 1);
        EXPECT_LE(lost->portErrorReports(), 5u);
        const QString message = lostRecorder.lostMessages().value(0);
        EXPECT_TRUE(message.contains(line.slavePath())) << message.toStdString();
        EXPECT_TRUE(message.contains("COM3")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        EXPECT_FALSE(message.contains(c.doesNotSay)) << message.toStdString();
        EXPECT_TRUE(lostRecorder.alerts().contains(message));
        EXPECT_EQ(lost->linkPortName(), "COM3");
        ASSERT_FALSE(lostRecorder.linkChanges().empty());
        EXPECT_EQ(lostRecorder.linkChanges().back(), std::make_pair(QString("COM3"), false));

        lost->sendLine("v");
        EXPECT_TRUE(lostRecorder.alerts().contains("no COM port, or not open"));
        lost.reset();  // before its recorder
    }
}

// --- other programs on the line ---------------------------------------------------------

TEST_F(LinkPort, AnotherReaderOfTheDeviceIsNamedAndItsReadsLeaveThePortOpen)
{
    // Another program reading the line takes some of the unit's replies;
    // Sondeck then finds nothing to read where it was told there was
    // something. That is no unplug.
    const struct {
        const char* what;
        DeviceReader::Waits waits;
        bool before;  // it opened the device before Sondeck did
    } cases[] = {
        {"waits in read, there before", DeviceReader::Waits::InRead, true},
        {"waits in poll, there before", DeviceReader::Waits::InPoll, true},
        // Only root gets past the exclusive mode of the open port.
        {"waits in read, comes later", DeviceReader::Waits::InRead, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before && ::geteuid() != 0)
            continue;
        std::unique_ptr<DeviceReader> reader;
        const auto startReader = [&] {
            reader = std::make_unique<DeviceReader>(pty.slavePath(), "pty-reader", c.waits);
            return reader->ok();
        };
        if (c.before) {
            ASSERT_TRUE(startReader()) << reader->error().toStdString();
        }
        const auto lostBefore = recorder->lostMessages().size();
        openPort();
        if (!c.before) {
            ASSERT_TRUE(startReader()) << reader->error().toStdString();
        }

        // Sondeck names the other reader when it first finds the line empty
        // after being told of bytes: a race between the two readers, so the
        // unit keeps answering until that has happened (on a loaded machine
        // it may take more than a few lines).
        const QString named = QStringLiteral("COM3 (%1) is also open in process %2 (pty-reader): replies may go there")
                                  .arg(pty.slavePath())
                                  .arg(reader->pid());
        const auto giveUp = SteadyClock::now() + kArrives;
        int lines = 0;
        while ((lines < 100 || !recorder->alerts().contains(named)) && SteadyClock::now() < giveUp) {
            ASSERT_TRUE(pty.write("> 3C12\r\n"));
            ++lines;
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_FALSE(reader->taken(300ms).isEmpty()) << "the other reader took nothing: the line was not shared";
        EXPECT_TRUE(recorder->waitFor([&] { return recorder->alerts().contains(named); }, 1s))
            << recorder->alerts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(port->isOpen());
        EXPECT_EQ(recorder->lostMessages().size(), lostBefore) << recorder->lostMessages().join(QLatin1Char('\n')).toStdString();

        // The other program ends: the replies come to Sondeck again, without
        // anything done to the port (a clear would read it and so wake it).
        reader.reset();
        port->takeWaiting(1 << 20);
        ASSERT_TRUE(pty.write("> 0000\r\n"));
        EXPECT_EQ(port->readChars(8, Deadline::after(kArrives)), QByteArray("> 0000\r\n"));
        EXPECT_EQ(recorder->alerts().count(named), 1) << "named once per opening";
        port->closeLinkPort();
    }
}

TEST_F(LinkPort, AVirtualUnitInItsOwnProcessIsNotNamedAsAnotherReader)
{
    // The unit holds the line's slave side open itself (so that its master
    // never sees a hang-up), but it plays the device: it takes no replies.
    ChildProcess unit(SONDECK_SIM_TOOL, {"controller"});
    ASSERT_TRUE(unit.started());
    const QString path = QString::fromStdString(unit.firstLine(kArrives));
    ASSERT_TRUE(path.startsWith("/dev/")) << path.toStdString();
    bool holdsSlave = false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(unit.pid()));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        holdsSlave = holdsSlave || fd.symLinkTarget() == path;
    ASSERT_TRUE(holdsSlave) << "the unit no longer holds its slave side: this test shows nothing";

    ASSERT_TRUE(port->openDevice(path, "COM3", false));
    EXPECT_TRUE(recorder->alerts().isEmpty()) << recorder->alerts().join(QLatin1Char('\n')).toStdString();
    port->sendLine("v");
    EXPECT_TRUE(port->readChars(4, Deadline::after(kArrives)).startsWith("v")) << "the unit echoes";
}

TEST_F(LinkPort, TheOpenPortIsExclusiveSoAnOrdinaryUserCannotOpenItToo)
{
    // Root is let past the exclusive mode (as the tests may run), so a
    // child process opens the device as an ordinary user.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666), 0) << std::strerror(errno);
    ASSERT_EQ(openAsOrdinaryUser(pty.slavePath()), 0) << "a free line opens";
    int exclusive = -1;
    openPort();
    ASSERT_EQ(::ioctl(pty.slaveFd(), TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(openAsOrdinaryUser(pty.slavePath()), EBUSY);

    port->closeLinkPort();
    ASSERT_EQ(::ioctl(pty.slaveFd(), TIOCGEXCL, &exclusive), 0) << std::strerror(errno);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(openAsOrdinaryUser(pty.slavePath()), 0) << "a closed port leaves the line free";
}

// --- opening ------------------------------------------------------------------------------

TEST_F(LinkPort, OpenReportsAndKeepsTheName)
{
    openPort();
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->linkPortName(), "COM3");
    EXPECT_EQ(port->linkPortIndex(), 2);
    EXPECT_EQ(port->linkDevicePath(), pty.slavePath());
    const auto statuses = recorder->statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front().text, "Opening COM3");
    EXPECT_FALSE(statuses.front().alert);
    EXPECT_EQ(statuses.back().text, "COM3 open") << "no \"Opening\" left once the port is open";
    EXPECT_TRUE(recorder->alerts().isEmpty());
    EXPECT_EQ(recorder->linkChanges().back(), std::make_pair(QString("COM3"), true));

    // Reopening the same device works and bytes flow again.
    openPort();
    port->sendLine("x");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("x\r"));
}

TEST_F(LinkPort, OpeningAMissingDeviceAlertsNamingIt)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyUSB9");
    EXPECT_FALSE(port->openDevice(missing, "COM9", false));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->linkPortName(), "COM9") << "the chosen name is kept";
    EXPECT_EQ(port->linkPortIndex(), 8);
    const QStringList alerts = recorder->alerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(missing)) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains("COM9")) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains("no such device")) << alerts[0].toStdString();
}

TEST_F(LinkPort, OpeningADeviceHeldByAnotherPortSaysBusy)
{
    openPort();
    auto other = std::make_unique<SerialPort>();
    LinkRecorder otherRecorder(*other);
    EXPECT_FALSE(other->openDevice(pty.slavePath(), "COM4", false));
    const QStringList alerts = otherRecorder.alerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("busy")) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains(pty.slavePath())) << alerts[0].toStdString();
    other.reset();
    // The first port is unharmed.
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
}

TEST_F(LinkPort, ALinkAndTheDeviceItNamesShareOneLock)
{
    // Two names of one device: whichever opens first holds the device, and
    // the second is refused as busy under the name it was given.
    QTemporaryDir dir;
    const QString link = dir.filePath("wideband");
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    const struct {
        QString first;
        QString second;
    } cases[] = {
        {link, pty.slavePath()},
        {pty.slavePath(), link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString() + " first");
        ASSERT_TRUE(port->openDevice(c.first, "COM3", false));
        EXPECT_EQ(port->linkDevicePath(), c.first) << "the path as mapped, not the one behind it";
        auto other = std::make_unique<SerialPort>();
        LinkRecorder otherRecorder(*other);
        EXPECT_FALSE(other->openDevice(c.second, "COM4", false));
        EXPECT_FALSE(other->isOpen());
        const QStringList alerts = otherRecorder.alerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("COM4 (%1) is busy").arg(c.second))) << alerts[0].toStdString();
        other.reset();
        // The first port is unharmed.
        port->sendLine("v");
        EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
        port->closeLinkPort();
    }
}

TEST_F(LinkPort, OpenLinkPortGoesThroughThePortMap)
{
    PortMap map;
    map.set("COM5", pty.slavePath());
    EXPECT_TRUE(port->openLinkPort("COM5", map, false));
    EXPECT_EQ(port->linkPortIndex(), 4);
    EXPECT_EQ(port->linkDevicePath(), pty.slavePath());
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));

    // A name without a device: the old port is closed and the alert says
    // where to map it.
    EXPECT_FALSE(port->openLinkPort("COM7", map, false));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->linkPortIndex(), 6);
    ASSERT_FALSE(recorder->alerts().isEmpty());
    EXPECT_TRUE(recorder->alerts().back().contains("COM7"));
    EXPECT_TRUE(recorder->alerts().back().contains("\"Ports\""));

    // No name at all: nothing open, index -1, the first send alerts.
    const int alertsBefore = int(recorder->alerts().size());
    EXPECT_FALSE(port->openLinkPort(QString(), map, false));
    EXPECT_EQ(port->linkPortIndex(), -1);
    EXPECT_EQ(recorder->alerts().size(), alertsBefore);
    port->sendLine("v");
    EXPECT_EQ(recorder->alerts().back(), "no COM port, or not open");
}

// --- the port list -------------------------------------------------------------------------

TEST_F(LinkPort, EnumerateListsMappedDevicesThatExistUnderTheirComNames)
{
    QTemporaryDir dir;
    PortMap map;
    map.set("COM5", pty.slavePath());
    map.set("COM3", dir.filePath("gone"));
    const PortMap before = map;

    const QList<PortEntry> list = port->enumeratePorts(map, 32);
    auto find = [&](const QString& name) {
        for (const PortEntry& e : list)
            if (e.name == name)
                return e;
        return PortEntry{};
    };
    EXPECT_EQ(find("COM5").path, pty.slavePath());
    EXPECT_EQ(find("COM5").description, "pseudo-terminal");
    EXPECT_TRUE(find("COM3").name.isEmpty()) << "a mapped device that does not exist is not listed";
    // Names given before stay as they were; devices the system reports all
    // have a name now.
    for (auto it = before.entries().cbegin(); it != before.entries().cend(); ++it)
        EXPECT_EQ(map.entries().value(it.key()), it.value());
    for (const PortEntry& e : list) {
        EXPECT_EQ(map.pathFor(e.name), e.path);
        EXPECT_TRUE(QFile::exists(e.path));
    }
    ASSERT_FALSE(recorder->statuses().empty());
    EXPECT_EQ(recorder->statuses().back().text, QString("COM port count = %1").arg(list.size()));

    // Only indices up to the highest probe index are listed.
    for (const PortEntry& e : port->enumeratePorts(map, 3))
        EXPECT_LE(comIndexFromName(e.name), 3);
    bool com5 = false;
    for (const PortEntry& e : port->enumeratePorts(map, 4))
        com5 = com5 || e.name == "COM5";
    EXPECT_TRUE(com5);
}

TEST_F(LinkPort, AMappedLinkToADeviceIsListedAndOpensUnderItsOwnPath)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("wideband");
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    PortMap map;
    map.set("COM6", link);
    bool listed = false;
    for (const PortEntry& e : port->enumeratePorts(map, 32))
        listed = listed || (e.name == "COM6" && e.path == link);
    EXPECT_TRUE(listed);
    EXPECT_EQ(map.nameFor(pty.slavePath()), QString()) << "the device behind the link got no second name";
    ASSERT_TRUE(port->openLinkPort("COM6", map, false));
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
}

TEST_F(LinkPort, EnumerateKeepsTheOpenPortOpen)
{
    PortMap map;
    map.set("COM2", pty.slavePath());
    ASSERT_TRUE(port->openLinkPort("COM2", map, false));
    const QList<PortEntry> list = port->enumeratePorts(map, 32);
    bool listed = false;
    for (const PortEntry& e : list)
        listed = listed || (e.name == "COM2" && e.path == pty.slavePath());
    EXPECT_TRUE(listed);
    EXPECT_TRUE(port->isOpen());
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
}

// --- calls made in the I/O thread itself -------------------------------------------------

TEST_F(LinkPort, CallsFromTheIoThreadItselfRunAtOnceInsteadOfWaitingForThemselves)
{
    // A direct connection runs its slot in the I/O thread, which then calls
    // operations that are normally handed over to that thread and waited for.
    // Connected before the port opens: the opening hands the slot over.
    std::promise<int> cleared;
    std::atomic<bool> once{false};
    QObject::connect(port.get(), &SerialPort::dataArrived, port.get(), [&] {
        if (once.exchange(true))
            return;
        port->applyLinkBaud(true);
        port->clearReceive();
        cleared.set_value(port->bytesWaiting());
    }, Qt::DirectConnection);
    openPort();
    pty.write("junk");
    auto result = cleared.get_future();
    ASSERT_EQ(result.wait_for(kArrives), std::future_status::ready) << "the I/O thread waited for itself";
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(lineSpeed(), B1200);
    // The hand-over from other threads still works afterwards.
    port->sendLine("v");
    EXPECT_EQ(pty.read(2, kArrives), QByteArray("v\r"));
}

// --- shutting down ---------------------------------------------------------------------------

TEST_F(LinkPort, DestroyingThePortEndsBlockedWaitsAndDoesNotHang)
{
    openPort();
    // The deadline only keeps a failing test from hanging.
    // The waiter gets the port itself: `port` is reset below while it waits.
    auto waiter = std::async(std::launch::async,
                             [p = port.get()] { return p->waitByte(Deadline::after(30s)); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    port->sendLine("bye");
    const auto start = SteadyClock::now();
    port.reset();
    EXPECT_LT(msSince(start), 10000.0) << "destruction waited for the blocked wait's deadline";
    ASSERT_EQ(waiter.wait_for(kArrives), std::future_status::ready);
    EXPECT_FALSE(waiter.get().has_value());
    EXPECT_EQ(pty.read(4, kArrives), QByteArray("bye\r"));
}
