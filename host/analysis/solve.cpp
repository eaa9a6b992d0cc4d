// Stack height and emission-rate solving.
#include "host/analysis/solve.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "host/analysis/permit.h"
#include "host/analysis/run.h"
#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/text.h"
#include "host/output/plot.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

// Heights are searched on a lattice of tenths of a metre, so every height
// reported was evaluated exactly as printed.
using Tenth = long;
double metres(Tenth k) { return static_cast<double>(k) / 10.0; }

class Evaluations {
public:
    Evaluations(const HeightModel& model, double limit) : model_(model), limit_(limit) {}

    bool pass(Tenth k, bool grid) {
        auto it = points_.find(k);
        if (it != points_.end()) return it->second.pass;
        SolvePoint p;
        p.height = metres(k);
        p.value = model_(p.height);
        p.pass = p.value.estimate && *p.value.estimate <= limit_;
        p.grid = grid;
        ++count_;
        return points_.emplace(k, p).first->second.pass;
    }
    const std::map<Tenth, SolvePoint>& points() const { return points_; }
    int count() const { return count_; }

private:
    const HeightModel& model_;
    double limit_;
    std::map<Tenth, SolvePoint> points_;
    int count_ = 0;
};

struct Lattice {
    Tenth lo, hi, step;
};

Lattice lattice(double from, double to, double step) {
    Lattice l;
    l.lo = static_cast<Tenth>(std::floor(from * 10.0 + 1e-6));
    l.hi = std::max(l.lo, static_cast<Tenth>(std::ceil(to * 10.0 - 1e-6)));
    l.step = std::max<Tenth>(1, static_cast<Tenth>(std::ceil(step * 10.0 - 1e-6)));
    return l;
}

// Four significant digits, rounded down, so that the printed rate itself
// complies: 78.003 -> 78, 22.534 -> 22.53.
double downTo4(double q) {
    if (!(q > 0)) return q;
    const double scale = std::pow(10.0, 3 - std::floor(std::log10(q)));
    return std::floor(q * scale * (1 + 1e-12)) / scale;
}

}  // namespace

HeightSolution solveHeight(const HeightModel& model, double from, double to, double step, double limit) {
    const Lattice l = lattice(from, to, step);
    HeightSolution s;
    s.from = metres(l.lo), s.to = metres(l.hi), s.step = metres(l.step), s.limit = limit;
    Evaluations e(model, limit);
    std::vector<Tenth> grid;
    for (Tenth k = l.lo; k < l.hi; k += l.step) grid.push_back(k);
    grid.push_back(l.hi);
    for (Tenth k : grid) e.pass(k, true);

    // Each change between neighbouring grid points, narrowed to 0.1 m.
    for (std::size_t i = 0; i + 1 < grid.size(); ++i) {
        Tenth a = grid[i], b = grid[i + 1];
        const bool below = e.pass(a, true);
        if (below == e.pass(b, true)) continue;
        while (b - a > 1) {
            const Tenth m = a + (b - a) / 2;
            if (e.pass(m, false) == below) a = m;
            else b = m;
        }
        s.crossings.push_back(below ? Crossing{metres(b), metres(a), false} : Crossing{metres(a), metres(b), true});
    }
    for (const auto& [k, p] : e.points()) s.points.push_back(p);
    s.evaluations = e.count();

    // The lowest height above the highest failing evaluation.
    if (!s.points.back().pass) return s;
    std::optional<std::size_t> lastFail;
    for (std::size_t i = 0; i < s.points.size(); ++i)
        if (!s.points[i].pass) lastFail = i;
    s.answer = lastFail ? s.points[*lastFail + 1].height : s.points.front().height;
    return s;
}

std::optional<double> naiveBisection(const HeightModel& model, double from, double to, double limit) {
    const Lattice l = lattice(from, to, 0.1);
    Evaluations e(model, limit);
    if (!e.pass(l.hi, false)) return std::nullopt;
    if (e.pass(l.lo, false)) return metres(l.lo);
    Tenth a = l.lo, b = l.hi;
    while (b - a > 1) {
        const Tenth m = a + (b - a) / 2;
        if (e.pass(m, false)) b = m;
        else a = m;
    }
    return metres(b);
}

HeightRange defaultHeightRange(const ValtorScenario& v) {
    HeightRange r;
    const double hb = v.building ? v.building->HB : 0.0;
    r.to = 2.5 * hb + 50.0;
    if (v.simpleTerrain)
        for (const auto& p : v.automated) r.lowest = std::max(r.lowest, static_cast<double>(p.HTER));
    if (v.simpleTerrain)
        for (const auto& p : v.discrete) r.lowest = std::max(r.lowest, static_cast<double>(p.HTER));
    if (v.complexTerrain)
        for (const auto& p : v.complexTerrain->pairs)
            r.highest = r.highest ? std::min(*r.highest, static_cast<double>(p.HTER)) : static_cast<double>(p.HTER);
    // A flare's release height is not its stack height: its terrain is
    // checked height by height instead.
    if (v.source != SourceType::Flare) {
        r.from = std::max(r.from, std::ceil(r.lowest * 10.0 - 1e-6) / 10.0);
        if (r.highest) r.to = std::min(r.to, std::ceil(*r.highest * 10.0 - 1e-6) / 10.0 - 0.1);
    }
    return r;
}

