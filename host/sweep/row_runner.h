// Running one row of a sweep: from its cells to its outcome and line of
// results.csv, in memory, in a worker's scratch folder or in the row's
// own kept folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "host/analysis/run.h"
#include "host/sweep/pipeline.h"
#include "host/sweep/row_plan.h"

namespace plumehost::sweeping {

// How rows are run: in memory, in a scratch folder per worker (programs),
// or each in its own run directory under the out directory (kept files).
struct RowRunner {
    RunOptions run;
    fs::path rowsDir;               // keep files: outDir
    std::vector<fs::path> scratch;  // programs without kept files: one per worker

    // One row from its cells to its outcome and results.csv line; whatever
    // goes wrong with it is its outcome, never an exception.
    RowOutcome operator()(Plan& plan, const Item& item, unsigned worker) const;

private:
    static void fail(RowOutcome& r, std::string message);

    // The row's own folder under the out directory, made anew with its
    // scenario.toml. False when the row ends here: the name is taken by
    // something the tool did not make, or the folder cannot be made (the
    // row failed), or it holds a complete result of the same input (kept
    // as the row's outcome).
    static bool rowFolder(const fs::path& dir, const Scenario& s, const toml::table& doc, RowOutcome& r);

    // A worker's scratch folder, emptied; false (the row failed) when it
    // cannot be.
    static bool scratchFolder(const fs::path& dir, RowOutcome& r);

    // Runs a row that passed the checks, in memory or in its folder.
    void runChecked(const Scenario& s, const toml::table& doc, RowOutcome& r, unsigned worker,
                    std::chrono::steady_clock::time_point hostStart) const;
};

}  // namespace plumehost::sweeping
