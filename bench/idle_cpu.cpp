// CPU Sondeck uses with its link port open: first with nothing arriving,
// then with the virtual controller streaming data frames.
//
//   idle_cpu [--seconds N] [--interval-ms M] [--baud B]
//
// The virtual controller runs in a child process (forked before Qt starts),
// so the figures are Sondeck's own: the main window, the link's I/O thread
// and everything else in this process. Its pseudo-terminal is named COM9 in
// the working folder's Sondeck.ini, so start-up opens it by itself. For each
// phase the process CPU time (user + system, all threads) over N seconds of
// event loop is given as a percentage of one core, with the context switches
// per second (how often the process woke).
//
// Streaming: "t1" goes to the controller through the link; it then sends a
// 28-byte frame every M ms (default 14: about 2 KB/s). With --baud the line
// is paced byte by byte at that speed, as a real serial line would be.
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "bench/bench_support.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"

using namespace sondeck;
using sondeck::bench::nowMs;

namespace {

struct Options {
    int seconds = 10;
    int intervalMs = 14;
    unsigned baud = 0;
};

// The virtual controller in a child process. It writes its pty path (or
// "!" and a reason) on `pathOut`, then plays the unit until `hold` closes.
[[noreturn]] void runVirtualController(const Options& o, int pathOut, int hold)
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
    char c;
    for (;;) {
        const ssize_t n = read(hold, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    line.stop();
    _exit(0);
}

// Reads one line from `fd` within `timeoutMs`; empty on failure.
std::string readLine(int fd, int timeoutMs)
{
    std::string text;
    const double until = nowMs() + timeoutMs;
    char c;
    while (nowMs() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(until - nowMs()) + 1) <= 0)
            continue;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        text += c;
    }
    return text;
}

struct Usage {
    double wallMs, cpuMs;
    long switches;
    qint64 bytes;
};

Usage sample(const AppController& app)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {nowMs(), ms(ru.ru_utime) + ms(ru.ru_stime), ru.ru_nvcsw + ru.ru_nivcsw, app.bytesReceived()};
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measure(const char* phase, AppController& app, int seconds)
{
    const Usage a = sample(app);
    runEventLoop(seconds * 1000);
    const Usage b = sample(app);
    const double wallS = (b.wallMs - a.wallMs) / 1000.0;
    std::printf("  %-28s CPU %6.2f %% of one core   %7.1f wakeups/s   %7.0f bytes/s received\n", phase,
                100.0 * (b.cpuMs - a.cpuMs) / (b.wallMs - a.wallMs), double(b.switches - a.switches) / wallS,
                double(b.bytes - a.bytes) / wallS);
    std::fflush(stdout);
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const int v = std::atoi(argv[++i]);
        if (a == "--seconds" && v > 0)
            o.seconds = v;
        else if (a == "--interval-ms" && v > 0)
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
        std::fprintf(stderr, "usage: idle_cpu [--seconds N] [--interval-ms M] [--baud B]\n");
        return 2;
    }

    // The virtual controller first, while this process has a single thread.
    int pathPipe[2], holdPipe[2];
    if (pipe(pathPipe) != 0 || pipe(holdPipe) != 0) {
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
        close(holdPipe[1]);
        runVirtualController(o, pathPipe[1], holdPipe[0]);
    }
    close(pathPipe[1]);
    close(holdPipe[0]);
    const std::string slavePath = readLine(pathPipe[0], 5000);
    close(pathPipe[0]);
    auto endUnit = [&] {
        close(holdPipe[1]);
        waitpid(unitPid, nullptr, 0);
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
                                         QStringLiteral("COM_Port = COM9"), QStringLiteral("[Ports]"),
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
        if (!app.link().isOpen() || app.link().linkPortName() != QLatin1String("COM9")) {
            std::fprintf(stderr, "COM9 (%s) was not opened at start-up\n", slavePath.c_str());
            result = 1;
        } else {
            std::printf("Sondeck with COM9 open (virtual controller on %s), %d s per phase\n", slavePath.c_str(),
                        o.seconds);
            measure("nothing arriving:", app, o.seconds);
            app.link().sendLine("t1");
            runEventLoop(1000);
            char phase[64];
            std::snprintf(phase, sizeof phase, "frames every %d ms%s:", o.intervalMs, o.baud ? " (paced)" : "");
            measure(phase, app, o.seconds);
            app.link().sendLine("tf");
            runEventLoop(200);
        }
        app.window()->close();
    }
    endUnit();
    return result;
}
