// The controller command protocol end to end: a ControllerLink on the
// program's SerialPort, the virtual controller or display unit on the other
// end of a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cctype>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "link/unit_kind.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"
#include "tests/support/pty_pair.h"

// Readable QStrings in failure messages, control characters escaped.
inline void PrintTo(const QString& text, std::ostream* os)
{
    // Text below 0x20 comes out as a backslash, "x" and two hex digits, so a reply ending in CR LF
    // prints as \x0d\x0a and a stray line end can be told from a missing one.
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    *os << '"' << shown.toStdString() << '"';
}

using namespace sondeck;
using namespace sondeck::test;
using namespace std::chrono_literals;

namespace {

// Generous bounds: "it arrives" and "it did not wait for its time-out" must
// hold on a loaded machine.
constexpr auto kArrives = 5s;
// An exchange that ends under this bound cannot have waited out its 2000 ms; the 500 ms between
// the two is slack for slow threads.
constexpr double kWellBeforeLongTimeoutMs = 1500.0;  // exchangeLong waits 2000 ms
// Used as a lower bound for exchange(): a time-out that comes much sooner than this means the wait
// was cut short.
constexpr double kShortTimeoutMs = 400.0;

// The duration is held as a double, so fractions of a millisecond survive and the comparisons with
// the bounds are not thrown off by truncation.
double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// What a ControllerLink reports, recorded in whatever thread emits.
class LinkSignals {
public:
    struct Status {
        int field;
        QString text;
    };
    struct Logged {
        QString reply;
        QString text;
        bool timedOut;
    };

    // All four connections are direct, so each lambda runs inside the emit, in the emitting
    // thread. The record is therefore complete when the call on the link returns, without an event
    // loop. The price is that worker threads write here too, hence the mutex around each access.
    explicit LinkSignals(ControllerLink& link)
    {
        QObject::connect(&link, &ControllerLink::status, &context_, [this](int field, const QString& text) {
            std::lock_guard lock(mutex_);
            statuses_.push_back({field, text});
        }, Qt::DirectConnection);
        QObject::connect(&link, &ControllerLink::alert, &context_, [this](const QString& text) {
            std::lock_guard lock(mutex_);
            alerts_ << text;
        }, Qt::DirectConnection);
        QObject::connect(&link, &ControllerLink::warning, &context_, [this](const QString& text) {
            std::lock_guard lock(mutex_);
            warnings_ << text;
        }, Qt::DirectConnection);
        QObject::connect(&link, &ControllerLink::logged, &context_,
                         [this](const QString& reply, const QString& text, bool timedOut) {
                             std::lock_guard lock(mutex_);
                             logged_.push_back({reply, text, timedOut});
                         },
                         Qt::DirectConnection);
    }

    // The texts written to one status field, in order.
    QStringList field(int f) const
    {
        std::lock_guard lock(mutex_);
        QStringList out;
        for (const Status& s : statuses_)
            if (s.field == f)
                out << s.text;
        return out;
    }
    // Returns a copy made under the lock, so the caller can compare it while another thread is
    // still emitting.
    QStringList alerts() const
    {
        std::lock_guard lock(mutex_);
        return alerts_;
    }
    QStringList warnings() const
    {
        std::lock_guard lock(mutex_);
        return warnings_;
    }
    std::vector<Logged> logged() const
    {
        std::lock_guard lock(mutex_);
        return logged_;
    }
    // Called between the rounds of a looping test so that each round's expectations see nothing
    // left from the round before.
    void clear()
    {
        std::lock_guard lock(mutex_);
        statuses_.clear();
        alerts_.clear();
        warnings_.clear();
        logged_.clear();
    }

private:
    // Context object of the connections: they end when it is destroyed, so no lambda holding this
    // recorder's address outlives it.
    QObject context_;
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<Status> statuses_;
    QStringList alerts_;
    QStringList warnings_;
    std::vector<Logged> logged_;
};

// Nothing is on the line until a test calls connect(); SetUp only builds the port, the link and
// their recorders. That leaves a test free to set faults and registers first, or to run with no
// open port at all.
class LinkOnPty : public ::testing::Test {
protected:
    // Each object is built on one made before it: the recorder and the link take the port, the
    // signal recorder takes the link. The order cannot be changed freely.
    void SetUp() override
    {
        ensureCoreApplication();
        port = std::make_unique<SerialPort>();
        portRecorder = std::make_unique<LinkRecorder>(*port);
        link = std::make_unique<ControllerLink>(*port, frames);
        signals_ = std::make_unique<LinkSignals>(*link);
    }

    // Takes things down in dependency order: the signal recorder before the link it listens to,
    // the link before the port it was built on. The port's recorder goes after the port, so it
    // still exists while the port closes. The line is stopped last and is null in a test that
    // never connected.
    void TearDown() override
    {
        signals_.reset();
        link.reset();
        port.reset();
        portRecorder.reset();
        if (line)
            line->stop();
    }

    // Puts `unit` on a line with these faults and opens the link port on it.
    void connect(sim::Unit& unit, sim::LineFaults faults = {})
    {
        sim::TransportOptions options;
        options.faults = faults;
        // A second call in the same test replaces the transport, and its transcript with it, so
        // commands() starts again from empty. The confirmed-read test, which connects once per
        // case, depends on this.
        line = std::make_unique<sim::PtyTransport>(unit, options);
        std::string error;
        // ASSERT_TRUE returns from the enclosing function without a value, which is why connect()
        // has to be void.
        ASSERT_TRUE(line->start(&error)) << error;
        ASSERT_TRUE(port->openDevice(QString::fromStdString(line->slavePath()), QStringLiteral("COM3"), false))
            << portRecorder->alerts().join(QLatin1Char('\n')).toStdString();
    }
    void connectController(sim::LineFaults faults = {}) { connect(controller, faults); }

    // Commands as the unit received them, in order. Needs a connected line, since it goes through
    // the transport.
    std::vector<std::string> commands() const { return line->transcript().commandTexts(); }

