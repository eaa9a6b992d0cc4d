// A finished model run in machine-readable form: the maxima, every series
// the model computed, the controlling maximum, the table behind curve.csv
// and what the plot draws. Values are the model's own, unrounded (the
// engine returns them with the run); the reports' rounded digits stay the
// reports' business. One unit system throughout: ug/m**3, m, s, K, m/s,
// named in every key.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "host/core/scenario.h"

namespace plumehost {

struct CurvePoint {
    double distance = 0.0;       // m
    double concentration = 0.0;  // ug/m**3
};

// One line or set of markers of the plot.
struct PlotSeries {
    std::string label;               // legend text
    std::vector<CurvePoint> points;  // in increasing distance
    bool line = true;                // false: markers only
    bool emphasised = false;         // the selected one of several
};

// A point the plot marks and labels (a maximum, a touchdown).
struct PlotMark {
    std::string label;
    CurvePoint at;
    bool ring = true;  // a red ring (the maximum); false: a triangle
    std::string note;  // a second line, e.g. why it is off the curve
};

struct Curve {
    std::string title;
    std::vector<PlotSeries> series;
    std::vector<PlotMark> marks;
    // A plot of one plain curve (a solver's or a sweep's): drawn when
    // `series` is empty, its maximum ringed. For a model run, the main
    // series (VALTOR's automated distances, PUFF's selected sampling time,
    // KTL's receptors) and the maximum the summary reports.
    std::vector<CurvePoint> points;  // in increasing distance
    std::optional<CurvePoint> maximum;
    std::string maximumLabel = "max";
};

// A model's own table of concentration against distance: PUFF's for one
// sampling time, KTL's worst case at the receptors.
struct DistanceSeries {
    std::string name;                // "instantaneous", "1_min", ... or "offsite"
    std::vector<CurvePoint> points;  // in increasing distance
};

// The table of curve.csv: a header and rows of text cells.
struct CurveTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

struct Results {
    nlohmann::ordered_json maxima;       // one object per procedure or sampling time
    nlohmann::ordered_json controlling;  // the largest maximum, its procedure and distance
    nlohmann::ordered_json details;      // further top-level members (series, receptors, ...)
    Curve curve;                         // what the plot draws
    CurveTable table;                    // curve.csv
    std::string summary;                 // the model's summary text, for the console
    // The distance tables (PUFF's five sampling times, KTL's receptors).
    std::vector<DistanceSeries> tables;
};

// A report or plot file that is missing or not laid out as expected.
struct ResultError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A number as the models print it: "1495.", ".5000E+05", " .12346E+05",
// "0.1234+100" (three-digit exponent without the E), "%12345.60" (a value
// wider than its field). Asterisks or text give nothing.
std::optional<double> reportNumber(std::string_view field);

// A single-precision value as the double with the same shortest decimal
// digits (1689.6543f gives 1689.6543, not 1689.654296875), so that JSON and
// CSV show the digits the float holds and nothing more. Not finite: NaN.
double shortest(float v);

// The bytes of a file of a finished run by its name; nullptr when the run
// did not leave it.
using RunFileLookup = std::function<const std::string*(const std::string& name)>;

// The files of the run directory `dir`, each read once on first asking.
RunFileLookup directoryLookup(const std::filesystem::path& dir);

// The values of a complete run as the engine returns them.
struct ModelValues {
    std::optional<engine::ValtorValues> valtor;
    std::optional<engine::PuffValues> puff;
    std::optional<engine::KtlValues> ktl;
};

// The values of the scenario's model run, computed in process (for a run
// of the model program, whose files hold only rounded digits). Throws
// ResultError when the run does not end normally.
ModelValues computeValues(const Scenario& s);

// How much of the results a caller keeps. Whole: everything above (a run
// of `plumehost run`, with result.json, curve.csv and the plot). Maxima:
// what a row of a sweep, a sample of a study or a step of the solver
// holds: the maxima, the controlling maximum, the distance tables
// (PUFF's, KTL's, for the levels of concern), KTL's receptors and PUFF's
// minimum distance; no series, curve, curve.csv table or summary text is
// formed and no file of the run is read.
enum class ResultParts { Whole, Maxima };

// The results from the run's values and its files (the summary text for
// the console comes from the reports).
Results readResults(const Scenario& s, const RunFileLookup& files, const ModelValues& values,
                    ResultParts parts = ResultParts::Whole);
// The same for a finished run directory; the values are computed again.
Results readResults(const Scenario& s, const std::filesystem::path& dir);

// Warnings about the results themselves: more than the pure gas (of the
// pollutant's molecular weight when the scenario gives it).
std::vector<Warning> resultWarnings(const Scenario& s, const Results& r);

// curve.csv: the header, then one line per row.
std::string curveCsv(const CurveTable& t);

}  // namespace plumehost
