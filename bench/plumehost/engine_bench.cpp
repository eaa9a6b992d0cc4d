// One full point source through the engine, in memory: the template of
// `plumehost new valtor` (full meteorology, automated distances 1 to
// 50000 m, discrete distances, fumigation) with and without its building,
// every report buffer formed. Then the same scenario through the host's
// in-memory run (inputs formed, results read back) and as one sweep row
// (the row's cells checked, run, and its results.csv line formed), so
// that the host's share shows beside the model's.
//
//   build/bench/plumehost/plumehost_engine_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "engine/engine.h"
#include "host/analysis/run.h"
#include "host/core/input_files.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/sweep/sweep.h"

namespace {

toml::table templateDoc(bool building) {
    toml::table doc = toml::parse(*plumehost::scenarioTemplate("valtor"));
    if (!building) doc.erase("building");
    return doc;
}

plumehost::Scenario templateScenario(bool building) {
    plumehost::Parsed p = plumehost::readScenario(templateDoc(building), "template");
    if (!p.scenario) throw std::runtime_error(plumehost::describe(p.problems.front()));
    return *p.scenario;
}

// The request a host makes of the engine for the scenario (as run.cpp).
engine::Request requestFor(const plumehost::Scenario& s) {
    const plumehost::ModelInput in = plumehost::modelInput(s);
    engine::Request r;
    r.model = engine::Model::Valtor;
    for (const auto& f : in.files) {
        if (f.name == in.standardInput) r.standardInput = f.content;
        else r.files.push_back({f.name, f.content});
    }
    r.files.push_back({"ERROR.OUT", in.marker});
    r.displayImage = true;
    return r;
}

void EngineRun(benchmark::State& state) {
    const engine::Request request = requestFor(templateScenario(state.range(0) != 0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        engine::Result r = engine::run(request);
        if (r.status != engine::Status::Completed) {
            state.SkipWithError("the run failed");
            break;
        }
        for (const auto& f : r.files) bytes += f.bytes.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["report_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(EngineRun)->ArgName("building")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void HostRunInMemory(benchmark::State& state) {
    const plumehost::Scenario s = templateScenario(state.range(0) != 0);
    plumehost::RunOptions o;
    o.echo = false;
    o.plots = false;
    for (auto _ : state) {
        plumehost::RunReport r = plumehost::runScenario(s, {}, o);
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(HostRunInMemory)->ArgName("building")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Rows of stacks.csv's kind over the template: 100 rows on one thread, the
// time given per row.
void SweepRow(benchmark::State& state) {
    const std::vector<std::string> header = {"id", "title", "source.Q", "source.HS", "building.HB"};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back({"s" + std::to_string(i), "STACK " + std::to_string(i), std::to_string(10 + i * 7),
                        std::to_string(20 + i % 80), state.range(0) ? std::to_string(10 + i % 30) : ""});
    // The template as the base of every row, as a "scenario" column would.
    const std::string base = "/tmp/plumehost-engine-bench-base.toml";
    {
        std::ostringstream text;
        text << templateDoc(state.range(0) != 0);
        FILE* f = std::fopen(base.c_str(), "w");
        std::fputs(text.str().c_str(), f);
        std::fclose(f);
    }
    std::vector<std::string> h = header;
    h.push_back("scenario");
    for (auto& r : rows) r.push_back(base);
    plumehost::RowsOptions o;
    o.jobs = 1;
    for (auto _ : state) {
        auto out = plumehost::runRows(h, rows, o);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
    std::remove(base.c_str());
}
BENCHMARK(SweepRow)->ArgName("building")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
