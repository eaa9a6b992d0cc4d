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
#include "host/core/spreadsheet.h"

namespace plumehost {

struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Parses CSV text (quoted fields with "" escapes, CR LF or LF line ends,
// blank lines skipped). Throws std::runtime_error on an unterminated quote.
CsvTable parseCsv(std::string_view text);
std::string csvField(std::string_view value);  // quoted when needed

// Reads the records of a CSV file one at a time, by the rules of parseCsv,
// holding one record in memory. A spreadsheet's export is read too: a
// byte-order mark is skipped, ';' or tab separators are recognised from
// the first line, and with ';' decimal commas of number cells become points.
class CsvReader {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit CsvReader(const std::filesystem::path& file);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next record into `cells`; false at the end of the file. Throws
    // std::runtime_error on an unterminated quote, a record longer than
    // kMaxRecordBytes or a read error.
    bool next(std::vector<std::string>& cells);
    // True when the last record ended with a line end (it was not cut off
    // by the end of the file).
    bool complete() const { return complete_; }
    // Bytes of the file consumed up to the end of the last record.
    std::uint64_t offset() const { return offset_; }
    // The line of the file on which the last record began, counted from 1.
    std::uint64_t line() const { return line_; }

    static constexpr std::size_t kMaxRecordBytes = 16u << 20;

private:
    int get();
    CsvDialect dialect_;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<char> buffer_;
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t consumed_ = 0, offset_ = 0;
    bool complete_ = false;
    std::uint64_t newlines_ = 0, line_ = 0;  // line ends consumed; the last record's first line
    bool started_ = false;                   // the record being read has its first character
};

// An inventory held in memory, read exactly as CsvReader reads a file (the
// same dialect detection, separators and decimal commas; the header's
// names trimmed as a sweep trims them): what a sweep of the same bytes
// saved to a file would run. Throws std::runtime_error as CsvReader::next.
CsvTable parseInventory(std::string_view text);

// The header problems that make an inventory unusable (duplicate column
// names, a name with an empty part, a list entry number that is 0, over
// 999 or not followed by a field): one message per problem, empty when
// the header is good.
std::vector<std::string> headerProblems(const std::vector<std::string>& header);

// True when the column's field holds a list ("distances", "terrain" and
// the other fields whose cells are lists of numbers).
bool listField(std::string_view column);

// The scenario document of one row: `base` with the row's cells put in.
// `problems` holds what is wrong with the cells themselves (a number out
// of range, a cell beyond the header or under a column without a name, a
// list entry given past the end of its list, a field inside a value that
// is not a table); the scenario checks come after.
struct RowDocument {
    toml::table doc;
    std::vector<Problem> problems;
};
RowDocument rowDocument(const std::vector<std::string>& header, const std::vector<std::string>& cells,
                        const toml::table& base, const std::string& where);
// The same for row `row` of a table, problems dropped.
toml::table rowDocument(const CsvTable& t, std::size_t row, const toml::table& base);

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

// How a row ended: its model run and results read (Ok); the run, the host's
// work for it or its files failed (Failed); or it was never run, its cells
// or id not being a valid scenario (Invalid).
enum class RowStatus { Ok, Failed, Invalid };
// The word results.csv, failures.log and the other hosts give a status:
// "ok", "failed" or "invalid".
std::string_view statusWord(RowStatus s);
// The status a word of results.csv names; none for any other text.
std::optional<RowStatus> rowStatusNamed(std::string_view word);

struct RowOutcome {
    std::size_t row = 0;  // 1 for the first row under the header
    std::string id;
    std::string model;                     // once the row is read
    RowStatus status = RowStatus::Failed;  // set by every path that ends a row
    std::string message;
    bool reused = false;            // a complete earlier result was kept
    nlohmann::ordered_json maxima;  // and the other members results.csv shows (controlling, receptors)
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    nlohmann::ordered_json assessment;  // averaging, limits, levels of concern of result.json (empty: none asked)
    std::string digest;                 // of the model input (result.json's input_digest); empty when not checked
    std::string sourceDigest;           // of the bytes of the scenario file the row reads; empty: none
    double modelSeconds = 0, hostSeconds = 0;
    std::string line;  // the row's line of results.csv, with its line end
};

struct SweepSummary {
    std::size_t rows = 0, ok = 0, failed = 0, reused = 0;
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
    // Set when results.csv could not be written; the earlier results.csv
    // is then left as it was.
    std::string writeError;
    double modelSeconds = 0, hostSeconds = 0;  // summed over the rows run
};

// The result columns of results.csv for a model: "procedure.quantity" as
// in result.json's maxima. A sweep lists those of every model its rows
// name (rows that pass the checks), in the order valtor, puff, ktl, so
// inventories of one model give one header whatever their rows compute.
std::vector<std::string> resultColumns(std::string_view model);
// The columns after every model's (and before those of averaging, limits
// and levels of concern): the controlling maximum and the plausibility
// warnings.
std::vector<std::string> trailingColumns();

// The header line of results.csv (with its line end) for an inventory
// header and the models of its rows (any order; listed valtor, puff, ktl),
// without the columns of averaging, limits and levels of concern (runRows
// gives the full header line).
std::string resultsHeader(const std::vector<std::string>& header, const std::vector<std::string>& models);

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

// Rows held in memory, for hosts that are not the command line.
struct RowsOptions {
    unsigned jobs = 0;  // threads; 0: one per core
    RunOptions run;     // echo is always off; inProcess is the fast path
    // "scenario" cells are file names relative to this folder.
    std::filesystem::path baseDir;
    // Messages name a row "<source> row <N>" ("row <N>" when source is
    // empty), N counted from firstLine: by default as the lines of a CSV
    // file with its header line (the first row is 2).
    std::string source = "inventory";
    std::size_t firstLine = 2;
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
