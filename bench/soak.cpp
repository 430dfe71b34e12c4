// Soak run: the virtual controller streams a frame every 15 ms (the
// 19200-baud line's rate) into Sondeck for a long time, with the data viewer
// open, a log of 3 items at 10 rows a second running, and the main window's
// tabs shown in turn (the Terminal tab among them). Every minute it prints
// resident memory, the unit's frame count, frames parsed, log rows and CPU.
//
//   sondeck_soak [--minutes M] [--switch-seconds S] [--baud B] [--chart]
//
// Verdicts at the end (exit status 1 when one fails):
//   frames  every frame the unit sent was parsed, none with a bad checksum
//           (skipped bytes are shown: the echoes of "t1" and "tf" are some);
//   rows    the log holds one row per 100 ms of its time, less only the rows
//           it promises to leave out after an event-loop stall of over a
//           second; the file holds as many rows as the logger wrote;
//   CPU     under 5 % of one core over the run;
//   stall   the longest the event loop was kept from running, against the
//           goal of one 60 Hz frame (16 ms); said, not failed on;
//   memory  (runs of 10 minutes or more) resident memory after minute 5
//           grows by at most 1 MiB or 2 %, whichever is more.
// The virtual controller runs in a child process, so the figures are
// Sondeck's own.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/unit_process.h"
#include "frames/data_viewer_window.h"
#include "frames/live_data_wiring.h"

using namespace sondeck;
using sondeck::bench::cpuMs;
using sondeck::bench::nowMs;
using sondeck::bench::residentKib;
using sondeck::bench::runEventLoop;

namespace {

constexpr double kCpuGoalPercent = 5.0;
// One frame at 60 Hz: the longest the window's event loop may be kept.
constexpr double kStallGoalMs = 16.0;
constexpr long kMemoryNoiseKib = 1024;
constexpr double kMemoryNoiseShare = 0.02;
constexpr int kMemoryBaselineMinute = 5;
constexpr double kRowIntervalMs = 100.0;  // Logs_Per_Sec = 10

struct Sample {
    int minute = 0;
    long rssKib = 0;
    long long sent = 0;
    unsigned long long parsed = 0;
    long long rows = 0;
    double cpuPercent = 0;
    double stallMs = 0;
};

// How long the event loop was kept from running: a precise 5 ms timer's
// ticks, each gap less the 5 ms it was due to wait (a gap between a coarse
// 50 ms timer's ticks counts the interval and its slack as a stall). Also
// records the rows a stall of over a second costs the log.
class StallWatch {
public:
    static constexpr double kIntervalMs = 5.0;

    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(int(kIntervalMs));
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    double takeMinuteMax()
    {
        const double m = minuteMax_;
        minuteMax_ = 0;
        return m;
    }
    double longest() const { return longest_; }
    long long rowsExcused() const { return rowsExcused_; }

private:
    void tick()
    {
        const double now = clock_.nsecsElapsed() / 1e6;
        const double stall = std::max(0.0, now - last_ - kIntervalMs);
        last_ = now;
        minuteMax_ = std::max(minuteMax_, stall);
        longest_ = std::max(longest_, stall);
        if (stall > 1000.0)
            rowsExcused_ += static_cast<long long>(std::ceil((stall - 1000.0) / kRowIntervalMs));
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double minuteMax_ = 0;
    double longest_ = 0;
    long long rowsExcused_ = 0;
};

// The event that kept the loop longest, per minute: the receiver's class and
// the event's type, timed at the outermost delivery.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        QElapsedTimer took;
        took.start();
        const bool done = QApplication::notify(receiver, event);
        --depth_;
        const double ms = took.nsecsElapsed() / 1e6;
        longestMs_ = std::max(longestMs_, ms);
        if (ms > slowestMs_) {
            slowestMs_ = ms;
            // A timer is known by its owner.
            const QObject* owner = receiver->parent();
            slowest_ = QStringLiteral("%1 (%2) of %3, event %4")
                           .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName(),
                                owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("-"))
                           .arg(int(event->type()));
        }
        return done;
    }
    // The slowest event since the last call, and how long it took.
    QString takeSlowest(double* ms)
    {
        *ms = slowestMs_;
        slowestMs_ = 0;
        return std::exchange(slowest_, QString());
    }

    // The slowest event of the whole run.
    double longestMs() const { return longestMs_; }

