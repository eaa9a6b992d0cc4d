// The answers a permit asks of the model: the lowest stack height that
// keeps an averaging period's estimate within its limit, and the largest
// emission rate that does.
//
// The estimate need not fall steadily with the stack height: the building
// downwash and cavity procedures switch on and off at fixed ratios of the
// stack to the building, and the estimate jumps there, up as well as down.
// So the height is never searched by bisection over the whole range: a
// grid over the range is evaluated first, then every change between
// complying and not complying is refined by bisection on a 0.1 m lattice.
// The answer is the lowest height from which every evaluated height up to
// the top of the range complies.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/permit.h"
#include "host/core/assessment.h"
#include "host/core/scenario.h"

namespace plumehost {

// The estimate (ug/m3) at one stack height; none when the model gave none
// (the run failed, or no procedure gives the period). A height without an
// estimate counts as not complying.
struct HeightEstimate {
    std::optional<double> estimate;
    std::string procedure;
    std::string failure;  // the model's message when the run failed
};
using HeightModel = std::function<HeightEstimate(double height)>;

struct SolvePoint {
    double height = 0;  // m
    HeightEstimate value;
    bool pass = false;
    bool grid = true;  // a grid point; false: evaluated while refining
};

struct Crossing {
    double failing = 0, passing = 0;  // m, 0.1 m apart after refining
    bool upward = true;               // failing below, passing above
};

struct HeightSolution {
    double from = 0, to = 0, step = 0;  // m, the grid
    double limit = 0;                   // ug/m3
    std::vector<SolvePoint> points;     // every evaluation, in increasing height
    std::vector<Crossing> crossings;    // in increasing height
    std::optional<double> answer;       // m; none: the top of the range does not comply
    int evaluations = 0;
};

// The grid search and refinement over [from, to] with grid `step`, all in
// m and rounded to the 0.1 m lattice (from down, to up, step up to at
// least 0.1).
HeightSolution solveHeight(const HeightModel& model, double from, double to, double step, double limit);

// Bisection over the whole range as if the estimate fell steadily with
// the height: the answer a naive search gives, kept to show where it goes
// wrong. None when `to` does not comply.
std::optional<double> naiveBisection(const HeightModel& model, double from, double to, double limit);

// The stack height (HS; a flare's HSTK) the solver varies, and the range
// the scenario allows by default: 1 m (or the highest simple-terrain
// height) to 2.5 times the building height plus 50 m (or just below the
// lowest complex-terrain height).
struct HeightRange {
    double from = 1.0, to = 50.0;
    double lowest = 0.0;            // heights below this put simple terrain above the release
    std::optional<double> highest;  // heights at or above this put complex terrain below the release
};
HeightRange defaultHeightRange(const ValtorScenario& v);

// The scenario at stack height `h` (m).
ValtorScenario atHeight(ValtorScenario v, double h);

// The model of `v` for `period` through the in-process engine: one run
// per height, no files.
HeightModel valtorHeightModel(const ValtorScenario& v, Period period);

// solve.csv: height, estimate, procedure, pass, grid or refine.
std::string solveCsv(const HeightSolution& s);

// "HS = 62.3 m" (for a flare, the height of its stack, HSTK).
std::string heightAnswer(const HeightSolution& s);

// The largest emission rate that keeps the estimate of `period` within
// its limit, from one run at the scenario's own rate (the estimates are
// proportional to Q).
struct EmissionAnswer {
    std::string failure;                 // the model run failed: its message
    std::optional<PermitResult> permit;  // the run's estimates and limits
    std::optional<double> rate;          // g/s, four significant digits rounded down so that it complies
    std::string none;                    // why there is no rate, when the run gives none
};
EmissionAnswer solveEmission(const ValtorScenario& v, Period period);

// The stack-height solve of `v` for `period` against `limit` (ug/m3),
// with solve.csv and, with `plots`, solve.svg and solve.png written into
// `dir` (which exists); the names written are added to `files`. Throws
// std::runtime_error when a file cannot be written.
HeightSolution solveHeightFiles(const ValtorScenario& v, Period period, double limit, double from, double to,
                                double step, const std::filesystem::path& dir, bool plots,
                                std::vector<std::string>& files);

}  // namespace plumehost
