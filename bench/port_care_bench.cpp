// What the port checks cost on the GUI thread: the system's facts about a
// port (read when a port will not open and for "Port help"), and the port
// list rebuilt after each change of the device folders.
#include "link/port_list.h"
#include "platform/port_help.h"
#include "settings/port_map.h"

#include <benchmark/benchmark.h>

using namespace sondeck;

namespace {

void gatherFacts(benchmark::State& state)
{
    const bool trialOpen = state.range(0) != 0;
    for (auto _ : state) {
        PortFacts facts = gatherPortFacts(QStringLiteral("COM1"), QStringLiteral("/dev/null"), trialOpen);
        benchmark::DoNotOptimize(checkPort(facts));
    }
}
BENCHMARK(gatherFacts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void rebuildPortList(benchmark::State& state)
{
    for (auto _ : state) {
        PortMap map;
        benchmark::DoNotOptimize(listPorts(map, 32, systemSerialDevices()));
    }
}
BENCHMARK(rebuildPortList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
