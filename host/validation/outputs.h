// What an evaluation leaves: pairs.csv (every pair with its period's
// inputs), the scorecard (JSON and a printed table per data set and
// distance band), the plots (scatter, quantile-quantile, residuals against
// distance and against stability class) and the evaluation report.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/report/report.h"
#include "host/validation/evaluation.h"

namespace plumehost::validation {

// pairs.csv of one data set, written a line at a time (whole or not at
// all: to a temporary name, then renamed). Throws std::runtime_error.
void writePairsCsv(const Evaluation& e, const std::filesystem::path& file);

// The scorecard of one data set; values rounded to six significant digits,
// so that the stored scorecard reads plainly and compares exactly.
nlohmann::ordered_json scorecardJson(const Evaluation& e);
// The scorecard of every data set, as scorecard.json holds it.
nlohmann::ordered_json scorecardJson(const std::vector<Evaluation>& all);

// The printed tables of one data set.
std::string scoreTables(const Evaluation& e);

// The four plots of a data set, as drawn into its folder and the report.
std::vector<ReportPlot> evaluationPlots(const Evaluation& e);

// The plot files' names (without .svg and .png), in the order above.
inline constexpr const char* kPlotNames[4] = {"scatter", "quantiles", "residuals-distance", "residuals-class"};

// The evaluation report of every data set.
Report evaluationReport(const std::vector<Evaluation>& all);

// Writes every file of the evaluations into `out` (which the caller has
// claimed): each data set's folder, the report when asked, and
// scorecard.json last, so that a scorecard is only there for a complete
// evaluation. Throws std::runtime_error when a file cannot be written.
void writeEvaluation(const std::vector<Evaluation>& all, const std::filesystem::path& out, bool plots, bool report);

// Writes pairs.csv and (when `plots`) the plots of one data set into `dir`
// (which exists). Throws std::runtime_error when a file cannot be written.
void writeDataSetFiles(const Evaluation& e, const std::filesystem::path& dir, bool plots);

}  // namespace plumehost::validation
