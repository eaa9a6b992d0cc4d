// Batch sweeps: one scenario per row of an inventory CSV, run on a pool of
// threads, collected into results.csv.
//
// Inventory columns are scenario fields by their dotted names
// ("source.Q", "meteorology.IMET"); a number in a name picks one entry of
// a list of tables, counted from 1 ("automated.1.XMAX"). Two columns are
// special: "id" names the row (and its run directory with --keep-files),
// and "scenario" names a scenario file (relative to the CSV) whose fields
// the row's cells replace. An empty cell leaves the field out. List fields
// take numbers separated by blanks or ';' ("distances" = "500;1000"); pair
// and triple lists separate their entries by ';' ("terrain" = "120 2000;
// 150 3000"). Numbers are read by readNumberText (scenario.h).
//
// A sweep streams: the inventory is read twice (once to learn the ids and
// the models its rows name, which fix the header of results.csv, then to
// run the rows), rows are run as they are read and their lines written in
// inventory order to a partial file that becomes results.csv when the
// sweep is complete. Memory does not grow with the inventory but for the
// rows' explicit ids (their text, kept to tell duplicates).
//
// The functions below are also the interface of other hosts (the Python
// module): runRows() runs rows held in memory and returns their outcomes
// and results.csv lines; resultsHeader() and resultColumns() give the
// header those lines go under.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/analysis/run.h"
#include "host/core/csv.h"
#include "host/sweep/result_columns.h"
#include "host/sweep/row_documents.h"

namespace plumehost {

struct SweepOptions {
    std::filesystem::path outDir;
    unsigned jobs = 0;       // 0: one per core
    RunOptions run;          // echo is always off in a sweep
    bool progress = true;    // progress bar on standard error (a terminal only)
    bool keepFiles = false;  // each row's run directory under outDir/<id>
    // Only the rows from firstRow (0: the first under the header) up to,
    // not including, endRow: a block of a sweep split over cluster tasks.
    // The rows keep their place in the whole inventory (row numbers,
    // generated ids, duplicate ids, the header of every model the
    // inventory names), so the lines of the blocks joined in order are
    // those of the whole sweep.
    std::size_t firstRow = 0, endRow = SIZE_MAX;
};

struct SweepSummary {
    // The rows by status (failed and invalid are the rows "not ok").
    std::size_t rows = 0, ok = 0, failed = 0, invalid = 0, reused = 0;
    std::size_t notOk() const { return failed + invalid; }
    // Lines of an interrupted sweep that were not kept but run again, and
    // why the first of them was not ("the scenario file base.toml the row
    // reads changed", "--timeout changed from 0.002 to 300"); the lines
    // after it are run again with it.
    std::size_t rerun = 0;
    std::string rerunReason;
    // The first kKeptFailures rows that are not ok, in row order (all of
    // them are in failureLog).
    std::vector<RowOutcome> failures;
    static constexpr std::size_t kKeptFailures = 100;
    std::filesystem::path results;     // results.csv
    std::filesystem::path failureLog;  // empty when every row is ok
    // Set when results.csv could not be written (the earlier results.csv
    // is then left as it was), or its copy results-for-spreadsheets.csv.
    std::string writeError;
    double modelSeconds = 0, hostSeconds = 0;  // summed over the rows run
};

// The rows of an inventory as a sweep names them in results.csv: each
// row's id (given, or generated as the sweep generates it) and the cells
// results.csv repeats after the status and message (all but the id's),
// one row at a time. For checking lines said to come from the inventory.
class InventoryRows {
public:
    // Reads the inventory's header and ids; throws std::runtime_error as
    // runSweep does when it cannot be read or its header is unusable.
    explicit InventoryRows(const std::filesystem::path& csv);
    ~InventoryRows();
    InventoryRows(const InventoryRows&) = delete;
    InventoryRows& operator=(const InventoryRows&) = delete;
    // The next row; false after the last.
    bool next(std::string& id, std::vector<std::string>& cells);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs every row of `csvPath` into the out directory (see claimOutDirectory
// in outdir.h): results.csv and, when a row is not ok, failures.log; with
// keepFiles each row's run directory. A partial results file left by an
// interrupted sweep is taken up: its complete lines are kept as long as
// each matches its row (the same id and cells, the same bytes of the
// scenario file it reads, the same model input by its digest, the same
// check messages) and the sweep is run as before (the same program
// version, --processes, and with it --timeout and --bin-dir); the rows
// after them run. Throws std::runtime_error when the
// inventory cannot be read or its header is unusable, or the out directory
// cannot be taken; nothing is run then. A failure to write results.csv is
// SweepSummary::writeError, not an exception.
SweepSummary runSweep(const std::filesystem::path& csvPath, const SweepOptions& options);

// The counts of a sweep as the command prints them, in the words of
// results.csv's status column: "20 rows: 18 ok (0 kept from an earlier
// run), 2 not ok (1 failed, 1 invalid)".
std::string countsLine(const SweepSummary& s);

// Rows held in memory, for hosts that are not the command line.
struct RowsOptions {
    unsigned jobs = 0;  // threads; 0: one per core
    RunOptions run;     // echo is always off; inProcess is the fast path
    // "scenario" cells are file names relative to this folder.
    std::filesystem::path baseDir;
    // Messages name a row "<source> row <N>" ("row <N>" when source is
    // empty), N counted from firstLine: by default as results.csv's `row`
    // column counts them, the first row under the header being 1.
    std::string source = "inventory";
    std::size_t firstLine = 1;
    // Programs (run.inProcess false) run in folders under this one, made
    // and removed here; empty: under the system's temporary folder.
    std::filesystem::path scratchDir;
};

// Called once per row in row order, on one thread at a time (a worker
// thread); returning false stops the run: rows not yet started are not run
// and runRows returns the outcomes of those done.
using RowProgress = std::function<bool(const RowOutcome& outcome, std::size_t done, std::size_t total)>;

// Runs `rows` (cells in the order of `header`) on options.jobs threads.
// Returns one outcome per row in row order, each with its results.csv
// line; the header line those lines go under (the same as runSweep's for
// the same rows: the models' result columns, then those of averaging,
// limits and levels of concern when a row asks for them) is given back in
// *headerLine, and the models of the rows that pass the checks in *models,
// when not null. A row's failure, whatever it is, is its outcome; only an
// unusable header throws std::runtime_error.
std::vector<RowOutcome> runRows(const std::vector<std::string>& header,
                                const std::vector<std::vector<std::string>>& rows, const RowsOptions& options,
                                const RowProgress& progress = {}, std::vector<std::string>* models = nullptr,
                                std::string* headerLine = nullptr);

}  // namespace plumehost
