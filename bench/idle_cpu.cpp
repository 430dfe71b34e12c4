// CPU Sondeck uses with its link port open: first with nothing arriving,
// then with the virtual controller streaming data frames into the Terminal
// tab in each display mode, then with another tab shown.
//
//   idle_cpu [--seconds N] [--interval-ms M] [--baud B] [--modes 0,1,2,3,4]
//
// The virtual controller runs in a child process (forked before Qt starts),
// so the figures are Sondeck's own: the main window, the link's I/O thread
// and everything else in this process. Its pseudo-terminal is named COM9 in
// the working folder's Sondeck.ini, so start-up opens it by itself; the
// same file makes the Terminal tab the current one (Main_Panel = 1) in
// mode 1, "As ASCII" (Cbo_RxDataMode). For each phase the process CPU time
// (user + system, all threads) over N seconds of event loop is given as a
// percentage of one core, split into the window's thread, the link's I/O
// thread and the others (from the scheduler's count in /proc), with the
// context switches per second (how often the process woke) and the bytes
// received per second.
//
// Streaming: "t1" goes to the controller through the link; it then sends a
// 28-byte frame every M ms (default 10: about 2.8 KB/s). For each display
// mode of --modes (the chooser's, see terminal/terminal_renderer.h), with the
// Terminal tab shown and its text cleared: M ms while the text grows from
// empty; M ms again with the text filled to its line bound (as after a long
// run: each append drops old lines); then a tenth of M (at least 1 ms, the
// unit's shortest interval), still at the bound. Then the General tab is
// shown and the stream measured again at M ms. With --baud the line is paced
// byte by byte at that speed, as a real serial line would be.
//
// Each phase says whether it met its goal (under 2 % of a core with the
// Terminal tab, 10 % at 28 KB/s, 1 % with the General tab), and checks that
// it received the bytes it should (the frames, as far as the line carries
// them): more than 10 % off fails the run, as its figures would not stand.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/cpu_time.h"
#include "sim/controller.h"
#include "sim/frame_stream.h"
#include "sim/pty_transport.h"
#include "terminal/terminal_renderer.h"
#include "terminal/terminal_tab.h"

using namespace sondeck;
using sondeck::bench::nowMs;
using sondeck::bench::TaskTime;
using sondeck::bench::taskTimes;
using sondeck::bench::readLine;
using sondeck::bench::runEventLoop;

namespace {

struct Options {
    int seconds = 10;
    int intervalMs = 10;
    unsigned baud = 0;
    std::vector<int> modes{0, 1, 2, 3, 4};
};

// The virtual controller in a child process. It writes its pty path (or
// "!" and a reason) on `pathOut`, then plays the unit until `control`
// closes. A byte N read from `control` sets the frame interval to N ms.
[[noreturn]] void runVirtualController(const Options& o, int pathOut, int control)
{
    sim::ControllerOptions unitOptions;
    unitOptions.frames.interval = std::chrono::milliseconds(o.intervalMs);
    sim::Controller unit(unitOptions);
    sim::TransportOptions lineOptions;
    lineOptions.faults.baud = o.baud;
    lineOptions.transcriptLimit = 4096;
    sim::PtyTransport line(unit, lineOptions);
    std::string error;
    const std::string message = line.start(&error) ? line.slavePath() + "\n" : "!" + error + "\n";
    if (write(pathOut, message.data(), message.size()) < 0)
        _exit(1);
    close(pathOut);
    unsigned char c;
    for (;;) {
        const ssize_t n = read(control, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n == 1 && c > 0)
            line.withUnit([&] { unit.frameStream().options().interval = std::chrono::milliseconds(c); });
    }
    line.stop();
    _exit(0);
}

// Time on a CPU of each of this process's threads, by kind, in ms (from
// /proc: the scheduler's own count, in nanoseconds).
struct ThreadTimes {
    double gui = 0, link = 0, other = 0;
};

ThreadTimes threadTimes()
{
    ThreadTimes t;
    const QString self = QString::number(getpid());
    for (const TaskTime& task : taskTimes()) {
        if (task.tid == self)
            t.gui += task.ms;
        else if (task.name == "sondeck-link")
            t.link += task.ms;
        else
            t.other += task.ms;
    }
    return t;
}

struct Usage {
    double wallMs, cpuMs;
    long switches;
    qint64 bytes;
    ThreadTimes threads;
};

Usage sample(const AppController& app)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {nowMs(), ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_nvcsw + ru.ru_nivcsw, app.bytesReceived(),
            threadTimes()};
}

