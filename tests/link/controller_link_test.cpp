// The controller command protocol end to end: a ControllerLink on the
// program's SerialPort, the virtual controller or display unit on the other
// end of a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frames/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/pty_transport.h"
#include "tests/link/link_test_support.h"

// Readable QStrings in failure messages, control characters escaped.
inline void PrintTo(const QString& text, std::ostream* os)
{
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
constexpr double kWellBeforeLongTimeoutMs = 1500.0;  // exchangeLong waits 2000 ms
constexpr double kShortTimeoutMs = 400.0;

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
    void clear()
    {
        std::lock_guard lock(mutex_);
        statuses_.clear();
        alerts_.clear();
        warnings_.clear();
        logged_.clear();
    }

private:
    QObject context_;
    mutable std::mutex mutex_;
    std::vector<Status> statuses_;
    QStringList alerts_;
    QStringList warnings_;
    std::vector<Logged> logged_;
};

class LinkOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        port = std::make_unique<SerialPort>();
        portRecorder = std::make_unique<LinkRecorder>(*port);
        link = std::make_unique<ControllerLink>(*port, frames);
        signals_ = std::make_unique<LinkSignals>(*link);
    }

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
        line = std::make_unique<sim::PtyTransport>(unit, options);
        std::string error;
        ASSERT_TRUE(line->start(&error)) << error;
        ASSERT_TRUE(port->openDevice(QString::fromStdString(line->slavePath()), QStringLiteral("COM3"), false))
            << portRecorder->alerts().join(QLatin1Char('\n')).toStdString();
    }
    void connectController(sim::LineFaults faults = {}) { connect(controller, faults); }

    std::vector<std::string> commands() const { return line->transcript().commandTexts(); }

    sim::Controller controller;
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
    sim::ControllerFaults faults;
    bool silent;
    const char* command;
    QString reply;
    bool timedOut;
    QString echo;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class Exchange : public LinkOnPty, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(Exchange, TakesTheReplyLineOrTimesOut)
{
    const ExchangeCase& c = GetParam();
    controller.faults() = c.faults;
    sim::LineFaults line;
    line.silent = c.silent;
    connectController(line);

    const auto start = SteadyClock::now();
    const QString reply = link->exchange(QString::fromLatin1(c.command));
    const double ms = msSince(start);

    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(link->timedOut(), c.timedOut);
    EXPECT_EQ(link->echoLine(), c.echo);
    EXPECT_EQ(commands(), Commands{c.command});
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

}  // namespace
