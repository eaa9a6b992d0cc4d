// One full summary: both tables for five sampling times, the report pages
// and the plot records, written to memory.
#include <benchmark/benchmark.h>

#include "puff/state.h"
#include "puff/summary.h"

namespace {

void runSummary(benchmark::State& state, float HREL, float DMIN) {
    for (auto _ : state) {
        records::MemoryUnit report, graph, console;
        puff::Units u{report, graph, console};
        std::array<float, 13> XTAB = puff::PuffState{}.XTAB;
        puff::PUFFSUM(1000.0f, HREL, 0.0f, 0.0f, XTAB, DMIN, 1, u);
        benchmark::DoNotOptimize(graph.lines.data());
    }
}

// Elevated release, unstable peaks beyond DMIN: five unstable searches.
void BM_PuffsumElevated(benchmark::State& state) { runSummary(state, 100.0f, 0.01f); }
// DMIN beyond the unstable peak: all three categories searched.
void BM_PuffsumAllCategories(benchmark::State& state) { runSummary(state, 100.0f, 2.0f); }

}  // namespace

BENCHMARK(BM_PuffsumElevated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PuffsumAllCategories)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