// The bytes a second the unit sends with frames every `intervalMs` (none
// for 0), as far as a line of `baud` (0: unpaced) carries them.
double expectedRate(int intervalMs, unsigned baud)
{
    if (intervalMs <= 0)
        return 0;
    const double sent = 28.0 * 1000.0 / intervalMs;
    return baud ? std::min(sent, baud / 10.0) : sent;
}

// Prints the phase's CPU as a share of one core (and of it the window's
// thread, the link's I/O thread and the rest), the context switches and the
// bytes received per second, with the verdict on `goalPercent`. False when
// the bytes received are more than 10 % off `rate`: the phase did not
// measure what it says.
bool measure(const char* phase, AppController& app, int seconds, double rate, double goalPercent)
{
    const Usage a = sample(app);
    runEventLoop(seconds * 1000);
    const Usage b = sample(app);
    const double wallMs = b.wallMs - a.wallMs;
    const double wallS = wallMs / 1000.0;
    auto share = [&](double before, double after) { return 100.0 * (after - before) / wallMs; };
    std::printf("  %-44s CPU %6.2f %% of one core (window %.2f, link %.2f, other %.2f)  %6.0f wakeups/s  %6.0f bytes/s\n",
                phase, share(a.cpuMs, b.cpuMs), share(a.threads.gui, b.threads.gui),
                share(a.threads.link, b.threads.link), share(a.threads.other, b.threads.other),
                double(b.switches - a.switches) / wallS, double(b.bytes - a.bytes) / wallS);
    const double cpu = share(a.cpuMs, b.cpuMs);
    std::printf("    goal under %g %%: %s\n", goalPercent, cpu < goalPercent ? "met" : "MISSED");
    const double got = double(b.bytes - a.bytes) / wallS;
    const bool rateOk = rate == 0 ? got == 0 : std::abs(got - rate) <= 0.1 * rate;
    if (!rateOk)
        std::printf("    FAILED: %.0f bytes/s received, %.0f expected: this phase does not measure what it says\n",
                    got, rate);
    std::fflush(stdout);
    return rateOk;
}

