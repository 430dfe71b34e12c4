// Log writer throughput on its own: records of eight items written to a
// file, CSV and the tab-separated log (goal: at least 100,000 rows a second).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "frames/log_writer.h"

namespace {

using sondeck::LogColumn;
using sondeck::LogFormat;
using sondeck::LogWriter;

void writeRows(benchmark::State& state, LogFormat format)
{
    QTemporaryDir dir;
    std::vector<LogColumn> columns;
    for (int i = 0; i < 8; ++i)
        columns.push_back({QStringLiteral("Item %1").arg(i), QStringLiteral("raw"), i % 2 ? 4 : 0});
    std::vector<std::optional<double>> values(8);
    int file = 0;
    long long rows = 0;
    for (auto _ : state) {
        LogWriter w;
        w.open(dir.filePath(QStringLiteral("log%1.txt").arg(file++)), format, QStringLiteral("bench"), columns);
        auto now = LogWriter::Clock::now();
        for (int r = 0; r < 100000; ++r) {
            for (int i = 0; i < 8; ++i)
                values[std::size_t(i)] = 1000.0 + r * 0.37 + i;
            now += std::chrono::microseconds(100);  // the clock a real log would see
            w.writeRow(r * 0.0001, values, now);
        }
        w.close();
        rows += 100000;
    }
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

void BM_LogCsv(benchmark::State& state) { writeRows(state, LogFormat::Csv); }
void BM_LogMsl(benchmark::State& state) { writeRows(state, LogFormat::Msl); }

BENCHMARK(BM_LogCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogMsl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
