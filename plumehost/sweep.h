// Batch sweeps: one scenario per row of an inventory CSV, run in parallel,
// each in its own run directory, collected into results.csv.
//
// Inventory columns are scenario fields by their dotted names
// ("source.Q", "meteorology.IMET"); a number in a name picks one entry of
// a list of tables, counted from 1 ("automated.1.XMAX"). Two columns are
// special: "id" names the row's run directory, and "scenario" names a
// scenario file (relative to the CSV) whose fields the row's cells
// replace. An empty cell leaves the field out. List fields take numbers
// separated by blanks or ';' ("distances" = "500;1000"); pair and triple
// lists separate their entries by ';' ("terrain" = "120 2000; 150 3000").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plumehost/run.h"

namespace plumehost {

struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Parses CSV text (quoted fields with "" escapes, CR LF or LF line ends).
// Throws std::runtime_error on an unterminated quote.
CsvTable parseCsv(std::string_view text);
std::string csvField(std::string_view value);  // quoted when needed

// Builds the scenario document of one row over `base` (may be empty).
toml::table rowDocument(const CsvTable& t, std::size_t row, const toml::table& base);

struct SweepOptions {
    std::filesystem::path outDir;
    unsigned jobs = 0;             // 0: one per core
    RunOptions run;                // echo is always off in a sweep
    bool progress = true;          // progress bar on standard error
};

struct RowOutcome {
    std::string id;
    std::string model;             // once the row is read
    std::string status;            // "ok", "failed", "invalid"
    std::string message;
    bool reused = false;           // a complete earlier result was kept
    nlohmann::ordered_json maxima;
    double modelSeconds = 0, hostSeconds = 0;
};

struct SweepSummary {
    std::vector<RowOutcome> rows;
    std::size_t ok = 0, failed = 0, reused = 0;
};

// The result columns of results.csv for a model: "procedure.quantity" as
// in result.json's maxima. A sweep lists those of every model its rows
// name, in the order valtor, puff, ktl, so inventories of one model give
// one header whatever their rows compute.
std::vector<std::string> resultColumns(std::string_view model);

// Runs every row of `csvPath`; writes results.csv into the output folder.
// Throws std::runtime_error when the inventory itself cannot be read.
SweepSummary runSweep(const std::filesystem::path& csvPath, const SweepOptions& options);

}  // namespace plumehost