// Fills the terminal text to its line bound with the frames the unit sends,
// so that a phase sees what a long run shows: every append drops as many old
// lines as it adds.
void fillToBound(TerminalTab& tab)
{
    const sim::SweepScenario scenario;
    const QTextDocument* doc = tab.terminalText()->document();
    uint8_t count = 0;
    for (int frame = 0; frame < 200000 && doc->blockCount() < TerminalTab::kMaxLines; frame += 100) {
        QByteArray batch;
        for (int i = 0; i < 100; ++i) {
            const auto at = std::chrono::milliseconds(10 * (frame + i));
            batch += QByteArray::fromStdString(sim::encodeFrame(count++, sim::scenarioFrameWords(scenario, at)));
        }
        tab.showReceived(batch);
    }
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        if (a == "--modes") {
            o.modes.clear();
            for (const char* p = argv[++i]; *p; ++p) {
                if (*p == ',')
                    continue;
                if (*p < '0' || *p > '4')
                    return false;
                o.modes.push_back(*p - '0');
            }
            if (o.modes.empty())
                return false;
            continue;
        }
        const int v = std::atoi(argv[++i]);
        if (a == "--seconds" && v > 0)
            o.seconds = v;
        else if (a == "--interval-ms" && v > 0 && v <= 255)
            o.intervalMs = v;
        else if (a == "--baud" && v >= 0)
            o.baud = unsigned(v);
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: idle_cpu [--seconds N] [--interval-ms 1..255] [--baud B] [--modes 0,1,2,3,4]\n");
        return 2;
    }

    // The virtual controller first, while this process has a single thread.
    int pathPipe[2], controlPipe[2];
    if (pipe(pathPipe) != 0 || pipe(controlPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::fflush(nullptr);
    const pid_t unitPid = fork();
    if (unitPid < 0) {
        std::perror("fork");
        return 1;
    }
    if (unitPid == 0) {
        close(pathPipe[0]);
        close(controlPipe[1]);
        runVirtualController(o, pathPipe[1], controlPipe[0]);
    }
    close(pathPipe[1]);
    close(controlPipe[0]);
    const std::string slavePath = readLine(pathPipe[0], 5000);
    close(pathPipe[0]);
    auto endUnit = [&] {
        close(controlPipe[1]);
        waitpid(unitPid, nullptr, 0);
    };
    auto setInterval = [&](int ms) {
        const unsigned char c = static_cast<unsigned char>(ms);
        return write(controlPipe[1], &c, 1) == 1;
    };
    if (slavePath.empty() || slavePath[0] == '!') {
        std::fprintf(stderr, "no virtual controller: %s\n", slavePath.empty() ? "no answer" : slavePath.c_str() + 1);
        endUnit();
        return 1;
    }

    int result = 0;
    {
        QTemporaryDir dir;
        if (!bench::makeWorkFolder(dir, {QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 1"),
                                         QStringLiteral("COM_Port = COM9"), QStringLiteral("Main_Panel = 1"),
                                         QStringLiteral("Cbo_RxDataMode = 1"), QStringLiteral("[Ports]"),
                                         QStringLiteral("COM9 = ") + QString::fromStdString(slavePath)})) {
            endUnit();
            return 1;
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication qapp(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Sondeck"));
        bench::PrintingBoxes boxes;
        AppController app(&boxes);
        if (!app.start(QDir(dir.path()))) {
            endUnit();
            return 1;
        }
        app.window()->show();
        runEventLoop(500);  // start-up settles: first paint, port opened
        MainWindow* w = app.window();
        TerminalTab* tab = app.terminalTab();
        if (!app.link().isOpen() || app.link().linkPortName() != QLatin1String("COM9")) {
            std::fprintf(stderr, "COM9 (%s) was not opened at start-up\n", slavePath.c_str());
            result = 1;
        } else if (!tab || w->currentTab() != MainWindow::kTerminal || tab->displayMode() != 1) {
            std::fprintf(stderr, "start-up did not show the Terminal tab in mode 1\n");
            result = 1;
        } else {
            const QStringList labels = kRxModeLabels.split(QLatin1Char('|'));
            const int fastMs = std::max(1, o.intervalMs / 10);
            std::printf("Sondeck with COM9 open (virtual controller on %s), %d s per phase\n", slavePath.c_str(),
                        o.seconds);
            bool ratesOk = measure("nothing arriving:", app, o.seconds, 0, 0.5);
            app.link().sendLine("t1");
            runEventLoop(1000);
            char phase[96];
            const char* paced = o.baud ? " (paced)" : "";
            for (const int mode : o.modes) {
                tab->setDisplayMode(mode);
                tab->clearTerminal();
                std::printf("Terminal tab shown, mode %d \"%s\"\n", mode, qPrintable(labels.value(mode)));
                if (!setInterval(o.intervalMs)) {
                    std::perror("frame interval");
                    result = 1;
                    break;
                }
                runEventLoop(500);
                const double rate = expectedRate(o.intervalMs, o.baud);
                std::snprintf(phase, sizeof phase, "frames every %d ms%s, text growing:", o.intervalMs, paced);
                ratesOk &= measure(phase, app, o.seconds, rate, 2);
                fillToBound(*tab);
                runEventLoop(500);
                std::snprintf(phase, sizeof phase, "frames every %d ms%s, text full:", o.intervalMs, paced);
                ratesOk &= measure(phase, app, o.seconds, rate, 2);
                setInterval(fastMs);
                runEventLoop(500);
                const double fastRate = expectedRate(fastMs, o.baud);
                std::snprintf(phase, sizeof phase, "frames every %d ms%s, text full:", fastMs, paced);
                ratesOk &= measure(phase, app, o.seconds, fastRate, fastRate > 10000 ? 10 : 2);
            }
            setInterval(o.intervalMs);
            tab->setDisplayMode(1);
            w->selectTab(MainWindow::kGeneral);
            std::printf("General tab shown\n");
            runEventLoop(500);
            std::snprintf(phase, sizeof phase, "frames every %d ms%s:", o.intervalMs, paced);
            ratesOk &= measure(phase, app, o.seconds, expectedRate(o.intervalMs, o.baud), 1);
            if (!ratesOk)
                result = 1;
            app.link().sendLine("tf");
            runEventLoop(200);
            w->selectTab(MainWindow::kTerminal);  // as found, for the settings saved at the end
        }
        app.window()->close();
    }
    endUnit();
    return result;
}