private:
    int depth_ = 0;
    double longestMs_ = 0;
    double slowestMs_ = 0;
    QString slowest_;
};

// Lines in a file, counted without holding it in memory.
long long countLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    long long lines = 0;
    char buffer[65536];
    for (qint64 n; (n = file.read(buffer, sizeof buffer)) > 0;)
        lines += std::count(buffer, buffer + n, '\n');
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    int minutes = 60;
    int switchSeconds = 10;
    unsigned baud = 0;
    bool chart = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--chart") {
            chart = true;
            continue;
        }
        if (a == "-h" || a == "--help" || i + 1 >= argc) {
            std::printf("usage: sondeck_soak [--minutes M] [--switch-seconds S] [--baud B] [--chart]\n");
            return 2;
        }
        const int v = std::atoi(argv[i + 1]);
        if (a == "--minutes")
            minutes = std::max(1, v);
        else if (a == "--switch-seconds")
            switchSeconds = std::max(1, v);
        else if (a == "--baud")
            baud = unsigned(std::max(0, v));
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
        ++i;
    }

    bench::ControllerProcess unit;
    if (!unit.start(baud))
        return 1;

    bool ok = true;
    {
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("soak.csv"));
        if (!bench::makeWorkFolder(dir, bench::liveDataSettings(logPath, unit.path())))
            return 1;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        TimedApplication qapp(argc, argv);
        bench::PrintingBoxes boxes;
        AppController app(&boxes);
        if (!app.start(QDir(dir.path())) || !app.link().isOpen()) {
            std::fprintf(stderr, "COM9 did not open\n");
            return 1;
        }
        app.window()->show();
        LiveDataWiring& live = app.liveData();
        unit.setIntervalMs(15);
        std::printf("Soak: %d min; frames every 15 ms; data viewer%s and a log of 3 items at 10 rows/s; tabs in turn "
                    "every %d s\n",
                    minutes, chart ? ", live chart" : "", switchSeconds);

        const long long sentBefore = unit.framesSent();
        const unsigned long long parsedBefore = live.session().counters().good;
        live.openViewer();  // sends t1
        DataViewerWindow* viewer = live.viewer();
        if (!viewer) {
            std::fprintf(stderr, "the data viewer did not open\n");
            return 1;
        }
        if (chart)
            viewer->chartButton()->click();
        runEventLoop(300);  // the first frames are in before the log starts
        viewer->logButton()->click();
        const QString writtenPath = live.session().logger().path();
        const double logStart = nowMs();
        if (!live.session().logger().running()) {
            std::fprintf(stderr, "the log did not start\n");
            return 1;
        }

        QTabWidget* tabs = app.window()->tabs();
        QTimer tabTimer;
        tabTimer.setObjectName(QStringLiteral("tab switch"));
        tabTimer.setInterval(switchSeconds * 1000);
        int switches = 0;
        QObject::connect(&tabTimer, &QTimer::timeout, [&] {
            tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
            ++switches;
        });
        tabs->setCurrentIndex(int(MainTab::Terminal));
        tabTimer.start();

        StallWatch stalls;
        std::vector<Sample> samples;
        std::printf("%6s %10s %10s %10s %8s %7s %9s\n", "minute", "rss KiB", "unit sent", "parsed", "log rows",
                    "CPU %", "stall ms");
        const double wall0 = nowMs();
        const double cpu0 = cpuMs();
        double lastWall = wall0, lastCpu = cpu0;
        for (int m = 1; m <= minutes; ++m) {
            runEventLoop(std::max(0, int(wall0 + m * 60000.0 - nowMs())));
            Sample s;
            s.minute = m;
            s.rssKib = residentKib();
            s.sent = unit.framesSent() - sentBefore;
            s.parsed = live.session().counters().good - parsedBefore;
            s.rows = live.session().logger().rows();
            const double wall = nowMs(), cpu = cpuMs();
            s.cpuPercent = 100.0 * (cpu - lastCpu) / (wall - lastWall);
            lastWall = wall;
            lastCpu = cpu;
            s.stallMs = stalls.takeMinuteMax();
            samples.push_back(s);
            double slowestMs = 0;
            const QString slowest = qapp.takeSlowest(&slowestMs);
            std::printf("%6d %10ld %10lld %10llu %8lld %7.2f %9.1f   slowest event %.1f ms: %s\n", s.minute, s.rssKib,
                        s.sent, s.parsed, s.rows, s.cpuPercent, s.stallMs, slowestMs, qPrintable(slowest));
            std::fflush(stdout);
        }
        const double cpuPercent = 100.0 * (cpuMs() - cpu0) / (nowMs() - wall0);
        tabTimer.stop();

        viewer->logButton()->click();  // stops the log
        const long long rowsExpected = (long long)((nowMs() - logStart) / kRowIntervalMs) + 1;
        const long long rows = live.session().logger().rows();
        app.link().sendLine("tf");
        runEventLoop(500);
        const long long sent = unit.framesSent() - sentBefore;
        const auto& counters = live.session().counters();
        const unsigned long long parsed = counters.good - parsedBefore;
        // The file: a header row and a row of units, then the records.
        const long long fileRows = countLines(writtenPath) - 2;

        std::printf("\n");
        const bool framesOk = sent > 0 && parsed == static_cast<unsigned long long>(sent) &&
                              counters.badChecksum == 0;
        std::printf("frames  %s: parsed/sent %llu/%lld, bad %llu, skipped %llu bytes\n", framesOk ? "PASS" : "FAIL",
                    parsed, sent, static_cast<unsigned long long>(counters.badChecksum),
                    static_cast<unsigned long long>(counters.skippedBytes));
        const long long rowsLeast = rowsExpected - 1 - stalls.rowsExcused();
        const bool rowsOk = rows >= rowsLeast && rows <= rowsExpected + 1 && fileRows == rows;
        std::printf("rows    %s: %lld written, %lld expected (%lld left out for stalls over 1 s; longest stall %.0f "
                    "ms), %lld in the file\n",
                    rowsOk ? "PASS" : "FAIL", rows, rowsExpected, stalls.rowsExcused(), stalls.longest(), fileRows);
        // The longer of the two views: a gap of the 5 ms timer (less its
        // interval) misses up to 5 ms of an event that began just after a
        // tick; the slowest single event does not. Said against its goal;
        // it does not fail the run.
        const double longestStall = std::max(stalls.longest(), qapp.longestMs());
        std::printf("stall   %s: longest %.1f ms (timer gaps %.1f ms, slowest event %.1f ms; goal under %.0f ms)\n",
                    longestStall < kStallGoalMs ? "MET" : "MISSED", longestStall, stalls.longest(), qapp.longestMs(),
                    kStallGoalMs);
        const bool cpuOk = cpuPercent <= kCpuGoalPercent;
        std::printf("CPU     %s: %.2f %% of one core over %d min (goal %.0f %%); %d tab switches\n",
                    cpuOk ? "PASS" : "FAIL", cpuPercent, minutes, kCpuGoalPercent, switches);

        bool memoryOk = true;
        if (minutes >= 2 * kMemoryBaselineMinute) {
            const long base = samples[kMemoryBaselineMinute - 1].rssKib;
            long peak = base;
            for (const Sample& s : samples)
                if (s.minute > kMemoryBaselineMinute)
                    peak = std::max(peak, s.rssKib);
            const long allowed = std::max(kMemoryNoiseKib, long(base * kMemoryNoiseShare));
            memoryOk = peak - base <= allowed;
            std::printf("memory  %s: %ld KiB at minute %d, at most %ld KiB later (+%ld KiB, allowed +%ld), %ld KiB "
                        "at the end\n",
                        memoryOk ? "PASS" : "FAIL", base, kMemoryBaselineMinute, peak, peak - base, allowed,
                        samples.back().rssKib);
        } else {
            std::printf("memory  (reported only under %d min): %ld KiB after minute 1, %ld KiB at the end\n",
                        2 * kMemoryBaselineMinute, samples.front().rssKib, samples.back().rssKib);
        }
        ok = framesOk && rowsOk && cpuOk && memoryOk;
        std::printf("verdict: %s\n", ok ? "PASS" : "FAIL");
        std::fflush(stdout);
        viewer->close();
        runEventLoop(200);
        app.shutdown();
    }
    unit.stop();
    return ok ? 0 : 1;
}
