// Time of one command exchange against the virtual controller on a
// pseudo-terminal, next to a bare round trip on the same line, and the delay
// between a reply's line feed reaching the program and `exchange` returning.
//
//  1. 1000 "g3B" exchanges without a lease (a tab's button), then 1000 under
//     a procedure's lease, as command files, tables and re-flash run them:
//     median, p90 and max.
//  2. 1000 bare round trips (still under the lease): "g3B" + CR with
//     `sendLine`, then `waitPortByte`
//     until the reply's line feed; the ratio to (1) is the protocol's cost.
//  2b. The yardstick: 1000 round trips on a bare file descriptor of the same
//     line (no link at all). Goal: exchange / raw loop at most 1.3, with the
//     voluntary context switches of each per round trip.
//  3. A device played here on a raw pty writes echo and reply in one write
//     and notes the time; how long after that `exchange` returns, against
//     how long a bare `waitPortByte` loop takes to see the same line feed.
//     The difference is the exchange's own delay after the reply arrived
//     (goal: under 1 ms).
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/raw_line.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"

using namespace sondeck;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 1000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Figures figures(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.9), v.back()};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-44s median %7.3f ms   p90 %7.3f ms   max %7.3f ms\n", what, f.median, f.p90, f.max);
}

// Reads until the line feed of the reply (the second line); false on time-out.
bool readReply(SerialPort& port)
{
    const Deadline deadline = Deadline::afterTicks(kExchangeTicks);
    int lines = 0;
    while (lines < 2) {
        const auto byte = port.waitPortByte(deadline);
        if (!byte)
            return false;
        if (*byte == '\n')
            ++lines;
    }
    return true;
}

