// Taking up an interrupted sweep: which complete lines of its partial
// results file still hold the results of their rows as they are now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "host/analysis/run.h"
#include "host/sweep/row_plan.h"

namespace plumehost {
struct SweepSummary;

namespace sweeping {

// The first line of a sweep's digests file: what of the sweep as a whole
// shapes its lines (the program's version; programs or in process, and
// with programs their folder and time limit).
std::string sweepOptionsLine(const RunOptions& run);

// Why a sweep run with options `now` keeps no line of one run with `was`.
std::string optionsChange(const std::string& was, const std::string& now);

// The complete lines of an interrupted sweep's partial file that match
// the inventory row for row: how many, and where they end.
struct Resume {
    std::size_t rows = 0;
    std::uint64_t bytes = 0, digestBytes = 0;
};

// What an interrupted run of a sweep (or of one block of it) left, and
// what the sweep is now.
struct EarlierRunFiles {
    fs::path partial;                // the partial results file
    fs::path digests;                // the digests file beside it
    fs::path inventory;              // the inventory CSV
    std::string header;              // the header line of results.csv now
    std::string optionsLine;         // sweepOptionsLine of the sweep now
    std::size_t first = 0, end = 0;  // the rows of the block
};

// The lines of an interrupted run to keep: each kept line's outcome is
// handed to `keep` in row order; the lines not kept but complete are
// counted in summary.rerun with the reason of the first. Nothing is kept
// when the files are missing, not regular files, or the run was made
// another way.
Resume takeUpEarlierRun(const EarlierRunFiles& files, Plan& plan, SweepSummary& summary,
                        const std::function<void(RowOutcome&&)>& keep);

}  // namespace sweeping
}  // namespace plumehost
