// The "solve" command.
#include "host/cli/solve_command.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "host/analysis/permit.h"
#include "host/analysis/run.h"
#include "host/analysis/solve.h"
#include "host/core/files.h"
#include "host/core/outdir.h"
#include "host/core/text.h"
#include "host/output/plot.h"
#include "host/report/report.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

constexpr int kNone = 1, kBadInput = 2;
constexpr double kMaxHeight = 100000.0;  // m
constexpr double kMaxGrid = 100000.0;    // heights of the grid

int bad(const std::string& message) {
    // Messages name files as given: their control characters escaped.
    std::cerr << "plumehost solve: " << shownText(message, 2000, false) << "\n";
    return kBadInput;
}

int maxEmission(const ValtorScenario& v, Period period, double limit) {
    const EmissionAnswer a = solveEmission(v, period);
    if (!a.failure.empty()) {
        std::cout << "The model run failed:\n" << a.failure << "\n";
        std::cout << "No emission rate: the run gives no estimate\n";
        return kNone;
    }
    const PeriodResult& pr = a.permit->periods[periodIndex(period)];
    std::cout << permitSummary(*a.permit);
    if (!a.rate) {
        std::cout << "No emission rate: " << a.none << "\n";
        return kNone;
    }
    std::cout << fmt::format("The {} estimate is {} ug/m3 ({}) at Q = {} g/s; the limit is {} ug/m3.\n",
                             periodKey(period), shortNumber(*pr.estimate), pr.procedure, shortNumber(v.Q),
                             shortNumber(limit));
    std::cout << fmt::format("Q = {} g/s\n", *a.rate);
    return 0;
}

// The run folder of a solve, made, locked and marked. Throws
// std::runtime_error when it cannot be.
fs::path claimSolveDirectory(const SolveRequest& req, DirectoryLock& lock) {
    const fs::path dir = makeRunDirectory(req.out, fs::current_path(), fs::path(req.file).stem().string() + "-solve");
    // Locked, then looked at again, as a run directory is.
    lock = DirectoryLock::take(dir);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != kMarkerFile && e.path().filename() != kLockFile)
            throw std::runtime_error(dir.string() + " already exists and is not an empty directory");
    markAsMade(dir);
    return dir;
}

// The report of the scenario at its own height with the answer beside it;
// false (said) when that run fails. Throws when a report cannot be written.
bool writeSolveReport(const ValtorScenario& v, const HeightSolution& s, const std::string& period, bool flare,
                      const fs::path& dir) {
    RunOptions o;
    o.echo = false;
    o.plots = false;
    const RunReport run = runScenario(v, {}, o);
    if (!run.ok) {
        std::cerr << "plumehost solve: no report: the run at the scenario's own height failed: " << run.message << "\n";
        return false;
    }
    Report rep = runReport(v, run);
    addSolveSection(rep, s, period, flare);
    writeReports(rep, dir);
    return true;
}

// The answer of a stack-height solve on the last line. Returns the exit
// status: 0 with an answer, kNone without.
int printHeightAnswer(const HeightSolution& s, const std::string& period, double limit) {
    if (!s.answer) {
        const SolvePoint& top = s.points.back();
        std::cout << fmt::format(
            "No stack height from {:.1f} to {:.1f} m keeps the {} estimate within {} ug/m3 "
            "(at {:.1f} m: {})\n",
            s.from, s.to, period, shortNumber(limit), top.height,
            top.value.estimate ? shortNumber(*top.value.estimate) + " ug/m3, " + top.value.procedure
                               : "no estimate: " + top.value.failure);
        return kNone;
    }
    const SolvePoint* at = nullptr;
    for (const auto& p : s.points)
        if (p.height == *s.answer) at = &p;
    if (at && at->value.estimate)
        std::cout << fmt::format(
            "At {:.1f} m the {} estimate is {} ug/m3 ({}); every evaluated height above complies.\n", *s.answer, period,
            shortNumber(*at->value.estimate), at->value.procedure);
    std::cout << heightAnswer(s) << "\n";
    return 0;
}

}  // namespace

CLI::App* addSolveCommand(CLI::App& app, SolveCommand& c) {
    SolveRequest& r = c.request;
    auto* cmd = app.add_subcommand("solve", "Find the stack height or the emission rate that meets a limit");
    cmd->add_option("file", r.file, "valtor scenario file with [limits]")->required();
    cmd->add_flag("--stack-height", r.stackHeight, "the lowest stack height from which every height complies");
    cmd->add_flag("--max-emission", r.maxEmission, "the largest emission rate that complies");
    cmd->add_option("--limit", r.period, "the period of the limit: 1h, 3h, 8h, 24h or annual")->required();
    cmd->add_option("--from", c.from, "lowest stack height of the search, m (default 1)");
    cmd->add_option("--to", c.to, "highest stack height, m (default 2.5 building heights + 50)");
    cmd->add_option("--step", r.step, "grid step of the search, m (default 1; changes are refined to 0.1 m)");
    cmd->add_option("--out", r.out, "folder for solve.csv and the plot (must not exist or be empty)");
    cmd->add_flag("--no-plots", c.noPlots, "do not draw solve.svg and solve.png");
    cmd->add_flag("--report", r.report, "also write report.pdf and report.html of the scenario and the answer");
    return cmd;
}

