// Redrawing the table graph: the whole picture of a 65-entry table with
// every option on, into a 700 x 400 image (the graph's size in a main
// window of about 820 x 700), offscreen. Goal: under 5 ms per redraw.
//
//   table_graph_bench [--runs N] [--width W --height H]
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "tables/output_table_model.h"
#include "tables/table_graph.h"

using namespace sondeck;
using namespace sondeck::bench;

// Builds one model and graph state up front, then times repeated redraws of that unchanged
// picture, so the spread between runs comes from drawing alone.
int main(int argc, char** argv)
{
    // Must precede the QApplication, whose constructor picks the platform plugin; it replaces any
    // value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 500;
    int width = 700;
    int height = 400;
    // Arguments are read in pairs: an unknown pair is skipped, and a last option without a value
    // is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--width") == 0)
            width = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--height") == 0)
            height = std::atoi(argv[i + 1]);
    }
    OutputTableModel model;
    model.selectPin(parsePinDefinition(QStringLiteral("Voltrak"), QStringLiteral("*D12|$07A|5.0|4095|4095")).pin);
    model.points().midPointCount = 2;
    model.points().text(PointField::Mid1Variable) = QStringLiteral("12");
    model.points().text(PointField::Mid1Volts) = QStringLiteral("1");
    model.points().text(PointField::Mid2Variable) = QStringLiteral("15");
    model.points().text(PointField::Mid2Volts) = QStringLiteral("3");
    if (!model.generateFromLinearPoints().ok)
        return 1;
    // Needs the generated table: each unit count is half the table's own, 4000 giving 2000, so the
    // two sets of values differ.
    for (int i = 0; i < kGridPoints; ++i)
        model.setUnitCount(i, model.table().entries[size_t(i)].dacCount / 2);
    GraphState state;
    state.options = GraphOptions{true, true, true, true};
    state.click = QPoint(width / 2, height / 2);
    state.testMarkerIpx = 4000;
    state.testValue = 2000;

    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int r = 0; r < runs; ++r) {
        // The clock is read again before the null check, and the drawing is destroyed after that,
        // so neither counts towards the redraw.
        const double start = nowMs();
        const GraphDrawing d = drawTableGraph(model, state, QSize(width, height));
        times.push_back(nowMs() - start);
        if (d.image.isNull())
            return 1;
    }
    const Summary s = summarize(times);
    std::printf("table graph redraw %dx%d, %d runs: median %.3f ms, max %.3f ms\n", width, height, runs, s.median,
                s.max);
    // Success means every redraw gave an image; the 5 ms goal does not affect the exit code.
    return 0;
}
