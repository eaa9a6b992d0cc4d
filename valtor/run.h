// The VALTOR run sequence, callable in-process.
//
// runValtor() drives one whole run on units that the caller opened: main()
// hands in the disk files and the console, tests and batch drivers memory
// units (see MemoryRun below). It never exits the process; a read error or
// a stop of the run writes its console lines and returns RunOutcome::Failed.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_directory.h"
#include "records/records.h"
#include "valtor/context.h"
#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

enum class RunOutcome {
    Completed,      // normal end: the failure marker may be removed
    PrinterFailed,  // reports complete, the printer copy did not go through
    Failed,         // read error or stop: the failure marker stays
};

// What the run needs from whoever holds the files.
struct RunHooks {
    // Joins the three report parts into "VALTOR.OUT" (see assembleReport).
    // Throws RunStop when a report file could not be written completely.
    std::function<void()> assemble;
    // Copies the finished report to the printer; false when that failed.
    std::function<bool()> printReport;
};

// Writes the console lines of a failed run and the stop message.
void reportStop(records::Unit& icon, const std::vector<std::string>& lines);

// The run sequence from reading "DISTNUM" (`distnum`) to the hardcopy.
RunOutcome runValtor(RunState& s, Units& u, RunContext& ctx, records::Reader& distnum, const RunHooks& hooks);

// A whole run on a run directory: the output files and "DISTNUM" there,
// the answers from `answers`, the console lines to `icon`. The failure
// marker is the caller's. On a failure the console lines of the stop are
// in `ctx.stopLines`. With `ctx.valuesOnly` only "DISTNUM" is read: no
// file is made or written and `icon` is left alone.
RunOutcome runInDirectory(platform::RunDirectory& dir, records::LineSource& answers, records::Unit& icon,
                          RunContext& ctx);

// A whole run in memory: answers and "DISTNUM" as text, every output as
// records. For tests and batch drivers. The clock reads 2026-01-02
// 03:04:05 unless `context.clock` is replaced before run().
struct MemoryRun {
    MemoryRun(std::string answers, std::string distnum);

    RunOutcome run();

    RunState state;
    RunContext context;
    records::MemoryUnit icon, idat, igrf, ihdr, isum, idet;
    records::MemoryUnit iout;     // "VALTOR.OUT"
    records::MemoryUnit printer;  // the printer copy, when asked for

private:
    std::istringstream answers_, distnum_;
    records::Reader ird_, idst_;
};

}  // namespace valtor
