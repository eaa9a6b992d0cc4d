// What formatting costs: one distance-table row of the report, its number
// editing alone, and a free-form echo.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "records/records.h"

namespace {

// A discarding unit, so that only the layout and editing are timed.
class NullUnit : public records::Unit {
public:
    void record(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

void BM_DistanceTableRow(benchmark::State& state) {
    NullUnit unit;
    float x = 100.0f;
    for (auto _ : state) {
        records::write(unit, R"(1X, F7.0, 2X, G10.4, 4X, I1, 4X, F4.1, 3X, F4.1, 4(2X, F6.1), 4X, A2)", x, 12.34567f, 4,
                       5.0f, 6.3f, 800.0f, 63.51f, 25.25f, 12.5f, "HS");
        x += 1.0f;
    }
}
BENCHMARK(BM_DistanceTableRow);

// Values spread over the fixed and exponent forms.
const float kSpread[8] = {0.0123f, 0.5f, 12.34567f, 999.96f, 1234.5f, 98765.4f, 3.3e-7f, 0.0f};

void BM_EditG(benchmark::State& state) {
    unsigned k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(records::editG(kSpread[k++ & 7u], 10, 4));
}
BENCHMARK(BM_EditG);

void BM_EditF(benchmark::State& state) {
    unsigned k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(records::editF(kSpread[k++ & 7u], 8, 2));
}
BENCHMARK(BM_EditF);

void BM_FreeFormEcho(benchmark::State& state) {
    NullUnit unit;
    float h = 10.0f;
    for (auto _ : state) {
        records::writeFree(unit, h, 2500.0f);
        h += 0.5f;
    }
}
BENCHMARK(BM_FreeFormEcho);

}  // namespace
