// Times `plumehost solve --stack-height` on the VALTOR template with its
// 35 m building (default range 1 to 137.5 m, 1 m grid, each crossing
// refined to 0.1 m), in process on one core: repeated, with the median
// and the spread.
//   build/bench/plumehost/plumehost_solve_bench [repeats]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/analysis/solve.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    // One core: the solver is serial; pinning keeps the scheduler from
    // moving it about.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);

    const auto parsed = plumehost::parseScenario(*plumehost::scenarioTemplate("valtor") + "\n[limits]\n1h = 5000.0\n",
                                                 "template");
    if (!parsed.scenario) return 1;
    const auto& v = std::get<plumehost::ValtorScenario>(*parsed.scenario);
    const auto range = plumehost::defaultHeightRange(v);
    const auto model = plumehost::valtorHeightModel(v, plumehost::Period::Hour1);

    std::vector<double> seconds;
    plumehost::HeightSolution s;
    for (int i = 0; i < repeats; ++i) {
        const auto t = Clock::now();
        s = plumehost::solveHeight(model, range.from, range.to, 1.0, 5000.0);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double q) { return seconds[static_cast<std::size_t>(q * (seconds.size() - 1) + 0.5)]; };
    std::printf("solve --stack-height, VALTOR template with its building, %.1f to %.1f m every %.1f m: HS = %.1f m\n",
                s.from, s.to, s.step, s.answer ? *s.answer : -1.0);
    std::printf("%d model runs per solve; %d repeats on one core\n", s.evaluations, repeats);
    std::printf("median %.3f s (%.2f ms per run); min %.3f s, quartiles %.3f .. %.3f s, max %.3f s\n", at(0.5),
                at(0.5) / s.evaluations * 1000, seconds.front(), at(0.25), at(0.75), seconds.back());
    return 0;
}