// A device on a raw pty that answers every "v" CR with echo and reply in one
// write, noting when it wrote.
class ScriptedDevice {
public:
    bool open()
    {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        keeper_ = slave;
        const char* name = ::ttyname(slave);
        if (!name)
            return false;
        path_ = name;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~ScriptedDevice()
    {
        stop_ = true;
        // With the last slave descriptor closed the master's read ends (EIO).
        if (keeper_ >= 0)
            ::close(keeper_);
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }
    // The time of the last answer written.
    Clock::time_point lastAnswer() const { return Clock::time_point(Clock::duration(answeredAt_.load())); }
    int answers() const { return answers_.load(); }

private:
    void run()
    {
        static const char answer[] = "v\r\n> 3C12\r\n";
        char buf[64];
        while (!stop_) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\r')
                    continue;
                answeredAt_ = Clock::now().time_since_epoch().count();
                if (::write(master_, answer, sizeof answer - 1) < 0)
                    return;
                ++answers_;
            }
        }
    }

    int master_ = -1;
    int keeper_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> answeredAt_{0};
    std::atomic<int> answers_{0};
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    // --- 1 and 2: the virtual controller ------------------------------------------
    sim::Controller controller;
    sim::PtyTransport line(controller);
    std::string error;
    if (!line.start(&error)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> exchanges, unleased, bare;
    int timeouts = 0;
    long exchangeSwitches = 0;
    quint64 directRuns = 0;
    {
        SerialPort port;
        FrameBuilder frames;
        ControllerLink link(port, frames);
        if (!port.openDevice(QString::fromStdString(line.slavePath()), QStringLiteral("COM9"), false)) {
            std::fprintf(stderr, "cannot open %s\n", line.slavePath().c_str());
            return 1;
        }
        for (int i = 0; i < 20; ++i)  // warm up
            link.exchange(QStringLiteral("g3B"));
        // A tab button's exchanges: no procedure owns the link.
        for (int i = 0; i < kRounds; ++i) {
            const auto start = Clock::now();
            link.exchange(QStringLiteral("g3B"));
            unleased.push_back(ms(Clock::now() - start));
            timeouts += link.timedOut();
        }
        // A procedure's exchanges, under its lease (it reads the device itself).
        const auto lease = link.acquire(QStringLiteral("Benchmark"));
        const quint64 directBefore = port.directReads();
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        for (int i = 0; i < kRounds; ++i) {
            const auto start = Clock::now();
            link.exchange(QStringLiteral("g3B"));
            exchanges.push_back(ms(Clock::now() - start));
            timeouts += link.timedOut();
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        exchangeSwitches = after.ru_nvcsw - before.ru_nvcsw;
        directRuns = port.directReads() - directBefore;
        port.clearReceive();
        for (int i = 0; i < kRounds; ++i) {
            const auto start = Clock::now();
            port.sendLine(QByteArrayLiteral("g3B"));
            timeouts += !readReply(port);
            bare.push_back(ms(Clock::now() - start));
        }
    }
    // --- 2b: the same round trips on a bare descriptor (the port is closed) ----
    const bench::RawLineRun raw = bench::rawLineExchanges(line.slavePath(), std::vector<std::string>(kRounds, "g3B"));
    timeouts += raw.timeouts;
    line.stop();

    // --- 3: delay after the reply's arrival --------------------------------------------
    ScriptedDevice device;
    if (!device.open()) {
        std::fprintf(stderr, "no pseudo-terminal for the scripted device\n");
        return 1;
    }
    std::vector<double> afterAnswerExchange, afterAnswerBare;
    {
        SerialPort port;
        FrameBuilder frames;
        ControllerLink link(port, frames);
        if (!port.openDevice(QString::fromStdString(device.path()), QStringLiteral("COM9"), false))
            return 1;
        for (int i = 0; i < kRounds; ++i) {
            link.exchange(QStringLiteral("v"));
            const auto end = Clock::now();
            timeouts += link.timedOut();
            afterAnswerExchange.push_back(ms(end - device.lastAnswer()));
        }
        port.clearReceive();
        for (int i = 0; i < kRounds; ++i) {
            port.sendLine(QByteArrayLiteral("v"));
            timeouts += !readReply(port);
            afterAnswerBare.push_back(ms(Clock::now() - device.lastAnswer()));
        }
    }

    const Figures ex = figures(exchanges);
    const Figures exUnleased = figures(unleased);
    const Figures br = figures(bare);
    const Figures ax = figures(afterAnswerExchange);
    const Figures ab = figures(afterAnswerBare);
    std::printf("%d rounds each, virtual controller on a pseudo-terminal\n", kRounds);
    print("exchange(\"g3B\") under a procedure's lease", ex);
    print("exchange(\"g3B\") without a lease", exUnleased);
    print("bare round trip (sendLine + waitPortByte)", br);
    std::printf("ratio exchange / bare (medians)              %.2f\n", br.median > 0 ? ex.median / br.median : 0.0);
    double exchangeMean = 0;
    for (double v : exchanges)
        exchangeMean += v;
    exchangeMean /= double(std::max<std::size_t>(1, exchanges.size()));
    const double rawMean = raw.ms / kRounds;
    const double rawRatio = rawMean > 0 ? exchangeMean / rawMean : 0.0;
    std::printf("raw descriptor loop                          mean   %7.3f ms   (exchange mean %.3f ms)\n", rawMean,
                exchangeMean);
    std::printf("ratio exchange / raw loop (means)            %.2f (goal <= 1.3: %s)\n", rawRatio,
                rawRatio > 0 && rawRatio <= 1.3 ? "met" : "missed");
    std::printf("voluntary context switches per round trip    exchange %.2f, raw loop %.2f\n",
                double(exchangeSwitches) / kRounds, double(raw.voluntarySwitches) / kRounds);
    std::printf("runs read by the exchanges themselves        %llu (%.2f a round trip)\n",
                static_cast<unsigned long long>(directRuns), double(directRuns) / kRounds);
    print("reply written -> exchange returns", ax);
    print("reply written -> bare loop sees its LF", ab);
    std::printf("exchange's own delay after the LF (medians)  %.3f ms (goal < 1 ms)\n", ax.median - ab.median);
    std::printf("time-outs: %d\n", timeouts);
    return timeouts == 0 ? 0 : 2;
}
