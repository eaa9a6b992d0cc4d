// Timing of the VALTOR hot path: the concentration formula, METMAX at one
// distance over the full rural meteorology, and the 51 automated distances,
// each without and with a building.
#include <benchmark/benchmark.h>

#include <cmath>

#include "valtor/physics/metmax.h"
#include "valtor/physics/notes.h"
#include "valtor/physics/plume_conc.h"
#include "valtor/physics/source.h"
#include "valtor/state.h"  // XAUTO, the automated distances

namespace {

using valtor::SourceBlock;

constexpr std::array<std::int32_t, 6> kAllClasses = {1, 2, 3, 4, 5, 6};

// A rural stack (height, diameter, exit velocity, gas temperature, in
// 293 K air) with its fluxes, and optionally a building beside it.
SourceBlock ruralStack(float HS, float DS, float VS, float TS) {
    SourceBlock st;
    st.IOPT = 2;
    st.Q = 100.0f;
    st.HS = HS;
    st.DS = DS;
    st.VS = VS;
    st.TS = TS;
    st.TA = 293.0f;
    const valtor::Fluxes f = valtor::stackFluxes(st, valtor::FluxOrder::Sequential);
    st.FB = f.FB;
    st.FM = f.FM;
    return st;
}

SourceBlock withBuilding(SourceBlock st, float HB, float HL, float HW) {
    st.HB = HB;
    st.HL = HL;
    st.HW = HW;
    st.HWP = std::sqrt(st.HL * st.HL + st.HW * st.HW);
    return st;
}

// A 35 m rural stack; with a building it sits in the Huber-Snyder and
// Schulman-Scire ranges depending on the wind.
SourceBlock source(bool building) {
    return building ? withBuilding(ruralStack(28.0f, 1.5f, 15.0f, 400.0f), 20.0f, 15.0f, 30.0f)
                    : ruralStack(35.0f, 1.5f, 15.0f, 400.0f);
}

void BM_PLUMECONC(benchmark::State& state) {
    SourceBlock st = source(false);
    float HE = 120.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HE);
        benchmark::DoNotOptimize(valtor::PLUMECONC(st, 2000.0f, HE, 600.0f, 4.0f, 4, 140.0f, 80.0f));
    }
}
BENCHMARK(BM_PLUMECONC);

void BM_METMAX_OneDistance(benchmark::State& state) {
    const SourceBlock st = source(state.range(0) != 0);
    valtor::NoteList notes;
    float X = 1500.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(X);
        auto r = valtor::METMAX(st, notes, X, 6, kAllClasses, false, 1.0f, 'P');
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_METMAX_OneDistance)->ArgName("building")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The 51 distances each from scratch (memo 0) or with one memo kept over
// them, as a run keeps it (memo 1).
void BM_METMAX_AutoDistances(benchmark::State& state) {
    const SourceBlock st = source(state.range(0) != 0);
    const bool keep = state.range(1) != 0;
    valtor::NoteList notes;
    for (auto _ : state) {
        valtor::MetMaxMemo memo;
        float best = 0.0f;
        for (float X : valtor::XAUTO) {
            const auto r = keep ? valtor::METMAX(st, notes, X, 6, kAllClasses, false, 1.0f, 'P', memo)
                                : valtor::METMAX(st, notes, X, 6, kAllClasses, false, 1.0f, 'P');
            if (r.CMAX > best) best = r.CMAX;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_METMAX_AutoDistances)
    ->ArgNames({"building", "memo"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The distances the bundled example's run evaluates, in its order: the
// automated table, the search for the maximum near the building, the
// discrete distances. Its 50 m stack beside a 35 m building keeps every wind
// in the wake, the costliest branch of METMAX.
constexpr float kExampleDistances[] = {
    0x1p+0f,      0x1.9p+6f,    0x1.9p+7f,    0x1.2cp+8f,   0x1.9p+8f,    0x1.f4p+8f,   0x1.2cp+9f,   0x1.5ep+9f,
    0x1.9p+9f,    0x1.c2p+9f,   0x1.f4p+9f,   0x1.13p+10f,  0x1.2cp+10f,  0x1.45p+10f,  0x1.5ep+10f,  0x1.77p+10f,
    0x1.9p+10f,   0x1.a9p+10f,  0x1.c2p+10f,  0x1.dbp+10f,  0x1.f4p+10f,  0x1.068p+11f, 0x1.13p+11f,  0x1.1f8p+11f,
    0x1.2cp+11f,  0x1.388p+11f, 0x1.45p+11f,  0x1.518p+11f, 0x1.5ep+11f,  0x1.6a8p+11f, 0x1.77p+11f,  0x1.b58p+11f,
    0x1.f4p+11f,  0x1.194p+12f, 0x1.388p+12f, 0x1.57cp+12f, 0x1.77p+12f,  0x1.964p+12f, 0x1.b58p+12f, 0x1.d4cp+12f,
    0x1.f4p+12f,  0x1.09ap+13f, 0x1.194p+13f, 0x1.28ep+13f, 0x1.388p+13f, 0x1.d4cp+13f, 0x1.388p+14f, 0x1.86ap+14f,
    0x1.d4cp+14f, 0x1.388p+15f, 0x1.86ap+15f, 0x1.ep+3f,    0x1.ep+4f,    0x1.68p+5f,   0x1.ep+5f,    0x1.2cp+6f,
    0x1.68p+6f,   0x1.a4p+6f,   0x1.ep+6f,    0x1.0ep+7f,   0x1.2cp+7f,   0x1.4ap+7f,   0x1.68p+7f,   0x1.86p+7f,
    0x1.a4p+7f,   0x1.c2p+7f,   0x1.ep+7f,    0x1.fep+7f,   0x1.0ep+8f,   0x1.1dp+8f,   0x1.3bp+8f,   0x1.4ap+8f,
    0x1.68p+8f,   0x1.86p+8f,   0x1.a4p+8f,   0x1.c2p+8f,   0x1.5ep+8f,   0x1.54p+8f,   0x1.55p+8f,   0x1.f4p+8f,
    0x1.f4p+10f};

SourceBlock exampleSource() { return withBuilding(ruralStack(50.0f, 3.0f, 6.0f, 450.0f), 35.0f, 40.0f, 60.0f); }

// The whole run's METMAX calls with one memo, as the run makes them.
void BM_METMAX_BundledExample(benchmark::State& state) {
    const SourceBlock st = exampleSource();
    valtor::NoteList notes;
    for (auto _ : state) {
        valtor::MetMaxMemo memo;
        float sum = 0.0f;
        for (float X : kExampleDistances)
            sum += valtor::METMAX(st, notes, X, 6, kAllClasses, false, 1.0f, 'P', memo).CMAX;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_METMAX_BundledExample)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
