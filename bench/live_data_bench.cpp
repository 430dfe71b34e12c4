// Live data at full tilt: the virtual controller streams frames into the
// data viewer with the live chart shown and a log running, first on a line
// paced at 19200 baud (--baud), byte by byte as a UART delivers them, a frame
// every 15 ms (about 68 a second), and then on an unpaced line every 1 ms.
// For each rate: frames parsed against frames the unit sent (goal 1.0), log
// rows written against rows expected, and the CPU of this process (the whole
// of Sondeck) as a share of one core (goal on the paced line: under 3 %).
//
//   live_data_bench [--seconds N] [--baud B] [--no-chart]
//
// The virtual controllers run in child processes (forked before Qt starts),
// one per line, so the CPU figures are Sondeck's own.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/unit_process.h"
#include "frames/data_viewer_window.h"
#include "frames/live_chart_window.h"
#include "frames/live_data_wiring.h"

using namespace sondeck;
using sondeck::bench::cpuMs;
using sondeck::bench::nowMs;
using sondeck::bench::residentKib;
using sondeck::bench::runEventLoop;

int main(int argc, char** argv)
{
    int seconds = 60;
    unsigned baud = 19200;
    bool chart = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-chart") {
            chart = false;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (a == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--baud")
            baud = unsigned(std::max(0, std::atoi(argv[i + 1])));
        ++i;
    }

    // Stopped in reverse order: the second child holds the first one's pipes.
    bench::ControllerProcess pacedUnit;
    bench::ControllerProcess fastUnit;
    if (!pacedUnit.start(baud) || !fastUnit.start(0))
        return 1;
    const std::string path = pacedUnit.path();

    int result = 0;
    {
        QTemporaryDir dir;
        // Items logged and charted: Lambda-16 (as lambda), Ipx and Status.
        if (!bench::makeWorkFolder(dir, bench::liveDataSettings(dir.filePath(QStringLiteral("drive.csv")), path)))
            return 1;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication qapp(argc, argv);
        bench::PrintingBoxes boxes;
        AppController app(&boxes);
        if (!app.start(QDir(dir.path())) || !app.link().isOpen()) {
            std::fprintf(stderr, "COM9 did not open\n");
            return 1;
        }
        app.window()->show();
        LiveDataWiring& live = app.liveData();
        std::printf("Data viewer%s and a log of 3 items at 10 rows/s; %d s per rate\n", chart ? ", live chart" : "",
                    seconds);
        char pacedName[64];
        std::snprintf(pacedName, sizeof pacedName, "every 15 ms (line paced at %u baud, ~68/s)", baud);
        const struct {
            bench::ControllerProcess* unit;
            int intervalMs;
            const char* name;
            double goalPercent;
        } rates[] = {{&pacedUnit, 15, pacedName, 3}, {&fastUnit, 1, "every 1 ms (unpaced)", 0}};
        for (const auto& r : rates) {
            if (r.unit != &pacedUnit &&
                !app.link().openDevice(QString::fromStdString(r.unit->path()), QStringLiteral("COM9"), false)) {
                std::fprintf(stderr, "the unpaced line did not open\n");
                result = 1;
                break;
            }
            auto framesSent = [&] { return r.unit->framesSent(); };
            r.unit->setIntervalMs(static_cast<unsigned char>(r.intervalMs));
            const long long sentBefore = framesSent();
            const quint64 parsedBefore = live.session().counters().good;
            live.openViewer();  // sends t1
            DataViewerWindow* viewer = live.viewer();
            if (!viewer) {
                result = 1;
                break;
            }
            if (chart)
                viewer->chartButton()->click();
            runEventLoop(300);  // the first frames are in before the log starts
            const double logStart = nowMs();
            viewer->logButton()->click();
            runEventLoop(200);
            const double wall0 = nowMs();
            const double cpu0 = cpuMs();
            // Memory after the first 10 % of the run (chart and log buffers
            // filling) and at its end.
            runEventLoop(seconds * 100);
            const long rssEarly = residentKib();
            runEventLoop(seconds * 900);
            const long rssEnd = residentKib();
            const double cpu = 100.0 * (cpuMs() - cpu0) / (nowMs() - wall0);
            viewer->logButton()->click();
            // One row at the start and one every 100 ms of the log's time.
            const long long rowsExpected = (long long)((nowMs() - logStart) / 100.0) + 1;
            const long long rows = live.session().logger().rows();
            app.link().sendLine("tf");
            runEventLoop(500);
            const long long sent = framesSent() - sentBefore;
            const quint64 parsed = live.session().counters().good - parsedBefore;
            std::printf("  frames %-44s parsed/sent %llu/%lld = %.4f, bad %llu, skipped %llu bytes; rows %lld (%lld "
                        "expected); CPU %.2f %% of one core; chart redraws %d; resident %ld KiB -> %ld KiB\n",
                        r.name, static_cast<unsigned long long>(parsed), sent, sent > 0 ? double(parsed) / sent : 0.0,
                        static_cast<unsigned long long>(live.session().counters().badChecksum),
                        static_cast<unsigned long long>(live.session().counters().skippedBytes), rows,
                        rowsExpected, cpu, live.chart() ? live.chart()->redraws() : -1, rssEarly, rssEnd);
            if (r.goalPercent > 0)
                std::printf("    CPU goal under %g %%: %s\n", r.goalPercent, cpu < r.goalPercent ? "met" : "MISSED");
            std::fflush(stdout);
            viewer->close();
            runEventLoop(200);
        }
        app.shutdown();
    }
    fastUnit.stop();
    pacedUnit.stop();
    return result;
}