ValtorScenario atHeight(ValtorScenario v, double h) {
    if (v.source == SourceType::Flare) v.HSTK = static_cast<float>(h);
    else v.HS = static_cast<float>(h);
    return v;
}

HeightModel valtorHeightModel(const ValtorScenario& base, Period period) {
    return [base, period](double h) -> HeightEstimate {
        const ValtorScenario v = atHeight(base, h);
        const float release = v.releaseHeight();
        if (v.simpleTerrain) {
            for (const auto& p : v.automated)
                if (p.HTER > release) return {std::nullopt, "", "simple terrain above the release height"};
            for (const auto& p : v.discrete)
                if (p.HTER > release) return {std::nullopt, "", "simple terrain above the release height"};
        }
        if (v.complexTerrain)
            for (const auto& p : v.complexTerrain->pairs)
                if (!(p.HTER > release)) return {std::nullopt, "", "complex terrain not above the release height"};
        RunOptions o;
        o.echo = false;
        o.plots = false;
        o.parts = ResultParts::Maxima;
        const RunReport r = runScenario(v, {}, o);
        if (!r.ok) {
            std::string m = r.message;
            for (auto& c : m)
                if (c == '\n') c = ' ';
            return {std::nullopt, "", m};
        }
        // A run that is ok with no maximum at all: every concentration is
        // 0 at this height, which complies with any limit.
        const auto& maxima = r.result["maxima"];
        if (maxima.is_object() && maxima.empty()) return {0.0, "none (every concentration is 0)", ""};
        const PermitResult p = assessPermit(v, maxima);
        const PeriodResult& pr = p.periods[periodIndex(period)];
        if (!pr.estimate)
            return {std::nullopt, "", fmt::format("no procedure of the run gives a {} estimate", periodKey(period))};
        return {pr.estimate, pr.procedure, ""};
    };
}

std::string solveCsv(const HeightSolution& s) {
    std::string out = "stack_height_m,estimate_ug_m3,procedure,limit_ug_m3,complies,evaluation,failure\n";
    for (const auto& p : s.points) {
        std::string failure = p.value.failure;
        std::replace(failure.begin(), failure.end(), '"', '\'');
        out += fmt::format("{:.1f},{},{},{},{},{},{}\n", p.height, p.value.estimate ? floatText(*p.value.estimate) : "",
                           p.value.procedure, s.limit, p.pass ? "yes" : "no", p.grid ? "grid" : "refine",
                           failure.empty() ? "" : csvQuoted(failure));
    }
    return out;
}

std::string heightAnswer(const HeightSolution& s) { return fmt::format("HS = {:.1f} m", *s.answer); }

EmissionAnswer solveEmission(const ValtorScenario& v, Period period) {
    EmissionAnswer a;
    RunOptions o;
    o.echo = false;
    o.plots = false;
    o.parts = ResultParts::Maxima;
    const RunReport r = runScenario(v, {}, o);
    if (!r.ok) {
        a.failure = r.message.empty() ? std::string("the model run failed") : r.message;
        return a;
    }
    a.permit = assessPermit(v, r.result["maxima"]);
    const PeriodResult& pr = a.permit->periods[periodIndex(period)];
    if (!pr.estimate) a.none = fmt::format("no procedure of this run gives a {} estimate", periodKey(period));
    else if (!pr.allowableQ) a.none = fmt::format("the {} estimate is 0 at any rate", periodKey(period));
    else a.rate = downTo4(*pr.allowableQ);
    return a;
}

HeightSolution solveHeightFiles(const ValtorScenario& v, Period period, double limit, double from, double to,
                                double step, const fs::path& dir, bool plots, std::vector<std::string>& files) {
    const HeightSolution s = solveHeight(valtorHeightModel(v, period), from, to, step, limit);
    writeFile(dir / "solve.csv", solveCsv(s));
    files.push_back("solve.csv");
    if (plots) {
        const bool flare = v.source == SourceType::Flare;
        const std::string key(periodKey(period));
        Curve c;
        c.title = v.title;
        for (const auto& p : s.points)
            if (p.value.estimate) c.points.push_back({p.height, *p.value.estimate});
        PlotMarks m;
        m.logX = false;
        m.logY = true;
        m.xLabel = flare ? "Flare stack height HSTK (m)" : "Stack height HS (m)";
        m.levels.push_back({limit, fmt::format("{} limit {} \xC2\xB5g/m\xC2\xB3", key, shortNumber(limit))});
        if (s.answer) m.verticals.push_back({*s.answer, fmt::format("HS = {:.1f} m", *s.answer)});
        if (!c.points.empty() && writePlots(c, fmt::format("{} estimate against stack height", key), dir / "solve.svg",
                                            dir / "solve.png", m)) {
            files.push_back("solve.svg");
            if (plotsDrawPng()) files.push_back("solve.png");
        }
    }
    return s;
}

}  // namespace plumehost
