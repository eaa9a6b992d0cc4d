// The plots of an uncertainty study, drawn with cairo as SVG and PNG: the
// distribution of one maximum (histogram with its cumulative curve) and a
// tornado chart of the inputs' sensitivities.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plumehost {

struct DistributionPlot {
    std::string title;                    // the scenario's title
    std::string quantity;                 // "simple_terrain.concentration_ug_m3"
    std::string unit;                     // as printed on the axis
    std::vector<double> values;           // one per sample that ran
    std::size_t samples = 0;              // all samples, refused ones included
    std::optional<double> deterministic;  // the scenario as written
    double deterministicPercentile = 0;   // its percentile among the values
    double p5 = 0, p50 = 0, p95 = 0;
};

struct TornadoPlot {
    std::string title;
    std::string quantity;
    // Input and its PRCC (none: undefined), in any order; drawn largest
    // magnitude on top.
    std::vector<std::pair<std::string, std::optional<double>>> bars;
};

// Each draws the same picture into both files; false when there is nothing
// to draw. Throws std::runtime_error ("cannot write <file>: <reason>") when
// a file cannot be drawn or written; each file is written whole or not at
// all.
bool writeDistributionPlot(const DistributionPlot& plot, const std::filesystem::path& svg,
                           const std::filesystem::path& png);
bool writeTornadoPlot(const TornadoPlot& plot, const std::filesystem::path& svg, const std::filesystem::path& png);

}  // namespace plumehost
