// How the Terminal tab keeps up with a line that never pauses.
//
//   terminal_ingest [--bytes N] [--mode M] [--current 0|1]
//
// A thread writes N bytes (default 1 MB) into a pseudo-terminal as fast as
// the line takes them. Sondeck's own chain reads them: the link port, the
// application's batching (at most 4096 bytes per pass to the received-bytes
// sink) and the Terminal tab in display mode M (default 2, hexadecimal),
// shown in the main window on the offscreen platform. Printed:
//  - the time until the last byte has been rendered into the terminal text;
//  - the longest stall of the event loop meanwhile: a 5 ms timer records the
//    longest gap between two of its timeouts (goal: every gap under 50 ms);
//  - the longest single pass of the sink and the number of passes;
//  - the lines the terminal text holds at the end (it is bounded).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "bench/bench_support.h"
#include "terminal/terminal_tab.h"

using namespace sondeck;
using sondeck::bench::nowMs;

namespace {

struct Options {
    qint64 bytes = 1 << 20;
    int mode = 2;
    bool current = true;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const long long v = std::atoll(argv[++i]);
        if (a == "--bytes" && v > 0)
            o.bytes = v;
        else if (a == "--mode" && v >= 0 && v <= 4)
            o.mode = int(v);
        else if (a == "--current" && (v == 0 || v == 1))
            o.current = v == 1;
        else
            return false;
    }
    return true;
}

// A pseudo-terminal whose master side the writer thread feeds.
struct Pty {
    int master = -1;
    std::string slavePath;
    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        const char* name = ptsname(master);
        if (!name)
            return false;
        slavePath = name;
        return true;
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
};

// Writes `total` bytes (a repeating 0..255 pattern) without pausing.
void writeAll(int fd, qint64 total, std::atomic<bool>& stop)
{
    char block[4096 + 256];
    for (size_t i = 0; i < sizeof block; ++i)
        block[i] = char(i);
    qint64 done = 0;
    while (done < total && !stop.load()) {
        const size_t n = size_t(std::min<qint64>(4096, total - done));
        const ssize_t w = write(fd, block + done % 256, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            std::perror("write to the pty");
            return;
        }
        done += w;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: terminal_ingest [--bytes N] [--mode 0..4] [--current 0|1]\n");
        return 2;
    }
    Pty pty;
    if (!pty.open()) {
        std::perror("pseudo-terminal");
        return 1;
    }

    QTemporaryDir dir;
    if (!bench::makeWorkFolder(dir))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondeck"));
    bench::PrintingBoxes boxes;
    AppController app(&boxes);
    if (!app.start(QDir(dir.path())))
        return 1;
    if (!app.link().openDevice(QString::fromStdString(pty.slavePath), QStringLiteral("COM1"), false)) {
        std::fprintf(stderr, "the link port did not open %s\n", pty.slavePath.c_str());
        return 1;
    }

    // The Terminal tab that start-up built and wired to the link.
    MainWindow* w = app.window();
    TerminalTab* tab = app.terminalTab();
    if (!tab) {
        std::fprintf(stderr, "no Terminal tab\n");
        return 1;
    }
    tab->setDisplayMode(o.mode);
    w->selectTab(o.current ? MainWindow::kTerminal : MainWindow::kGeneral);
    w->show();

    double longestPass = 0;
    int passes = 0;
    app.setTerminalSink([&](const QByteArray& bytes) {
        const double t0 = nowMs();
        tab->showReceived(bytes);
        longestPass = std::max(longestPass, nowMs() - t0);
        ++passes;
    });

    // Let start-up settle, then stream.
    {
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const qint64 startBytes = app.bytesReceived();

    QEventLoop loop;
    double lastBeat = nowMs();
    double longestGap = 0;
    std::vector<double> gaps;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = nowMs();
        longestGap = std::max(longestGap, now - lastBeat);
        gaps.push_back(now - lastBeat);
        lastBeat = now;
    });
    double doneAt = 0;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (app.bytesReceived() - startBytes >= o.bytes) {
            doneAt = nowMs();
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);

    std::atomic<bool> stop{false};
    const double start = nowMs();
    lastBeat = start;
    beat.start();
    check.start();
    std::thread writer(writeAll, pty.master, o.bytes, std::ref(stop));
    loop.exec();
    beat.stop();
    stop = true;
    // A writer blocked on a full line wakes when the port closes.
    app.link().closeLinkPort();
    writer.join();

    const qint64 got = app.bytesReceived() - startBytes;
    if (doneAt == 0) {
        std::printf("terminal_ingest: only %lld of %lld bytes arrived within 60 s\n", (long long)got,
                    (long long)o.bytes);
        return 1;
    }
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    const double totalMs = doneAt - start;
    std::printf("terminal_ingest: %lld bytes, mode %d, tab %s\n", (long long)o.bytes, o.mode,
                o.current ? "current" : "not current");
    std::printf("  all rendered after   %8.1f ms  (%.2f MB/s)\n", totalMs, double(o.bytes) / 1048576.0 / (totalMs / 1000));
    std::printf("  event loop stall     %8.1f ms longest, %.1f ms at the 99th percentile (goal: < 50 ms)\n",
                longestGap, p99);
    std::printf("  sink passes          %8d, longest %.1f ms\n", passes, longestPass);
    std::printf("  terminal lines       %8d (at most %d)\n", tab->terminalText()->document()->blockCount(),
                TerminalTab::kMaxLines);
    app.shutdown();
    return longestGap < 50 ? 0 : 3;
}
