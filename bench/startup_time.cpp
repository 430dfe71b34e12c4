// Start-up time to the first painted main window, on the offscreen platform.
//
//   startup_time [--runs N] [--sondeck PATH]
//
// Each run is a fresh process in a fresh working folder holding copies of
// WBdata.ini and dConf.ini. Two kinds of runs:
//  - this tool started again as a child that builds the application exactly
//    as the sondeck program does and notes when start() is called, when the
//    window is shown and when its first paint has been flushed;
//  - the real sondeck program: it has no "window shown" signal of its own,
//    so Qt's painting log (qt.widgets.painting) is switched on and the first
//    "Flushing ... of sondeck::MainWindow" line on its stderr is the moment
//    the window got its first pixels. The program is then terminated.
// All times come from the system's monotonic clock, shared by both processes.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "bench/bench_support.h"

using namespace sondeck;
using sondeck::bench::nowMs;

namespace {

constexpr int kRunTimeoutMs = 30000;

// Notes the first paint of the window; the moment is taken once the paint
// event (and the flush that follows it) is done.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    paintedMs = nowMs();
                    qApp->quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
    double paintedMs = 0;

private:
    bool seen_ = false;
};

// One start-up, built the way app/main.cpp builds it. Prints the moments
// (monotonic clock, ms): main entered, start() called, show() returned,
// first paint done.
int runChild(int argc, char** argv, const QString& folder)
{
    const double mainMs = nowMs();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondeck"));

    DialogBoxPresenter boxes;
    AppController controller(&boxes);
    const double startMs = nowMs();
    if (!controller.start(QDir(folder)))
        return 2;
    FirstPaint firstPaint;
    controller.window()->installEventFilter(&firstPaint);
    controller.window()->show();
    const double shownMs = nowMs();
    app.exec();
    if (firstPaint.paintedMs == 0)
        return 3;
    std::printf("%.3f %.3f %.3f %.3f\n", mainMs, startMs, shownMs, firstPaint.paintedMs);
    return 0;
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

struct ChildTimes {
    double exec, main, start, shown, painted;
};

bool runOnce(ChildTimes& t)
{
    QTemporaryDir dir;
    if (!bench::makeWorkFolder(dir))
        return false;
    QProcess child;
    child.setProcessEnvironment(offscreenEnvironment());
    t.exec = nowMs();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
    if (!child.waitForFinished(kRunTimeoutMs) || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "a start-up run failed (exit code %d)\n%s", child.exitCode(),
                     child.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4)
        return false;
    t.main = f[0].toDouble();
    t.start = f[1].toDouble();
    t.shown = f[2].toDouble();
    t.painted = f[3].toDouble();
    return true;
}

// Exec of the sondeck program to its window's first flush; < 0 on failure.
double runSondeckOnce(const QString& program)
{
    QTemporaryDir dir;
    if (!bench::makeWorkFolder(dir))
        return -1;
    QProcess p;
    QProcessEnvironment env = offscreenEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting.info=true"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setReadChannel(QProcess::StandardError);
    const double execMs = nowMs();
    p.start(program, {});
    double flushedMs = -1;
    while (flushedMs < 0 && nowMs() - execMs < kRunTimeoutMs && p.waitForReadyRead(kRunTimeoutMs)) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine();
            if (line.startsWith("qt.widgets.painting: Flushing QRegion") && line.contains("of sondeck::MainWindow")) {
                flushedMs = nowMs();
                break;
            }
        }
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    return flushedMs < 0 ? -1 : flushedMs - execMs;
}

void printRow(const char* what, const std::vector<double>& values)
{
    const bench::Summary s = bench::summarize(values);
    std::printf("  %-52s %8.1f %8.1f\n", what, s.median, s.max);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    int runs = 10;
    QString sondeckProgram = QStringLiteral(SONDECK_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--sondeck") && i + 1 < args.size())
            sondeckProgram = args[++i];
        else {
            std::fprintf(stderr, "usage: startup_time [--runs N] [--sondeck PATH]\n");
            return 2;
        }
    }

    std::vector<double> startToShown, startToPaint, mainToPaint, execToPaint, sondeckExec;
    for (int i = 0; i < runs; ++i) {
        ChildTimes t{};
        if (!runOnce(t))
            return 1;
        startToShown.push_back(t.shown - t.start);
        startToPaint.push_back(t.painted - t.start);
        mainToPaint.push_back(t.painted - t.main);
        execToPaint.push_back(t.painted - t.exec);
        // Taken in turn with the in-process runs, so both see the same load.
        const double ms = runSondeckOnce(sondeckProgram);
        if (ms < 0) {
            std::fprintf(stderr, "%s: no first flush of the main window seen\n", qPrintable(sondeckProgram));
            return 1;
        }
        sondeckExec.push_back(ms);
    }

    std::printf("Start-up to the first painted main window, offscreen, %d runs (ms)\n", runs);
    std::printf("  %-52s %8s %8s\n", "", "median", "max");
    printRow("in process: start() to window shown", startToShown);
    printRow("in process: start() to first paint", startToPaint);
    printRow("in process: main() to first paint", mainToPaint);
    printRow("whole process: exec to first paint (this tool)", execToPaint);
    printRow("whole process: exec of sondeck to first flush", sondeckExec);
    return 0;
}
