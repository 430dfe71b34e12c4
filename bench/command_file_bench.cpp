// How much a command file costs beyond its exchanges: a file of 1000 "g"
// commands run against the virtual controller on a pseudo-terminal,
//  - as the same 1000 round trips on a bare file descriptor of the line
//    (the yardstick: nothing of Sondeck between the program and the kernel);
//  - as 1000 bare `exchange` calls on the same line;
//  - through the `CommandFileWorker` with no face at all;
//  - from the Command Processor window in a running Sondeck (offscreen),
//    until "End of File" shows in its pane, with the longest stall of the
//    event loop meanwhile (a 5 ms timer records the gaps between its
//    timeouts);
//  - with `sondeck-cli run`, a process of its own, less the time the tool
//    takes for a one-line file (its start-up and port opening).
// Goals: each run / the raw loop at most 1.1 on a paced line; every stall
// under 50 ms. The ratios to the bare exchanges are shown as well.
//
//   command_file_bench [--runs N] [--baud 19200]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/raw_line.h"
#include "bench/silent_report.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "terminal/command_file_wiring.h"
#include "terminal/command_file_worker.h"
#include "terminal/command_window.h"

using namespace sondeck;
using namespace sondeck::bench;

namespace {

constexpr int kLines = 1000;

// A face that shows nothing.
// "g00" to "g3F": the run sends its lines in lower case, so the yardstick
// does too (an upper-case "G" would be refused with a shorter reply).
QString command(int i)
{
    return QStringLiteral("g%1").arg(i % 64, 2, 16, QLatin1Char('0'));
}

QString commandFile(const QTemporaryDir& dir, const QString& name, int lines)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < lines; ++i)
        file.write((command(i) + QStringLiteral("\r\n")).toLatin1());
    return file.fileName();
}

double bareExchanges(const QString& path)
{
    SerialPort port;
    FrameBuilder frames;
    ControllerLink link(port, frames);
    if (!port.openDevice(path, QStringLiteral("COM9"), false))
        return -1;
    // In a thread of its own, as a procedure's exchanges run.
    double took = 0;
    std::thread exchanges([&] {
        const double start = nowMs();
        for (int i = 0; i < kLines; ++i)
            link.exchange(command(i));
        took = nowMs() - start;
    });
    exchanges.join();
    port.closeLinkPort();
    return took;
}

double workerRun(const QString& path, const QString& fileName)
{
    SerialPort port;
    FrameBuilder frames;
    ControllerLink link(port, frames);
    link.setShowCommandsInOutput(true);
    if (!port.openDevice(path, QStringLiteral("COM9"), false))
        return -1;
    SilentReport report;
    CommandFileWorker worker(link, report);
    const double start = nowMs();
    worker.start(fileName);
    worker.wait();
    const double took = nowMs() - start;
    port.closeLinkPort();
    return worker.lastSummary().commands == kLines ? took : -1;
}

struct WindowRun {
    double ms = -1;
    double longestStall = 0;
    double guiCpuMs = 0;      // CPU time of the window's thread during the run
    double programCpuMs = 0;  // of all Sondeck's threads (run without the stall probe)
    double linkCpuMs = 0;     // of the link's I/O thread
};

// The virtual controller runs in this process: its threads are the ones that
// exist before Sondeck starts (the main thread aside).
std::vector<QString> g_simThreads;

void noteSimThreads()
{
    const QString self = QString::number(getpid());
    for (const TaskTime& task : taskTimes())
        if (task.tid != self)
            g_simThreads.push_back(task.tid);
}

// CPU time so far of the virtual controller's threads, and of the link's
// I/O threads now alive, in ms.
double simCpuMs()
{
    double ms = 0;
    for (const TaskTime& task : taskTimes())
        if (std::find(g_simThreads.begin(), g_simThreads.end(), task.tid) != g_simThreads.end())
            ms += task.ms;
    return ms;
}

double linkCpuMs()
{
    double ms = 0;
    for (const TaskTime& task : taskTimes())
        if (task.name == "sondeck-link")
            ms += task.ms;
    return ms;
}

