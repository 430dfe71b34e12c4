// Time to generate a whole output table from linear data points, as the
// Tables tab does on every edit of a point: the default AFR line, four
// points with "Volts?" set, and the same on the % Oxygen axis.
#include "tables/output_table_model.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace sondeck;

namespace {

void setPoints(OutputTableModel& model, std::initializer_list<const char*> texts, int mids, bool limitVolts)
{
    int i = 0;
    for (const char* t : texts)
        model.points().texts[std::size_t(i++)] = QString::fromLatin1(t);
    model.points().midPointCount = mids;
    model.points().useLimitVolts = limitVolts;
}

void run(benchmark::State& state, OutputTableModel& model)
{
    for (auto _ : state) {
        GenerationResult r = model.generateFromLinearPoints();
        if (!r.ok) {
            state.SkipWithError("generation refused the points");
            return;
        }
        benchmark::DoNotOptimize(model.table());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65);  // entries
}

void BM_GenerateDefaultAfrLine(benchmark::State& state)
{
    OutputTableModel model;
    model.rebuildAfrGrid();
    run(state, model);
}
BENCHMARK(BM_GenerateDefaultAfrLine);

void BM_GenerateFourPointsLimitVolts(benchmark::State& state)
{
    OutputTableModel model;
    setPoints(model, {"10", "13", "16", "18", "0.5", "1.5", "3.5", "4.5", "0.1", "4.9", "14.7"}, 2, true);
    model.rebuildAfrGrid();
    run(state, model);
}
BENCHMARK(BM_GenerateFourPointsLimitVolts);

void BM_GenerateOxygenAxis(benchmark::State& state)
{
    OutputTableModel model;
    model.setAxisVariable(AxisVariable::Oxygen);
    setPoints(model, {"-8", "0", "0", "20", "5", "0", "0", "0", "0.1", "0.1", "14.7"}, 0, false);
    run(state, model);
}
BENCHMARK(BM_GenerateOxygenAxis);

}  // namespace

BENCHMARK_MAIN();
