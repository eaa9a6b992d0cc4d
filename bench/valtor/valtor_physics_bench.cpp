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

// A 35 m rural stack; with a building it sits in the Huber-Snyder and
// Schulman-Scire ranges depending on the wind.
SourceBlock source(bool building) {
    SourceBlock st;
    st.IOPT = 2;
    st.Q = 100.0f;
    st.HS = building ? 28.0f : 35.0f;
    st.DS = 1.5f;
    st.VS = 15.0f;
    st.TS = 400.0f;
    st.TA = 293.0f;
    const valtor::Fluxes f = valtor::stackFluxes(st, valtor::FluxOrder::Sequential);
    st.FB = f.FB;
    st.FM = f.FM;
    if (building) {
        st.HB = 20.0f;
        st.HL = 15.0f;
        st.HW = 30.0f;
        st.HWP = std::sqrt(st.HL * st.HL + st.HW * st.HW);
    }
    return st;
}

void BM_PLUMECONC(benchmark::State& state) {
    SourceBlock st = source(false);
    float HE = 120.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HE);
        benchmark::DoNotOptimize(valtor::PLUMECONC(st, 4.0f, HE, 600.0f, 2000.0f, 4, 140.0f, 80.0f));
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

}  // namespace

BENCHMARK_MAIN();