int runSolveCommand(const SolveCommand& c, const CLI::App& cmd) {
    SolveRequest r = c.request;
    if (cmd.count("--from")) r.from = c.from;
    if (cmd.count("--to")) r.to = c.to;
    r.plots = !c.noPlots;
    return runSolve(r);
}

int runSolve(const SolveRequest& req) {
    if (req.stackHeight == req.maxEmission) return bad("give one of --stack-height and --max-emission");
    Parsed parsed = loadScenario(req.file);
    if (!parsed.scenario) {
        for (const auto& p : parsed.problems) std::cerr << describe(p) << "\n";
        return kBadInput;
    }
    const auto* v = std::get_if<ValtorScenario>(&*parsed.scenario);
    if (!v)
        return bad(
            fmt::format("{} is a {} scenario; solve works on valtor scenarios", req.file, modelName(*parsed.scenario)));
    const auto period = periodNamed(req.period);
    if (!period) return bad(fmt::format("--limit {}: must be one of 1h, 3h, 8h, 24h, annual", req.period));
    if (!v->limits || !v->limits->ugm3[periodIndex(*period)])
        return bad(fmt::format("{} gives no {} limit in [limits]", req.file, req.period));
    const double limit = *v->limits->ugm3[periodIndex(*period)];
    if (req.maxEmission) return maxEmission(*v, *period, limit);

    const HeightRange range = defaultHeightRange(*v);
    const double from = req.from.value_or(range.from), to = req.to.value_or(range.to);
    if (!(from > 0) || !(to >= from))
        return bad(fmt::format("the range {} to {} m is empty; heights start above 0 m", from, to));
    // Heights are counted in tenths of a metre: a range past kMaxHeight or
    // a grid of more than kMaxGrid heights is refused, not cut or wrapped.
    if (!(to <= kMaxHeight))
        return bad(fmt::format("--to {} m is beyond the highest stack the search takes, {} m", to, kMaxHeight));
    if (!(std::isfinite(req.step) && req.step >= 0.1)) return bad("--step must be a number of at least 0.1 m");
    if ((to - from) / req.step > kMaxGrid)
        return bad(fmt::format("a grid from {} to {} m every {} m has more than {} heights; give a larger --step", from,
                               to, req.step, kMaxGrid));
    fs::path dir;
    DirectoryLock lock;
    try {
        dir = claimSolveDirectory(req, lock);
    } catch (const std::exception& e) {
        return bad(e.what());
    }
    const bool flare = v->source == SourceType::Flare;
    const char* name = flare ? "flare stack height HSTK" : "stack height HS";
    std::cout << fmt::format(
                     "Solving the {} for the {} limit of {} ug/m3: grid from {:.1f} to {:.1f} m every {:.1f} m, "
                     "each change refined to 0.1 m\n",
                     name, req.period, shortNumber(limit), from, to, req.step)
              << std::flush;
    std::vector<std::string> written;
    HeightSolution s;
    try {
        s = solveHeightFiles(*v, *period, limit, from, to, req.step, dir, req.plots, written);
    } catch (const std::exception& e) {
        return bad(e.what());
    }
    std::string files;
    for (const auto& w : written) files += (files.empty() ? "" : ", ") + w;
    std::cout << fmt::format("{} model run{}; {} change{} between complying and not{}\n", s.evaluations,
                             s.evaluations == 1 ? "" : "s", s.crossings.size(), s.crossings.size() == 1 ? "" : "s",
                             s.crossings.empty() ? "" : ":");
    for (const auto& c : s.crossings)
        std::cout << fmt::format("  {:.1f} m {} / {:.1f} m {}\n", std::min(c.failing, c.passing),
                                 c.upward ? "exceeds" : "complies", std::max(c.failing, c.passing),
                                 c.upward ? "complies" : "exceeds");
    if (req.report) {
        try {
            if (writeSolveReport(*v, s, req.period, flare, dir)) files += ", report.pdf, report.html";
        } catch (const std::exception& e) {
            return bad(e.what());
        }
    }
    std::cout << "Results in " << shownText(dir.string(), 300) << ": " << files << "\n";
    return printHeightAnswer(s, req.period, limit);
}

}  // namespace plumehost
