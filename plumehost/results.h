// Reading a finished model run back: the maxima from the model's own report
// files and the concentration curve from its plot-data file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumehost/scenario.h"

namespace plumehost {

struct CurvePoint {
    double distance = 0.0;       // m
    double concentration = 0.0;  // ug/m**3
};

struct Curve {
    std::string title;
    std::vector<CurvePoint> points;      // in increasing distance
    std::optional<CurvePoint> maximum;   // the maximum the model reports
    std::string maximumLabel = "max";    // how the plot names it
};

// A model's own table of concentration against distance: PUFF's for one
// sampling time, KTL's worst case at the receptors.
struct DistanceSeries {
    std::string name;                 // "instantaneous", "1_min", ... or "offsite"
    std::vector<CurvePoint> points;   // in increasing distance
};

struct Results {
    nlohmann::ordered_json maxima;   // one object per procedure or time
    nlohmann::ordered_json details;  // model-specific extras (KTL receptors)
    Curve curve;
    std::string summary;             // the model's summary text, for the console
    // The distance tables, read when the scenario asks for levels of
    // concern (PUFF, KTL).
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

// The bytes of a file of a finished run by its name; nullptr when the run
// did not leave it.
using RunFileLookup = std::function<const std::string*(const std::string& name)>;

Results readResults(const Scenario& s, const RunFileLookup& files);
Results readResults(const Scenario& s, const std::filesystem::path& dir);

// The curve as CSV: a header row with units, then distance and
// concentration per line.
std::string curveCsv(const Curve& c);

}  // namespace plumehost