    sim::Controller controller;
    // Members are initialised in declaration order, so this is taken immediately before the
    // builder is made. Moving it away from `frames` would shift the bounds that the CONFIG mode
    // test computes from it.
    const SteadyClock::time_point framesMadeAt = SteadyClock::now();  // the frame time's zero
    FrameBuilder frames;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<LinkRecorder> portRecorder;
    std::unique_ptr<ControllerLink> link;
    std::unique_ptr<LinkSignals> signals_;
    std::unique_ptr<sim::PtyTransport> line;
};

using Commands = std::vector<std::string>;

// --- exchange: what is taken as echo and reply ---------------------------------------

struct ExchangeCase {
    const char* name;
    // What the unit itself does wrong; `silent` below is a fault of the line instead.
    sim::ControllerFaults faults;
    // The unit still receives and records the command, but nothing comes back.
    bool silent;
    const char* command;
    // Without its CR LF when a complete reply arrived; after a time-out, whatever had come in,
    // line end included.
    QString reply;
    bool timedOut;
    // Expected raw, with its line end, unlike the reply.
    QString echo;
};

// Makes gtest show the case by name in its messages instead of dumping the bytes of the struct.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class Exchange : public LinkOnPty, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(Exchange, TakesTheReplyLineOrTimesOut)
{
    const ExchangeCase& c = GetParam();
    // Set before the line is opened, so that the first command already meets the fault.
    controller.faults() = c.faults;
    // Hides the fixture's `line` in this function; commands() still reads the member.
    sim::LineFaults line;
    line.silent = c.silent;
    connectController(line);

    const auto start = SteadyClock::now();
    const QString reply = link->exchange(QString::fromLatin1(c.command));
    const double ms = msSince(start);

    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(link->timedOut(), c.timedOut);
    EXPECT_EQ(link->echoLine(), c.echo);
    // Exactly one command on either path: exchange() does not send again after a time-out.
    EXPECT_EQ(commands(), Commands{c.command});
    // A time-out shows in three ways: the wait lasted its full time (15 ms are allowed for timer
    // inaccuracy), one TIMEOUT alert was raised, and field 1 did not get the command. On success
    // field 0 holds the reply and field 1 the command.
    if (c.timedOut) {
        EXPECT_GE(ms, kShortTimeoutMs - 15) << "gave up before its time-out";
        EXPECT_EQ(signals_->alerts(), QStringList{QStringLiteral("TIMEOUT")});
        EXPECT_TRUE(signals_->field(1).isEmpty());
    } else {
        EXPECT_TRUE(signals_->alerts().isEmpty());
        EXPECT_EQ(signals_->field(0), QStringList{c.reply});
        EXPECT_EQ(signals_->field(1), QStringList{QString::fromLatin1(c.command)});
    }
}

// This helper and the two after it give a fault set with one flag raised, so that the table below
// can name the fault in place.
sim::ControllerFaults shortReply()
{
    sim::ControllerFaults f;
    f.shortReply = true;
    return f;
}
sim::ControllerFaults emptyLine()
{
    sim::ControllerFaults f;
    f.emptyLineBeforeReply = true;
    return f;
}
sim::ControllerFaults loneLf()
{
    sim::ControllerFaults f;
    f.loneLfBeforeReply = true;
    return f;
}

// The echo column is the last line ahead of the reply and need not be the command: in
// EmptyLineSkipped the blank line has replaced "v". An "Err" line counts as a complete reply, so
// ErrorReply ends without a time-out.
INSTANTIATE_TEST_SUITE_P(
    Replies, Exchange,
    ::testing::Values(
        ExchangeCase{"Version", {}, false, "v", "> 3C12", false, "v\r\n"},
        // Too short for a reply: waited out, the line comes back as it arrived.
        ExchangeCase{"ShortReply", shortReply(), false, "v", "> 1\r\n", true, "v\r\n"},
        ExchangeCase{"EmptyLineSkipped", emptyLine(), false, "v", "> 3C12", false, "\r\n"},
        // A lone LF counts as a too-short line: the reply line (with that LF
        // before it) becomes the echo and nothing more comes.
        ExchangeCase{"LoneLfMakesReplyTheEcho", loneLf(), false, "v", "", true, "\n> 3C12\r\n"},
        ExchangeCase{"ErrorReply", {}, false, "a0FFF", "Err 3", false, "a0FFF\r\n"},
        ExchangeCase{"Silent", {}, true, "v", "", true, ""}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

// --- exchange against answers no virtual unit gives ------------------------------------

struct ScriptCase {
    const char* name;
    QByteArray answer;  // what the device sends once it has the command
    QString reply;
    bool timedOut;
    QString echo;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Works without the LinkOnPty fixture and without a virtual unit: the test holds the device end of
// the pseudo-terminal itself and can send any bytes, including ones a unit would not.
class ScriptedDevice : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedDevice, RecognisesTheReplyByItsFirstCharactersAndLength)
{
    const ScriptCase& c = GetParam();
    ensureCoreApplication();
    PtyPair device;
    ASSERT_TRUE(device.ok()) << device.error().toStdString();
    // Locals are destroyed in reverse order, so the link goes before the port and the frame
    // builder it was built on, and the port goes before the device end.
    SerialPort port;
    ASSERT_TRUE(port.openDevice(device.slavePath(), QStringLiteral("COM3"), false));
    FrameBuilder frames;
    ControllerLink link(port, frames);
    // exchange() blocks the test's thread until it has a reply or gives up, so the device has to
    // answer from another one.
    auto answer = std::async(std::launch::async, [&] {
        // Two bytes are the whole command, "v" and its CR; no LF is sent. Waiting for them keeps
        // the answer from arriving before the question.
        const QByteArray command = device.read(2, kArrives);
        device.write(c.answer);
        return command;
    });

    const QString reply = link.exchange(QStringLiteral("v"));

    // get() also joins the helper thread, so the device is done writing before the results are
    // compared.
    EXPECT_EQ(answer.get(), QByteArrayLiteral("v\r"));
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(link.timedOut(), c.timedOut);
    EXPECT_EQ(link.echoLine(), c.echo);
}

// 204800 bytes without a line end, more than three times the 65536 that the EndlessLine case
// expects to be kept.
QByteArray babble()
{
    return QByteArray(200 * 1024, 'x');
}

// NoEcho shows that the first line is taken as the echo even when it looks like a reply: "> 3C12"
// lands there and the wait for a second line runs out. NoLineEndAfterReply shows that a CR alone
// does not finish a line; the text is handed back with that CR, marked as timed out.
INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptedDevice,
    ::testing::Values(
        // A line whose second character is neither a blank nor "r" is no reply.
        ScriptCase{"SecondCharacterRejects", "v\r\n>X123\r\n> 3C12\r\n", "> 3C12", false, ">X123\r\n"},
        ScriptCase{"FirstCharacterRejects", "v\r\nhello\r\n> OK\r\n", "> OK", false, "hello\r\n"},
        ScriptCase{"ErrorWord", "v\r\nError 5\r\n", "Error 5", false, "v\r\n"},
        // Only the first reply line is taken; the rest stays for no one.
        ScriptCase{"FirstReplyOnly", "v\r\n> 12AB\r\n> 99\r\n", "> 12AB", false, "v\r\n"},
        // Four characters with the CR are too short; five are enough.
        ScriptCase{"FourCharactersTooShort", "v\r\n> 1A\n", "> 1A\n", true, "v\r\n"},
        ScriptCase{"FiveCharactersEnough", "v\r\n> 1A\r\n", "> 1A", false, "v\r\n"},
        // Every CR LF pair goes; a lone CR stays.
        ScriptCase{"InnerLineEndsRemoved", "v\r\n> 1\r2\r\n", "> 1\r2", false, "v\r\n"},
        ScriptCase{"NoEcho", "> 3C12\r\n", "", true, "> 3C12\r\n"},
        ScriptCase{"NoLineEndAfterReply", "v\r\n> OK\r", "> OK\r", true, "v\r\n"},
        // A line without end keeps only its last bytes in memory.
        ScriptCase{"EndlessLine", "v\r\n" + babble(), QString(64 * 1024, QLatin1Char('x')), true, "v\r\n"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// --- time-outs that end early ------------------------------------------------------

TEST_F(LinkOnPty, AbortFromAnotherThreadEndsTheExchangeAtOnceWithoutAlert)
{
    sim::LineFaults silent;
    silent.silent = true;
    connectController(silent);
    // Waits until the unit has the "v", so that the abort falls into the wait for the reply and
    // not before the command was sent.
    auto aborter = std::async(std::launch::async, [this] {
        if (line->transcript().waitForCommand("v", kArrives))
            port->requestAbort();
    });

    const auto start = SteadyClock::now();
    // The long variant is used because its 2000 ms leave a clear gap to the bound; with the short
    // time-out an early end could hardly be told from a normal one.
    const QString reply = link->exchangeLong(QStringLiteral("v"));
    const double ms = msSince(start);
    // The helper must be finished before the abort is cleared. The other way round, a late
    // requestAbort() would leave the port aborted.
    aborter.get();
    port->clearAbort();

    EXPECT_LT(ms, kWellBeforeLongTimeoutMs);
    EXPECT_EQ(reply, QString());
    EXPECT_TRUE(link->timedOut());
    EXPECT_TRUE(signals_->alerts().isEmpty()) << "the procedure that aborted reports, not the exchange";
    // The longer time-out set for this exchange is taken back on the abort path as well.
    EXPECT_EQ(link->timeoutTicks(), kExchangeTicks);
}

TEST_F(LinkOnPty, LostPortEndsTheExchangeAtOnceWithTimeout)
{
    sim::LineFaults faults;
    faults.silent = true;
    // The command gets through completely and the line is lost during the wait for the reply.
    faults.unplugAfterReceived = 2;  // "v" and its CR
    connectController(faults);

    const auto start = SteadyClock::now();
    link->exchangeLong(QStringLiteral("v"));

    EXPECT_LT(msSince(start), kWellBeforeLongTimeoutMs);
    EXPECT_TRUE(link->timedOut());
    EXPECT_FALSE(port->isOpen());
    // Unlike an abort, a lost port is reported as an ordinary time-out.
    EXPECT_EQ(signals_->alerts(), QStringList{QStringLiteral("TIMEOUT")});
}

TEST_F(LinkOnPty, NoPortEndsTheExchangeAtOnceWithThePortsAlert)
{
    // connect() is not called here, so the port object exists but was never opened.
    const auto start = SteadyClock::now();
    const QString reply = link->exchangeLong(QStringLiteral("v"));

    EXPECT_LT(msSince(start), kWellBeforeLongTimeoutMs);
    EXPECT_EQ(reply, QString());
    EXPECT_TRUE(link->timedOut());
    // The alert comes from the port, recorded by the port's own recorder; the link adds none,
    // although timedOut() is set.
    EXPECT_TRUE(portRecorder->alerts().contains(QStringLiteral("no COM port, or not open")));
    EXPECT_TRUE(signals_->alerts().isEmpty());
    EXPECT_EQ(link->timeoutTicks(), kExchangeTicks);
}

// --- reply-wait flag off: the first line is all ------------------------------------------

TEST_F(LinkOnPty, ReplyWaitOffEndsAfterTheFirstLine)
{
    connectController();
    // With the flag off, the first line goes to echoLine(), the reply stays empty and the exchange
    // counts as successful.
    link->setReplyWait(false);
    struct Case {
        const char* command;
        bool echoIsCommand;  // "v" is echoed; "t0" answers its CAL line without echo
    };
    // "v" has to come last: its reply line is then still unread when the exchange after the loop
    // starts.
    for (const Case& c : {Case{"t0", false}, Case{"v", true}}) {
        SCOPED_TRACE(c.command);
        signals_->clear();
        const QString reply = link->exchange(QString::fromLatin1(c.command));
        const QString echo = link->echoLine();
        EXPECT_EQ(reply, QString());
        EXPECT_FALSE(link->timedOut());
        EXPECT_TRUE(echo.endsWith(QStringLiteral("\r\n")));
        // Compares the comparison's result with the flag, so "t0" is also checked for not being
        // echoed.
        EXPECT_EQ(echo == QString::fromLatin1(c.command) + QStringLiteral("\r\n"), c.echoIsCommand) << echo.toStdString();
        // Shown on one line: without the echo's CR LF.
        EXPECT_EQ(signals_->field(0), QStringList{echo.chopped(2)});
        EXPECT_TRUE(signals_->alerts().isEmpty());
    }
    // Restored first, because the exchange below has to read past the echo to a reply line.
    link->setReplyWait(true);
    // The "v" reply still waiting is not taken for the next exchange.
    EXPECT_EQ(link->exchange(QStringLiteral("g3B")).left(4), QStringLiteral("> 3B"));
}

// --- register and EE commands ----------------------------------------------------------

struct MemoryCase {
    const char* name;
    // Runs one or more link calls and returns the number to check, which need not be a register
    // value: the EE write returns the address.
    std::function<int(ControllerLink&)> op;
    // The complete list in sending order, so an extra or swapped command fails the case.
    Commands sent;
    int result;
    std::function<void(sim::Controller&)> check;  // the unit afterwards; may be empty
};

class MemoryCommands : public LinkOnPty, public ::testing::WithParamInterface<MemoryCase> {};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

TEST_P(MemoryCommands, SendsTheCommandsAndReadsTheReplyByte)
{
    const MemoryCase& c = GetParam();
    // 0x3B/0x3C and 0xFF/0x00 are the two register pairs, low byte first: they read as 0x1234 and
    // 0xABCD. All the bytes differ, so a swapped pair or a wrong register shows in the result.
    controller.registers()[0x3B] = 0x34;
    controller.registers()[0x3C] = 0x12;
    controller.registers()[0xFF] = 0xCD;
    controller.registers()[0x00] = 0xAB;
    controller.makePermanent();
    controller.ee()[0x12F] = 0x5A;
    connectController();

    EXPECT_EQ(c.op(*link), c.result);
    EXPECT_EQ(commands(), c.sent);
    EXPECT_FALSE(link->timedOut());
    EXPECT_TRUE(signals_->alerts().isEmpty());
    // Read cases leave `check` empty, and calling an empty std::function throws. The check goes
    // through withUnit because the unit is in use by the running line.
    if (c.check)
        line->withUnit([&] { c.check(controller); });
}

// Numbers are cut to a byte before sending: register 0x13B becomes "g3B", value 0x1AB goes out as
// "AB", and 0x7FFFFFFF gives 0xFF, followed by 0x00. Register commands carry two hex digits of
// address, EE commands four. A 16-bit write returns the reply byte of its second command, the high
// one.
INSTANTIATE_TEST_SUITE_P(
    Registers, MemoryCommands,
    ::testing::Values(
        MemoryCase{"ReadRegister", [](ControllerLink& l) { return l.readRegister(0x3C); }, {"g3C"}, 0x12, {}},
        MemoryCase{"ReadRegisterMasksNumber", [](ControllerLink& l) { return l.readRegister(0x13B); }, {"g3B"}, 0x34, {}},
        MemoryCase{"ReadRegister16LowThenHigh", [](ControllerLink& l) { return l.readRegister16(0x3B); },
                   {"g3B", "g3C"}, 0x1234, {}},
        // The pair's second register follows 0xFF with 0x00, whatever the number given.
        MemoryCase{"ReadRegister16WrapsAfterFF", [](ControllerLink& l) { return l.readRegister16(0x7FFFFFFF); },
                   {"gFF", "g00"}, 0xABCD, {}},
        MemoryCase{"SetRegister", [](ControllerLink& l) { return l.setRegister(0x20, 0x1AB); }, {"s20AB"}, 0xAB,
                   [](sim::Controller& u) { EXPECT_EQ(u.registers()[0x20], 0xAB); }},
        MemoryCase{"SetRegister16LowThenHigh", [](ControllerLink& l) { return l.setRegister16(0x3B, 5000); },
                   {"s3B88", "s3C13"}, 0x13,
                   [](sim::Controller& u) {
                       // 5000 is 0x1388, so 0x88 goes to the lower register and 0x13 to the next.
                       EXPECT_EQ(u.registers()[0x3B], 0x88);
                       EXPECT_EQ(u.registers()[0x3C], 0x13);
                   }},
        MemoryCase{"WriteEeByteKeepsTheAddress",
                   [](ControllerLink& l) {
                       // The address is state of the link: it has to be set before a write or read
                       // of an EE byte, and the access does not advance it.
                       l.setEeAddress(0x012F);
                       l.writeEeByte(0x4F);
                       return int(l.eeAddress());
                   },
                   {"e012F4F"}, 0x012F, [](sim::Controller& u) { EXPECT_EQ(u.ee()[0x12F], 0x4F); }},
        MemoryCase{"ReadEeByte",
                   [](ControllerLink& l) {
                       l.setEeAddress(0x012F);
                       return l.readEeByte();
                   },
                   {"a012F"}, 0x5A, {}}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

TEST_F(LinkOnPty, MemoryReadsGiveZeroAfterATimeout)
{
    sim::LineFaults silent;
    silent.silent = true;
    connectController(silent);
    // Each entry costs one full time-out when run, since nothing answers.
    const std::vector<std::pair<const char*, std::function<int()>>> reads = {
        {"readRegister", [this] { return link->readRegister(3); }},
        {"setRegister", [this] { return link->setRegister(3, 1); }},
        {"readEeByte", [this] { return link->readEeByte(); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        signals_->clear();
        // Zero is also a valid register value, so a caller has to look at timedOut() to tell a
        // failed read from a real 0.
        EXPECT_EQ(read(), 0);
        EXPECT_TRUE(link->timedOut());
        EXPECT_EQ(signals_->alerts(), QStringList{QStringLiteral("TIMEOUT")});
    }
}

TEST_F(LinkOnPty, ShortReplyReadsAsZero)
{
    controller.faults().shortReply = true;
    // Non-zero on purpose: the 0 read below can then come from the failed exchange alone and not
    // from the register.
    controller.registers()[3] = 0x77;
    controller.makePermanent();
    connectController();
    EXPECT_EQ(link->readRegister(3), 0);
    EXPECT_TRUE(link->timedOut());
}

// --- permanent write ------------------------------------------------------------------

TEST_F(LinkOnPty, WritePermanentWaitsLongerThanAnOrdinaryExchange)
{
    // Longer than the ordinary time-out of about 400 ms and shorter than the 2000 ms of the long
    // one, so the write succeeds only if the long time-out is in force.
    controller.options().permanentWriteTime = 1500ms;
    connectController();
    // The raised tick count exists only while the write is under way, so another thread has to
    // look at it once the unit has the "w". The result is -1 if the command never arrives, which
    // cannot match the expected count.
    auto during = std::async(std::launch::async, [this] {
        return line->transcript().waitForCommand("w", kArrives) ? link->timeoutTicks() : -1;
    });

    const QString reply = link->writePermanent();

    EXPECT_EQ(during.get(), kLongExchangeTicks);
    EXPECT_EQ(reply, QStringLiteral("> OK"));
    EXPECT_FALSE(link->timedOut());
    EXPECT_EQ(signals_->field(2), (QStringList{QStringLiteral("write"), QStringLiteral("OK")}));
    // The ordinary time-out is back in force for the exchanges that follow.
    EXPECT_EQ(link->timeoutTicks(), kExchangeTicks);
}

TEST_F(LinkOnPty, WritePermanentBeyondTwoSecondsTimesOut)
{
    // Beyond the 2000 ms limit, so the reply comes too late. Field 2 then stays at "write" with no
    // "OK" after it, and the ordinary time-out is restored all the same.
    controller.options().permanentWriteTime = 3000ms;
    connectController();

    link->writePermanent();

    EXPECT_TRUE(link->timedOut());
    EXPECT_EQ(signals_->field(2), QStringList{QStringLiteral("write")});
    EXPECT_EQ(signals_->alerts(), QStringList{QStringLiteral("TIMEOUT")});
    EXPECT_EQ(link->timeoutTicks(), kExchangeTicks);
}

// --- version query and CONFIG mode ------------------------------------------------------

enum class Device { Controller, Display, SilentController };

struct VersionCase {
    const char* name;
    Device device;
    // The last two hex digits of the version, while `code` is the first two: "3C12" gives number
    // 0x12 and code 0x3C.
    int number;
    QString version;
    int code;
    Commands sent;
    // CONFIG request frames expected on the line: none when the first "v" is answered, one
    // otherwise.
    std::size_t requestFrames;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionQuery : public LinkOnPty, public ::testing::WithParamInterface<VersionCase> {
protected:
    // SilentController is the ordinary controller on a line that returns nothing, so its commands
    // are still recorded.
    void connectDevice(Device device)
    {
        sim::LineFaults faults;
        faults.silent = device == Device::SilentController;
        if (device == Device::Display)
            connect(display, faults);
        else
            connect(controller, faults);
    }
    sim::DisplayUnit display;
};

TEST_P(VersionQuery, ReadsTheVersionAfterOneConfigRequestAtMost)
{
    const VersionCase& c = GetParam();
    connectDevice(c.device);

    EXPECT_EQ(link->queryVersion(), c.number);
    EXPECT_EQ(link->versionNumber(), c.number);
    EXPECT_EQ(link->firmwareVersion(), c.version);
    EXPECT_EQ(link->hardwareCode(), c.code);
    EXPECT_EQ(commands(), c.sent);
    EXPECT_EQ(line->transcript().frames().size(), c.requestFrames);
    // The request stays pending in the frame builder after the query, even when the version was
    // then read.
    EXPECT_EQ(frames.configRequestPending(), c.requestFrames > 0);
    EXPECT_EQ(signals_->field(2), QStringList{c.version});
    if (c.device == Device::Display) {
        // The frame count above says what was sent; this says that the display took it as a valid
        // request.
        EXPECT_EQ(line->withUnit([&] { return display.configRequests(); }), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, VersionQuery,
    ::testing::Values(VersionCase{"Controller", Device::Controller, 0x12, "3C12", 0x3C, {"v"}, 0},
                      // Silent until a good CONFIG request frame reaches it.
                      VersionCase{"DisplayUnit", Device::Display, 0x07, "5207", 0x52, {"v", "v"}, 1},
                      VersionCase{"Silent", Device::SilentController, 0, "????", 0, {"v", "v"}, 1}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// Derived for connectDevice() and the two units. Its tests are plain TEST_F and must not call
// GetParam(), which has no value there.
class ConfigMode : public VersionQuery {};

// Parameter: whether an emulation was running when CONFIG mode was asked for.
class ConfigModeEntry : public LinkOnPty, public ::testing::WithParamInterface<bool> {
protected:
    sim::DisplayUnit display;
};

TEST_P(ConfigModeEntry, StopsTheEmulationSendsTheRequestThenAsksForTheVersion)
{
    const bool running = GetParam();
    connect(display);
    std::atomic<int> stops{0};
    // The return value tells the link whether there was an emulation to stop. Just in that case
    // does it add a settling wait before it sends the request frame.
    link->setEmulationStopper([&] {
        ++stops;
        return running;
    });

    const auto start = SteadyClock::now();
    EXPECT_TRUE(link->enterConfigMode());
    // Measured before the checks so that it covers enterConfigMode() alone: three waits of 200 ms
    // with a running emulation, two without, each sum less 5 ms of tolerance.
    const double ms = msSince(start);

    // The request frame's word 1 is the frame time when it was built: 10 ms
    // units since the builder was made, after the stopped emulation's wait.
    const auto tenMs = [&](SteadyClock::time_point t) {
        // The division truncates: 37 ms gives 3 and 237 ms gives 23. A wait of 200 ms is therefore
        // 20 units, and the lower bound asks for 19 to leave one unit for rounding.
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(t - framesMadeAt).count() / 10);
    };
    // Copied out under withUnit, so the checks below do not touch the display while it runs.
    const auto seen = line->withUnit([&] { return display.lastGoodFrame(); });
    ASSERT_TRUE(seen.has_value());
    const int frameTime = seen->words[0];
    EXPECT_GE(frameTime, tenMs(start) + (running ? 19 : 0));
    // One unit is added because the builder's zero and the test's are taken one after the other
    // and both values are truncated.
    EXPECT_LE(frameTime, tenMs(SteadyClock::now()) + 1);

    EXPECT_EQ(stops.load(), 1);
    // Settling waits of 200 ms: after the stopped emulation, after the frame
    // and after the first "v".
    EXPECT_GE(ms, running ? 595.0 : 395.0);
    EXPECT_TRUE(frames.configRequestPending());
    // The first "v" follows the request frame and is given its settling time; the second is the
    // version query, answered at once.
    EXPECT_EQ(commands(), (Commands{"v", "v"}));
    const auto sentFrames = line->transcript().frames();
    // Also guards the index below; the ASSERT on the commands does the same for theirs.
    ASSERT_EQ(sentFrames.size(), 1u) << "the first \"v\" is answered: no second request";
    const auto sentCommands = line->transcript().commands();
    ASSERT_FALSE(sentCommands.empty());
    EXPECT_LT(sentFrames[0].at, sentCommands[0].at) << "the request frame goes before the \"v\"";
    EXPECT_EQ(line->withUnit([&] { return display.configRequests(); }), 1u);
    // The last text written to field 0. On an empty list value() gets index -1 and returns an
    // empty string, so the check fails instead of crashing.
    EXPECT_EQ(signals_->field(0).value(signals_->field(0).size() - 1), QStringLiteral(" Firmware: 5207"));
    EXPECT_TRUE(signals_->warnings().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Emulation, ConfigModeEntry, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Running" : "Stopped");
                         });

TEST_F(ConfigMode, NoVersionGivesTheWarning)
{
    connectDevice(Device::SilentController);

    EXPECT_FALSE(link->enterConfigMode());

    // The text is one string with a CR between its two sentences.
    EXPECT_EQ(signals_->warnings(),
              QStringList{QStringLiteral("Could not enter CONFIG mode\rPress ABORT to STOP processing")});
    EXPECT_EQ(link->firmwareVersion(), QStringLiteral("????"));
}

TEST_F(ConfigMode, AbortDuringTheWaitEndsWithoutWarning)
{
    // A unit that would answer, so a false result here is due to the abort and not to a missing
    // version.
    connectDevice(Device::Controller);
    link->setEmulationStopper([this] {
        port->requestAbort();  // as the ABORT button would while the emulation stops
        // Reporting a running emulation makes the link enter the settling wait, where the pending
        // abort is noticed.
        return true;
    });

    EXPECT_FALSE(link->enterConfigMode());
    port->clearAbort();

    EXPECT_TRUE(signals_->warnings().isEmpty());
    EXPECT_FALSE(frames.configRequestPending()) << "ended in the wait, before the request frame";
    EXPECT_TRUE(commands().empty());
}

// --- logged exchanges ---------------------------------------------------------------------

struct LoggedCase {
    const char* name;
    bool showCommands;
    bool silent;
    bool shortReply;
    QString text;
};

void PrintTo(const LoggedCase& c, std::ostream* os) { *os << c.name; }

class LoggedExchange : public LinkOnPty, public ::testing::WithParamInterface<LoggedCase> {};

TEST_P(LoggedExchange, LogsTheReplyWithCommandAndTimeoutMark)
{
    const LoggedCase& c = GetParam();
    controller.faults().shortReply = c.shortReply;
    sim::LineFaults faults;
    faults.silent = c.silent;
    connectController(faults);
    link->setShowCommandsInOutput(c.showCommands);

    const QString reply = link->exchangeLogged(QStringLiteral("v"));

    const auto logged = signals_->logged();
    ASSERT_EQ(logged.size(), 1u);
    // The signal carries the reply exactly as returned; the command prefix and the time-out mark
    // appear in `text` alone.
    EXPECT_EQ(logged[0].reply, reply);
    EXPECT_EQ(logged[0].text, c.text);
    EXPECT_EQ(logged[0].timedOut, link->timedOut());
}

// The text is put together from an optional "[ v ] ", then what was received, then the mark. A
// partial line keeps its CR LF, so the last case reads "> 1", line end, " TIMEOUT".
INSTANTIATE_TEST_SUITE_P(
    Texts, LoggedExchange,
    ::testing::Values(LoggedCase{"Reply", false, false, false, "> 3C12"},
                      LoggedCase{"WithCommand", true, false, false, "[ v ] > 3C12"},
                      LoggedCase{"Timeout", false, true, false, "TIMEOUT"},
                      LoggedCase{"TimeoutWithCommand", true, true, false, "[ v ] TIMEOUT"},
                      LoggedCase{"PartialLineThenTimeout", false, false, true, "> 1\r\n TIMEOUT"}),
    [](const ::testing::TestParamInfo<LoggedCase>& info) { return std::string(info.param.name); });

// --- fire-and-forget commands ---------------------------------------------------------------

TEST_F(LinkOnPty, SendCommandExpandsSmartMemoryCommandsWhenOn)
{
    connectController();
    struct Case {
        bool smart;
        const char* command;
        Commands sent;
        // What field 0 should show, in order: the line is rewritten after each command of an
        // expansion and stays untouched when the text goes out as typed.
        QStringList status;
    };
    // "w 20 1234" becomes two register writes, low byte first: 0x34 to register 20 and 0x12 to
    // register 21. With the option off the same text is sent unchanged, as are "B 12" and "v" with
    // it on.
    const Case cases[] = {
        {true, "w 20 1234", {"s2034", "s2112"},
         {QStringLiteral("Cmd(s):"), QStringLiteral("Cmd(s): s2034"), QStringLiteral("Cmd(s): s2034 s2112")}},
        {true, "b12", {"g12"}, {QStringLiteral("Cmd(s):"), QStringLiteral("Cmd(s): g12")}},
        {false, "w 20 1234", {"w 20 1234"}, {}},
        {true, "B 12", {"B 12"}, {}},
        {true, "v", {"v"}, {}},
    };
    // Counts over all cases, because the transcript is not emptied between them.
    std::size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        signals_->clear();
        link->setSmartCommands(c.smart);
        link->sendCommand(QString::fromLatin1(c.command));
        total += c.sent.size();
        // sendCommand() does not wait for a reply, so the test has to wait for the unit to receive
        // the commands before it reads the transcript.
        ASSERT_TRUE(line->transcript().waitForCommandCount(total, kArrives));
        const Commands all = commands();
        // The tail of the transcript, as long as this case's expected list, leaving out what
        // earlier cases sent.
        EXPECT_EQ(Commands(all.end() - std::ptrdiff_t(c.sent.size()), all.end()), c.sent);
        EXPECT_EQ(signals_->field(0), c.status);
    }
    EXPECT_EQ(commands().size(), total);
}

// --- ownership -----------------------------------------------------------------------------

template <typename F>
auto inOtherThread(F&& f)
{
    // Runs f in a new thread and waits for it, so the callable may capture locals by reference.
    // Its return value, or an exception it throws, reaches the caller.
    return std::async(std::launch::async, std::forward<F>(f)).get();
}

TEST_F(LinkOnPty, LeaseRefusesOtherThreadsAndRestoresRxSuspended)
{
    connectController();
    // Both starting values are tried, because the lease has to put back what it found: a release
    // that simply wrote 0 would pass the first round and fail the second.
    for (const int before : {0, 1}) {
        SCOPED_TRACE(before);
        signals_->clear();
        port->rxSuspended = before;
        // A known address, different from the 0x0100 the other thread tries to set.
        link->setEeAddress(0x0040);
        const std::size_t sentBefore = commands().size();

        auto lease = link->acquire(QStringLiteral("Calibration"));
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease->procedure(), QStringLiteral("Calibration"));
        EXPECT_EQ(link->owner(), QStringLiteral("Calibration"));
        EXPECT_EQ(port->rxSuspended.load(), 1);
        // The thread that holds the lease is refused a second one as well.
        EXPECT_FALSE(link->acquire(QStringLiteral("Tables")));
        // Compared with null inside the other thread, so a lease given by mistake would also be
        // released there.
        EXPECT_FALSE(inOtherThread([this] { return link->acquire(QStringLiteral("Tables")) != nullptr; }));

        // Five calls, each refused with a zero or empty result and one alert, which gives the five
        // equal texts checked below. setEeAddress() counts too, as it would change the state the
        // owner works with.
        inOtherThread([this] {
            EXPECT_EQ(link->readRegister(0x3B), 0);
            EXPECT_EQ(link->exchange(QStringLiteral("v")), QString());
            link->sendCommand(QStringLiteral("v"));
            link->setEeAddress(0x0100);
            link->writeEeByte(1);
        });
        EXPECT_EQ(signals_->alerts(), QStringList(5, QStringLiteral("The link is in use: Calibration")));
        EXPECT_EQ(link->eeAddress(), 0x0040);
        // A refusal is not a time-out, so the owner's state is left as it was.
        EXPECT_FALSE(link->timedOut());

        // The owner's exchange is the only thing that went out.
        EXPECT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
        EXPECT_EQ(commands().size(), sentBefore + 1);

        inOtherThread([&lease] { lease.reset(); });  // released wherever the procedure ends
        EXPECT_EQ(port->rxSuspended.load(), before);
        EXPECT_EQ(link->owner(), QString());
        // The same call that was refused above now goes through from another thread.
        EXPECT_EQ(inOtherThread([this] { return link->readRegister(0x3B); }), controller.registers()[0x3B]);
    }
    // The last round restored 1, so the flag is put back to 0 here.
    port->rxSuspended = 0;
}

TEST_F(LinkOnPty, LeaseWaitsForAnOperationAnotherThreadHasUnderWay)
{
    controller.registers()[0x3B] = 0x34;
    controller.registers()[0x3C] = 0x12;
    controller.makePermanent();
    sim::LineFaults slow;
    slow.replyDelay = 150ms;  // the pair is still under way when the lease is asked for
    connectController(slow);

    // A 16-bit read is two exchanges, and the lease must not slip in between them.
    auto pair = std::async(std::launch::async, [this] { return link->readRegister16(0x3B); });
    // Once the unit has "g3B", the first half is under way and the second not yet sent, which is
    // the moment acquire() has to cope with.
    ASSERT_TRUE(line->transcript().waitForCommand("g3B", kArrives));
    // Blocks until the other thread has both halves, then succeeds: an operation in progress is
    // waited for, not refused.
    auto lease = link->acquire(QStringLiteral("Calibration"));

    EXPECT_TRUE(lease);
    EXPECT_EQ(pair.get(), 0x1234) << "the pair was cut in half";
    EXPECT_EQ(commands(), (Commands{"g3B", "g3C"}));
    EXPECT_TRUE(signals_->alerts().isEmpty());
}

// --- threads and loopback ---------------------------------------------------------------------

TEST_F(LinkOnPty, StatusFromAWorkerArrivesQueuedOnTheMainThread)
{
    connectController();
    QObject receiver;  // lives in the main thread, as the status bar does
    std::vector<std::pair<QString, QThread*>> seen;
    // Connected without a type, unlike the recorder's direct connections: Qt compares the
    // receiver's thread with the emitting one and queues the call. The lambda then runs in the
    // main thread, so `seen` needs no lock.
    QObject::connect(link.get(), &ControllerLink::status, &receiver,
                     [&](int field, const QString& text) { seen.emplace_back(QString::number(field) + text, QThread::currentThread()); });

    std::thread worker([this] { link->exchange(QStringLiteral("v")); });
    worker.join();
    // The worker has finished and no events have been processed yet, so anything in the list would
    // have been delivered directly.
    EXPECT_TRUE(seen.empty()) << "delivered in the worker";

    const auto until = SteadyClock::now() + kArrives;
    // Queued calls are delivered while events are processed; the loop ends when both have come or
    // the deadline has passed.
    while (seen.size() < 2 && SteadyClock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(seen.size(), 2u);
    // Field number and text joined: field 0 with the reply, then field 1 with the command.
    EXPECT_EQ(seen[0].first, QStringLiteral("0> 3C12"));
    EXPECT_EQ(seen[1].first, QStringLiteral("1v"));
    for (const auto& s : seen)
        EXPECT_EQ(s.second, QThread::currentThread());
}

TEST_F(LinkOnPty, LoopbackLeavesTheRingAloneAndReadsThePort)
{
    connectController();
    port->setLoopback(true);
    frames.requestConfigMode();
    const BuiltFrame frame = frames.build(FrameWordValues{});
    const QByteArray bytes(reinterpret_cast<const char*>(frame.bytes.data()), qsizetype(frame.bytes.size()));
    // In loopback the bytes stay in the port's ring instead of going out on the line, so the ring
    // is not empty when the exchange starts.
    port->putBytes(bytes);
    ASSERT_EQ(port->bytesWaiting(), int(bytes.size()));

    // The reply still comes from the line: had the exchange read the ring, it would have met the
    // frame's bytes instead.
    EXPECT_EQ(link->exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));

    QByteArray ring;
    // Empties the ring byte by byte; content and order must be the same as before the exchange.
    while (port->bytesWaiting() > 0)
        ring.append(char(port->getByte()));
    EXPECT_EQ(ring, bytes);
    EXPECT_TRUE(line->transcript().frames().empty()) << "the frame stayed in the ring";
    port->setLoopback(false);
}

// --- unit bytes: replies checked, writes read back, retries -------------------------

TEST(UnitBytes, ByteReplyMustNameTheAddressAndHoldAByte)
{
    // The reply names just the low byte of the address: "10" fits 0x0010 and 0x0110 but not
    // 0x0011. Hex digits may be in either case. Failure is -1, which no byte value can be. The
    // last entry has the letter O in place of a zero.
    const struct {
        const char* reply;
        uint16_t address;
        int value;
    } cases[] = {
        {"> 10AB", 0x0010, 0xAB}, {"> 10ab", 0x0110, 0xAB}, {"> 10AB", 0x0011, -1},
        {"> 10", 0x0010, -1},     {"> 10AZ", 0x0010, -1},   {"Err 2", 0x0010, -1},
        {"", 0x0010, -1},         {"10AB", 0x0010, -1},     {"> 1OAB", 0x0010, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseByteReply(QString::fromLatin1(c.reply), c.address), c.value) << c.reply;
}

TEST_F(LinkOnPty, VerifiedEeWriteStoresTheByteAndReadsItBack)
{
    connectController();
    const auto lease = link->acquire(QStringLiteral("Test"));
    const UnitByteResult w = writeEeByteVerified(*link, 0x0123, 0x5A);
    EXPECT_TRUE(w.ok) << describeFailure(w, 0x5A).toStdString();
    EXPECT_EQ(w.attempts, 1);
    EXPECT_EQ(line->withUnit([&] { return controller.ee()[0x0123]; }), 0x5A);
    // One write and one read-back of the same address, and nothing more when the first round
    // succeeds.
    EXPECT_EQ(commands(), (Commands{"e01235A", "a0123"}));
    const UnitByteResult r = readEeByteAt(*link, 0x0123);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 0x5A);
}

struct UnitByteFaultCase {
    const char* name;
    sim::LineFaults faults;
    bool ok;
    // Rounds used in total, the first included: 1 means no retry.
    int attempts;
    UnitByteFailure failure;
};

void PrintTo(const UnitByteFaultCase& c, std::ostream* os) { *os << c.name; }

class UnitByteFaults : public LinkOnPty, public ::testing::WithParamInterface<UnitByteFaultCase> {};

// The write "e0010AB" gets 17 bytes back (echo 9, reply "> 10AB" CR LF 8);
// the read-back "a0010" then 7 bytes of echo and 8 of reply: its value digits
// are bytes 29 and 30, its line feed byte 32.
TEST_P(UnitByteFaults, AFaultyRoundIsTriedAgainThenFailsWithItsReason)
{
    const UnitByteFaultCase& c = GetParam();
    connectController(c.faults);
    const auto lease = link->acquire(QStringLiteral("Test"));
    const UnitByteResult r = writeEeByteVerified(*link, 0x0010, 0xAB);
    EXPECT_EQ(r.ok, c.ok) << describeFailure(r, 0xAB).toStdString();
    EXPECT_EQ(r.attempts, c.attempts);
    // A success after a retry reports None; the failure of the earlier round is not kept.
    EXPECT_EQ(r.failure, c.failure);
}

// Positions count from 1 over all the bytes the unit sends back on this line, echoes included, and
// go on across commands.
sim::LineFaults corruptAt(std::vector<std::size_t> at)
{
    sim::LineFaults f;
    f.corruptAt = std::move(at);
    return f;
}
// Here the byte is lost rather than altered: without its line feed the reply line never ends, and
// the round is tried again.
sim::LineFaults dropAt(std::vector<std::size_t> at)
{
    sim::LineFaults f;
    f.dropAt = std::move(at);
    return f;
}
sim::LineFaults corruptEveryReply()
{
    sim::LineFaults f;
    f.corruptEvery = 1;
    return f;
}

// Read-back bytes 25 to 32 are "> 10AB" CR LF. Position 27 is thus the first address digit, 30 the
// last value digit and 32 the line feed. These faults hit the first round alone, so the second
// succeeds; with every byte spoilt all three rounds fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitByteFaults,
    ::testing::Values(
        UnitByteFaultCase{"clean line", {}, true, 1, UnitByteFailure::None},
        UnitByteFaultCase{"read-back value corrupted once", corruptAt({30}), true, 2, UnitByteFailure::None},
        UnitByteFaultCase{"read-back address corrupted once", corruptAt({27}), true, 2, UnitByteFailure::None},
        UnitByteFaultCase{"read-back line end lost once", dropAt({32}), true, 2, UnitByteFailure::None},
        UnitByteFaultCase{"every byte corrupted", corruptEveryReply(), false, 3, UnitByteFailure::TimedOut}),
    [](const auto& info) {
        // gtest allows only letters, digits and underscores in a parameter name, so "clean line"
        // becomes "clean_line". The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A confirmed read of EE $0010 holding $3C: each "a0010" gets 15 bytes back
// (echo 7, "> 103C" CR LF 8); the value's second digit is byte 13 of each,
// and a corrupted "C" still reads as a hex digit ("B").
TEST_F(LinkOnPty, ConfirmedReadTakesAByteOnlyWhenTwoReadsInARowAgree)
{
    // Takes read numbers counted from 0. Read 0 gives position 13, read 1 gives 28 and read 4
    // gives 73.
    const auto valueDigit = [](std::initializer_list<int> reads) {
        std::vector<std::size_t> at;
        for (int k : reads)
            at.push_back(std::size_t(15 * k + 13));
        return corruptAt(at);
    };
    // Traced by value: 3B, 3C, 3C agree at the third read; 3C, 3B, 3C, 3C at the fourth, since a
    // good value before the bad one does not count. With 3B, 3C, 3B, 3C, 3B no neighbours agree
    // and the limit of reads ends it.
    const struct {
        const char* name;
        sim::LineFaults faults;
        bool ok;
        int reads;
        UnitByteFailure failure;
    } cases[] = {
        {"clean line", {}, true, 2, UnitByteFailure::None},
        {"first read's value corrupted", valueDigit({0}), true, 3, UnitByteFailure::None},
        {"second read's value corrupted", valueDigit({1}), true, 4, UnitByteFailure::None},
        // Every other reply spoilt the same way: never two good ones in a row.
        {"every other read corrupted", valueDigit({0, 2, 4}), false, kConfirmReads, UnitByteFailure::Unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh line for each case, so that the byte positions count from 1 again.
        connectController(c.faults);
        // The line is already running here, so the byte is set under withUnit.
        line->withUnit([&] { controller.ee()[0x0010] = 0x3C; });
        // Released at the end of each round; otherwise the next acquire() would be refused.
        const auto lease = link->acquire(QStringLiteral("Test"));
        const UnitByteResult r = readEeByteConfirmed(*link, 0x0010);
        EXPECT_EQ(r.ok, c.ok) << describeFailure(r).toStdString();
        EXPECT_EQ(r.failure, c.failure);
        if (c.ok)
            EXPECT_EQ(r.value, 0x3C);
        else
            EXPECT_EQ(describeFailure(r), QStringLiteral("its reads did not agree ($3B, $3C, $3B, $3C, $3B)"));
        // The same command as many times as there were reads, with nothing in between.
        EXPECT_EQ(commands(), Commands(size_t(c.reads), "a0010"));
    }
}

// "v" gets 11 bytes back: echo 3, "> 3C12" CR LF 8; byte 9 is the version's
// last digit ("2", spoilt to "3").
TEST_F(LinkOnPty, TheUnitCheckTakesAVersionOnlyWhenTwoRepliesAgree)
{
    // The first version reads 3C13, the next two 3C12, so it takes three "v" before two in a row
    // agree. "i01" follows once the version is settled.
    connectController(corruptAt({9}));
    const auto lease = link->acquire(QStringLiteral("Test"));
    const UnitCheck check = checkUnitKind(*link, UnitKind::Controller);
    EXPECT_TRUE(check.ok) << check.message.toStdString();
    EXPECT_EQ(check.version, QStringLiteral("3C12"));
    EXPECT_EQ(check.kind, UnitKind::Controller);  // no data file here: "i01" answered by a controller
    EXPECT_EQ(commands(), (Commands{"v", "v", "v", "i01"}));

    // Asked for a display, the same controller is refused.
    const UnitCheck display = checkUnitKind(*link, UnitKind::Display);
    // The version alone decides here: hardware code 3C is the controller's, and the message names
    // it.
    EXPECT_FALSE(display.ok);
    EXPECT_EQ(display.message, QStringLiteral("This is a controller (3C), not a display unit: nothing was read or written"));
}

TEST_F(LinkOnPty, UnitByteReadGivesUpAfterItsAttemptsWhenNothingAnswers)
{
    sim::LineFaults silent;
    silent.silent = true;
    connectController(silent);
    const auto lease = link->acquire(QStringLiteral("Test"));
    const UnitByteResult r = readEeByteAt(*link, 0x0040);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, UnitByteFailure::TimedOut);
    EXPECT_EQ(r.attempts, kUnitByteAttempts);
    // Each attempt sends the same read again; after the last one the result keeps TimedOut as its
    // reason.
    EXPECT_EQ(commands(), (Commands{"a0040", "a0040", "a0040"}));
    EXPECT_EQ(describeFailure(r), QStringLiteral("no reply"));
}

TEST_F(LinkOnPty, UnitByteWriteIsNotRetriedOnceAborted)
{
    connectController();
    const auto lease = link->acquire(QStringLiteral("Test"));
    // Requested before the write starts and left standing throughout, so the first round already
    // ends as Aborted. The count of 1 shows that an abort, unlike a time-out, is not followed by
    // another attempt.
    port->requestAbort();
    const UnitByteResult r = writeEeByteVerified(*link, 0x0010, 0xAB);
    port->clearAbort();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, UnitByteFailure::Aborted);
    EXPECT_EQ(r.attempts, 1);
}

}  // namespace
