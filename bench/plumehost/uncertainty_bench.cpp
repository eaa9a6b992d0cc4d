// Times uncertainty studies of the VALTOR template (a point source beside
// its building, full meteorology, automated and discrete distances,
// fumigation) with four uncertain inputs: the sample runs on a given
// number of threads, then the summary and the files. Each study is
// repeated; the median and the range are printed.
//   build/bench/plumehost/plumehost_uncertainty_bench [samples] [repeats] [threads...]
// (defaults: 10000 samples, 5 repeats, 15 and 2 threads).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "host/analysis/uncertainty.h"
#include "host/core/templates.h"
#include "host/output/plot.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds from t to now on the steady clock, so a change of the system time during a study cannot
// distort a result.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds of the process so far, all threads.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // User and system time are added as whole seconds and microseconds apart: 1 s + 2 s and 600000
    // + 700000 us give 3 + 1.3 = 4.3 s.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The one-minute load average, or -1 when the system gives none.
double loadAverage() {
    double l[1] = {0};
    return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

struct Spread {
    double median, lo, hi;
};
// Sorts its own copy, so the caller's order stays. Needs at least one value, which main ensures by
// running one repeat or more. Five values give v[2] as the median, four the mean of v[1] and v[2].
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t samples = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<unsigned> threads;
    for (int i = 3; i < argc; ++i) threads.push_back(static_cast<unsigned>(std::max(1, std::atoi(argv[i]))));
    if (threads.empty()) threads = {15, 2};

    const std::string text = *plumehost::scenarioTemplate("valtor") + R"(
[uncertainty]
"source.Q" = { distribution = "normal", cv = 0.2, truncate = true }
"source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 }
"source.VS" = { distribution = "triangular", min = 4.0, mode = 6.0, max = 9.0 }
"building.HB" = { distribution = "lognormal", gsd = 1.1 }
)";
    const toml::table doc = toml::parse(std::string_view(text), std::string_view("template.toml"));
    char tmpl[] = "/tmp/plumehost-uncertainty-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    fs::create_directories(dir / "out");

    std::printf(
        "%zu samples of the VALTOR template with its building, 4 uncertain inputs, %d repeats; %ld cores, load %.1f\n",
        samples, repeats, ::sysconf(_SC_NPROCESSORS_ONLN), loadAverage());
    std::printf("%8s %30s %26s %16s\n", "threads", "sample runs (s): median [range]", "summary + files (s)",
                "CPU ms/sample");
    for (unsigned t : threads) {
        std::vector<double> run, write, cpu;
        std::size_t ok = 0;
        for (int r = 0; r < repeats; ++r) {
            plumehost::UncertaintyOptions o;
            o.samples = samples;
            o.jobs = t;
            o.progress = false;
            const auto start = Clock::now();
            const double cpu0 = cpuSeconds();
            const plumehost::UncertaintyStudy s = plumehost::runUncertainty(doc, "template.toml", o);
            run.push_back(since(start));
            cpu.push_back((cpuSeconds() - cpu0) / static_cast<double>(samples) * 1000);
            const auto w = Clock::now();
            plumehost::writeStudy(s, plumehost::summarize(s), dir / "out", true);
            write.push_back(since(w));
            ok = s.ok;
        }
        const Spread a = spread(run), b = spread(write), c = spread(cpu);
        std::printf("%8u %12.3f [%.3f, %.3f] %12.3f [%.3f, %.3f] %7.3f [%.3f, %.3f]  (%zu ok; load now %.1f)\n", t,
                    a.median, a.lo, a.hi, b.median, b.lo, b.hi, c.median, c.lo, c.hi, ok, loadAverage());
    }
    fs::remove_all(dir);
    plumehost::releasePlotResources();
    return 0;
}
