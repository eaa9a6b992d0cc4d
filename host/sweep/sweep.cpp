// Sweeps over an inventory CSV: the plan of its rows, the taking up of an
// interrupted run, the rows run on threads into results.csv.
#include "host/sweep/sweep.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/core/outdir.h"
#include "host/core/text.h"
#include "host/sweep/pipeline.h"
#include "host/sweep/progress.h"
#include "host/sweep/resume.h"
#include "host/sweep/row_plan.h"
#include "host/sweep/row_runner.h"
#include "host/sweep/sweep_assess.h"
#include "host/sweep/sweep_output.h"

namespace plumehost {
using namespace sweeping;

namespace {

// Reads the inventory once: its header, its rows' ids and models, and the
// columns of results.csv.
void planSweep(Plan& plan, const fs::path& csvPath, bool keepFiles) {
    plan.source = csvPath.filename().string();
    plan.baseDir = csvPath.parent_path();
    plan.keepFiles = keepFiles;
    std::vector<std::string> cells;
    CsvReader reader(csvPath);
    if (!reader.next(cells)) throw std::runtime_error("the inventory has no header row");
    for (auto& h : cells) h = trimmed(h, " ");
    startPlan(plan, cells);
    plan.decimalComma = reader.dialect().decimalComma;
    // Limits, averaging periods and levels of concern add columns at
    // the end when any row may ask for them.
    AssessmentColumns assessment;
    for (std::size_t i = 0; reader.next(cells); ++i) planAssessedRow(plan, assessment, i, cells);
    planColumns(plan, assessment);
}

// Runs the inventory's rows from `from` up to, not including, `end` on
// the sweep's threads, each outcome handed to `out` in row order.
void runInventoryRows(Plan& plan, const fs::path& csvPath, const SweepOptions& options, std::size_t from,
                      std::size_t end, SweepOutput& out) {
    RowRunner runner;
    runner.run = options.run;
    const unsigned jobs = jobsOf(options.jobs);
    const fs::path work = options.outDir / ".plumehost-work";
    if (options.keepFiles) runner.rowsDir = options.outDir;
    else if (!options.run.inProcess)
        for (unsigned j = 0; j < jobs; ++j) runner.scratch.push_back(work / std::to_string(j));

    ProgressBar bar(out.summary().rows, options.progress);
    std::vector<std::string> cells;
    CsvReader reader(csvPath);
    reader.next(cells);  // the header
    std::size_t index = 0;
    for (; index < from && reader.next(cells); ++index) {
    }
    pipeline(
        jobs,
        [&](Item& item) {
            if (index >= end || !reader.next(item.cells)) return false;
            item.index = index++;
            return true;
        },
        [&](const Item& item, unsigned worker) { return runner(plan, item, worker); },
        [&](RowOutcome&& r) {
            out.take(std::move(r), true);
            bar.done(out.done(), out.summary().notOk());
            return true;
        });
    if (!runner.scratch.empty()) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
}

}  // namespace

SweepSummary runSweep(const fs::path& csvPath, const SweepOptions& options) {
    Plan plan;
    planSweep(plan, csvPath, options.keepFiles);
    const std::string header = headerLine(plan.header, plan.columns);

    const std::size_t first = std::min(options.firstRow, plan.rows), end = std::clamp(options.endRow, first, plan.rows);
    DirectoryLock lock = claimOutDirectory(options.outDir);
    SweepOutput out(options.outDir, end - first);
    out.openFailures();
    // An interrupted sweep: the complete lines of its partial file that
    // match their rows one for one are kept, the rest is cut off and run
    // again.
    const std::string optionsLine = sweepOptionsLine(options.run);
    const Resume resume = takeUpEarlierRun({out.resultsPartial(), out.digestsFile(), csvPath, header, optionsLine,
                                            first, end},
                                           plan, out.summary(),
                                           [&out](RowOutcome&& r) { out.take(std::move(r), false); });
    out.openResults(resume, header, optionsLine);
    runInventoryRows(plan, csvPath, options, first + resume.rows, end, out);
    return out.finish();
}

std::vector<RowOutcome> runRows(const std::vector<std::string>& header,
                                const std::vector<std::vector<std::string>>& rows, const RowsOptions& options,
                                const RowProgress& progress, std::vector<std::string>* models, std::string* headerOut) {
    Plan plan;
    plan.source = options.source;
    plan.firstLine = options.firstLine;
    plan.baseDir = options.baseDir;
    std::vector<std::string> h = header;
    for (auto& name : h) name = trimmed(name, " ");
    startPlan(plan, h);
    // The columns of runSweep's results.csv for the same rows.
    AssessmentColumns assessment;
    for (std::size_t i = 0; i < rows.size(); ++i) planAssessedRow(plan, assessment, i, rows[i]);
    planColumns(plan, assessment);
    if (models) *models = plan.models;
    if (headerOut) *headerOut = headerLine(plan.header, plan.columns);

    RowRunner runner;
    runner.run = options.run;
    const unsigned jobs = jobsOf(options.jobs);
    fs::path scratchRoot;
    if (!options.run.inProcess) {
        std::string tmpl = ((options.scratchDir.empty() ? fs::temp_directory_path() : options.scratchDir) /
                            "plumehost-rows-XXXXXX")
                               .string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a scratch folder " + tmpl + ": " + std::strerror(errno));
        scratchRoot = tmpl;
        for (unsigned j = 0; j < jobs; ++j) runner.scratch.push_back(scratchRoot / std::to_string(j));
    }
    std::vector<RowOutcome> out;
    out.reserve(rows.size());
    std::size_t next = 0;
    pipeline(
        jobs,
        [&](Item& item) {
            if (next >= rows.size()) return false;
            item.index = next;
            item.cells = rows[next++];
            return true;
        },
        [&](const Item& item, unsigned worker) { return runner(plan, item, worker); },
        [&](RowOutcome&& r) {
            out.push_back(std::move(r));
            return !progress || progress(out.back(), out.size(), rows.size());
        });
    if (!scratchRoot.empty()) {
        std::error_code ec;
        fs::remove_all(scratchRoot, ec);
    }
    return out;
}

std::string countsLine(const SweepSummary& s) {
    std::string out = fmt::format("{} rows: {} ok ({} kept from an earlier run), {} not ok", s.rows, s.ok, s.reused,
                                  s.notOk());
    if (s.notOk()) out += fmt::format(" ({} failed, {} invalid)", s.failed, s.invalid);
    return out;
}

}  // namespace plumehost
