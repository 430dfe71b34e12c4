// Redrawing the live chart after an hour of data: 68 frames a second of
// Lambda-16, RPM and T1 and the meter's lambda at 10 readings a second, a
// marker every 5 minutes, drawn into a 1000 x 700 chart (offscreen): the
// whole hour, the last 30 s as it follows, and zoomed into a minute.
// Goal: under 16 ms per redraw.
//
//   live_chart_bench [--runs N] [--minutes M] [--width W --height H]
//   LIVE_CHART_BENCH_PNG=/some/name saves the drawn views to look at.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "frames/chart_history.h"
#include "frames/live_chart_window.h"

using namespace sondeck;
using namespace sondeck::bench;

namespace {

constexpr double kGoalMs = 16.0;
constexpr double kFramesPerSecond = 68;

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 100;
    int minutes = 60;
    int width = 1000;
    int height = 700;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--width") == 0)
            width = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--height") == 0)
            height = std::atoi(argv[i + 1]);
    }

    // Items as the data viewer charts them: Lambda-16, T1, RPM (in lambda,
    // degrees C and rpm) and the meter's lambda.
    ChartHistory history;
    const int frames = int(minutes * 60 * kFramesPerSecond);
    const double fillStart = nowMs();
    for (int i = 0; i < frames; ++i) {
        const double t = i / kFramesPerSecond;
        const double load = 0.5 + 0.5 * std::sin(t / 40);
        history.add(2, t, 0.85 + 0.3 * load + 0.01 * std::sin(t * 7) + (i % 997 == 0 ? 0.4 : 0));
        history.add(7, t, 650 + 200 * load + 3 * std::sin(t * 3));
        history.add(11, t, 1000 + 5000 * load + 40 * std::sin(t * 11));
        if (i % 7 == 0)
            history.add(13, t, 0.86 + 0.3 * load);
        if (i % int(300 * kFramesPerSecond) == 0)
            history.addMarker(history.secondsAt(t));
    }
    const double fillMs = nowMs() - fillStart;

    LiveChartWindow window(history);
    window.resize(width, height);
    window.show();
    LiveChartPlot* plot = window.plot();
    QImage image(plot->size(), QImage::Format_ARGB32_Premultiplied);

    std::printf("live chart redraw, %d min at %.0f frames/s: %d samples per frame item, %zu points kept "
                "(%zu at most per item); filled in %.0f ms\n",
                minutes, kFramesPerSecond, frames, history.pointsKept(), history.maxPoints(), fillMs);
    const double end = history.latest();
    struct View {
        const char* name;
        double from;
        double to;
        bool follow;
    };
    const View views[] = {
        {"whole run", 0, end, false},
        {"last 30 s, following", 0, 0, true},
        {"zoomed to one minute", end / 2, end / 2 + 60, false},
    };
    bool met = true;
    for (const View& v : views) {
        if (v.follow) {
            window.followLatest();
        } else {
            plot->setRange(v.from, v.to);
        }
        std::vector<double> times;
        times.reserve(std::size_t(runs));
        for (int r = 0; r < runs; ++r) {
            const double start = nowMs();
            QPainter painter(&image);
            plot->paintChart(painter);
            painter.end();
            times.push_back(nowMs() - start);
        }
        const Summary s = summarize(times);
        const bool ok = s.median < kGoalMs;
        met = met && ok;
        std::printf("  %-22s %dx%d, %d runs: median %.2f ms, max %.2f ms  goal under %.0f ms: %s\n", v.name,
                    plot->width(), plot->height(), runs, s.median, s.max, kGoalMs, ok ? "MET" : "MISSED");
        // LIVE_CHART_BENCH_PNG=name: each view saved as name-1.png, name-2.png...
        if (const char* out = std::getenv("LIVE_CHART_BENCH_PNG"))
            image.save(QStringLiteral("%1-%2.png").arg(QString::fromLocal8Bit(out)).arg(&v - views + 1));
    }
    std::printf("verdict: %s\n", met ? "MET" : "MISSED");
    return met ? 0 : 1;
}
