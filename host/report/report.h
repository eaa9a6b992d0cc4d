// A report to file: the inputs, the model's summary, the averaging-period
// and limit table, the solver or level-of-concern results, the plot, the
// input digest, the version and the date, as a PDF (cairo) and as one
// self-contained HTML page (the plot inline). Both are written from one
// Report, so they hold the same numbers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/run.h"
#include "host/analysis/solve.h"
#include "host/core/scenario.h"
#include "host/output/plot.h"

namespace plumehost {

struct ReportTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> numeric;  // per column: right-aligned
};

struct ReportSection {
    std::string heading;
    std::string text;  // a paragraph before the table
    std::optional<ReportTable> table;
    std::string preformatted;  // monospaced lines (the model's summary)
};

struct ReportPlot {
    Curve curve;
    std::string title;
    PlotMarks marks;
};

struct Report {
    std::string title;
    std::string subtitle;
    std::vector<std::pair<std::string, std::string>> facts;  // model, version, input digest, date...
    std::vector<ReportSection> sections;
    std::vector<ReportPlot> plots;
};

// The inputs of a scenario as rows of field, value, unit and meaning.
ReportTable inputTable(const Scenario& s);

// The report of one run.
Report runReport(const Scenario& s, const RunReport& r);

// Adds the solver's result and its plot.
void addSolveSection(Report& report, const HeightSolution& s, const std::string& period, bool flare);

// Writes report.pdf and returns report.html's text.
void writeReportPdf(const Report& report, const std::filesystem::path& pdf);
std::string reportHtml(const Report& report);

// Both files into `dir`; throws std::runtime_error when a file cannot be
// written.
void writeReports(const Report& report, const std::filesystem::path& dir);

// "2026-01-02 03:04" from the clock (PLUME_FIXED_TIME fixes it in tests).
std::string reportDate();

}  // namespace plumehost