// `probe`: a 5 ms timer measures the event loop's stalls; it wakes the
// window's thread 200 times a second, so the program's CPU is measured on a
// run without it.
WindowRun windowRun(const QString& path, const QString& fileName, bool probe)
{
    QTemporaryDir dir;
    WindowRun result;
    if (!makeWorkFolder(dir, {QStringLiteral("[Main]"), QStringLiteral("AutoOpen_Port = 0")}))
        return result;
    PrintingBoxes boxes;
    AppController app(&boxes);
    if (!app.start(QDir(dir.path())) || !app.link().openDevice(path, QStringLiteral("COM9"), false))
        return result;
    app.window()->show();
    app.openCommandFiles();
    CommandFileWindow* w = app.commandFileWindow();
    if (!w)
        return result;

    std::vector<double> gaps;
    double lastBeat = nowMs();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = nowMs();
        gaps.push_back(now - lastBeat);
        lastBeat = now;
    });
    QEventLoop loop;
    double end = 0;
    // The pane is looked at whenever it changes: no polling timer of our own
    // competes with the run.
    QObject::connect(w->outputPane(), &QPlainTextEdit::textChanged, &loop, [&] {
        if (end == 0 && w->outputPane()->document()->lastBlock().text() == QStringLiteral("End of File")) {
            end = nowMs();
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    const double start = nowMs();
    const double cpuStart = threadCpuMs();
    const double programStart = cpuMs() - simCpuMs();
    const double linkStart = linkCpuMs();
    if (probe)
        beat.start(5);
    w->executeFile(fileName);
    loop.exec();
    beat.stop();
    result.guiCpuMs = threadCpuMs() - cpuStart;
    result.programCpuMs = cpuMs() - simCpuMs() - programStart;
    result.linkCpuMs = linkCpuMs() - linkStart;
    if (end > 0)
        result.ms = end - start;
    for (const double g : gaps)
        result.longestStall = std::max(result.longestStall, g);
    app.shutdown();
    return result;
}

double cliRun(const QString& path, const QString& fileName)
{
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral(SONDECK_CLI_PROGRAM), {QStringLiteral("--port"), path, QStringLiteral("run"), fileName});
    tool.waitForFinished(60000);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        std::fprintf(stderr, "sondeck-cli: %s\n", tool.readAllStandardError().constData());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    unsigned baud = 0;  // 0: as fast as the pseudo-terminal goes
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--baud") == 0)
            baud = unsigned(std::atoi(argv[i + 1]));
    }

    sim::Controller controller;
    sim::LineFaults pace;
    pace.baud = baud;  // a real line's pace: 10 bits a byte
    sim::PtyTransport line(controller, sim::TransportOptions{pace, {}, 1000});
    std::string error;
    if (!line.start(&error)) {
        std::fprintf(stderr, "no virtual controller: %s\n", error.c_str());
        return 1;
    }
    const QString path = QString::fromStdString(line.slavePath());
    QTemporaryDir files;
    const QString big = commandFile(files, QStringLiteral("g1000.ccf"), kLines);
    const QString one = commandFile(files, QStringLiteral("g1.ccf"), 1);

    std::vector<std::string> commands;
    for (int i = 0; i < kLines; ++i)
        commands.push_back(command(i).toStdString());
    noteSimThreads();
    std::vector<double> rawCpu;
    std::vector<double> raw, bare, worker, window, stalls, guiCpu, programCpu, linkCpu, cli, cliOne;
    for (int r = 0; r < runs; ++r) {
        const RawLineRun rawRun = rawLineExchanges(path.toStdString(), commands);
        raw.push_back(rawRun.ms);
        rawCpu.push_back(100 * rawRun.cpuMs / rawRun.ms);
        bare.push_back(bareExchanges(path));
        worker.push_back(workerRun(path, big));
        const WindowRun w = windowRun(path, big, true);
        window.push_back(w.ms);
        stalls.push_back(w.longestStall);
        const WindowRun quiet = windowRun(path, big, false);
        if (quiet.ms > 0) {
            guiCpu.push_back(100 * quiet.guiCpuMs / quiet.ms);
            programCpu.push_back(100 * quiet.programCpuMs / quiet.ms);
            linkCpu.push_back(100 * quiet.linkCpuMs / quiet.ms);
        }
        cliOne.push_back(cliRun(path, one));
        cli.push_back(cliRun(path, big));
    }
    line.stop();

    // Each run's figures are divided by the raw loop of the same run, taken
    // just before: the machine's load changes less within a run.
    std::vector<double> bareRatio, workerRatio, windowRatio, cliRatio;
    for (int r = 0; r < runs; ++r) {
        bareRatio.push_back(bare[r] / raw[r]);
        workerRatio.push_back(worker[r] / raw[r]);
        windowRatio.push_back(window[r] / raw[r]);
        cliRatio.push_back((cli[r] - cliOne[r]) / raw[r]);
    }
    const auto verdict = [](double ratio) { return ratio > 0 && ratio <= 1.1 ? "met" : "missed"; };
    const Summary st = summarize(stalls);
    std::printf("%d runs of %d \"g\" commands against the virtual controller%s (medians)\n", runs, kLines,
                baud ? qPrintable(QStringLiteral(", line paced at %1 baud").arg(baud)) : "");
    std::printf("  raw descriptor loop     %8.1f ms   (the yardstick); its CPU %.2f %% of one core\n",
                summarize(raw).median, summarize(rawCpu).median);
    std::printf("  bare exchanges          %8.1f ms   ratio %.2f\n", summarize(bare).median, summarize(bareRatio).median);
    std::printf("  worker, no face         %8.1f ms   ratio %.2f (goal <= 1.1: %s)\n", summarize(worker).median,
                summarize(workerRatio).median, verdict(summarize(workerRatio).median));
    std::printf("  window, to End of File  %8.1f ms   ratio %.2f (goal <= 1.1: %s); longest event loop stall %.1f ms "
                "(max %.1f; goal < 50)\n",
                summarize(window).median, summarize(windowRatio).median, verdict(summarize(windowRatio).median),
                st.median, st.max);
    const double programShare = summarize(programCpu).median;
    std::printf("  window's CPU (no probe) %8.2f %% of one core, all of Sondeck's threads (window thread %.2f %%, "
                "link %.2f %%)%s\n",
                programShare, summarize(guiCpu).median, summarize(linkCpu).median,
                baud ? (programShare <= 2 ? "; goal <= 2 %: met" : "; goal <= 2 %: missed") : "");
    std::printf("  sondeck-cli run         %8.1f ms   less a 1-line run (%.1f ms): ratio %.2f (goal <= 1.1: %s)\n",
                summarize(cli).median, summarize(cliOne).median, summarize(cliRatio).median,
                verdict(summarize(cliRatio).median));
    return 0;
}
