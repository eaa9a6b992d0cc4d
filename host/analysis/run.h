// One model run of a scenario in its own run directory: write the input
// files, start the model, judge the run by "ERROR.OUT", read the results
// back and write result.json, curve.csv and the plots.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "host/analysis/assess.h"
#include "host/core/results.h"
#include "host/core/scenario.h"

namespace plumehost {

struct RunOptions {
    // In process through the engine (the default), or by starting the
    // model program in the run directory.
    bool inProcess = true;
    std::filesystem::path binDir;  // programs: empty = look beside the host and on PATH
    bool echo = true;              // pass the model's console output through
    bool plots = true;             // write plot.svg and plot.png
    double timeoutSeconds = 0;     // programs: 0 = no limit
    // What the caller keeps of the results (results.h). With Maxima, an
    // in-process run without a run directory is made for the model's
    // values alone (no report text, no console) and its report holds
    // result.json's members but the series and "curve" and "plots", and
    // neither the files nor the console of the run; a run that fails is
    // made again whole, so that its failure is told in the model's words.
    // A run that writes a run directory or starts a program is whole.
    ResultParts parts = ResultParts::Whole;
};

struct RunReport {
    bool ok = false;
    bool markerLeft = false;        // the model ended and "ERROR.OUT" survived
    std::string message;            // the failure, in words
    std::string console;            // what the model wrote on its console
    nlohmann::ordered_json result;  // as written to result.json
    Results results;
    Assessment assessment;  // what the scenario asks beyond the maxima
    // Every file of the run by name: the inputs written for the model, the
    // model's own files, "console.log" (in memory for an in-process run
    // without a run directory).
    std::vector<std::pair<std::string, std::string>> files;
    double modelSeconds = 0;  // wall time of the model program
    double hostSeconds = 0;   // writing inputs, reading and writing results
    double plotSeconds = 0;
};

// Creates a new run directory: `wanted` when given (it must not exist or
// be empty), else the first free "<stem>-run-N" under `parent`.
std::filesystem::path makeRunDirectory(const std::filesystem::path& wanted, const std::filesystem::path& parent,
                                       const std::string& stem);

// Runs the scenario in `dir` (which exists). Never throws for a model
// failure: the report says what happened. An in-process run with an empty
// `dir` writes no file at all: the report holds everything.
RunReport runScenario(const Scenario& s, const std::filesystem::path& dir, const RunOptions& options);

// Writes what a successful run adds to its run directory, as runScenario
// does: curve.csv, the zones around a located source, the plots (when
// `plots`; their drawing time into *plotSeconds) and result.json, whose
// list of plots names what was drawn. Returns result.json's content.
// Throws std::runtime_error when a file cannot be written.
nlohmann::ordered_json writeResultFiles(const Scenario& s, const RunReport& report, const std::filesystem::path& dir,
                                        bool plots, double* plotSeconds = nullptr);

// The model's own failure lines from its console output: progress lines
// dropped, carriage returns resolved.
std::string failureLines(const std::string& console);

}  // namespace plumehost
