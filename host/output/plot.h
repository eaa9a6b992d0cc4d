// Plots of concentration against distance: every series of the run, the
// maxima marked and labelled, as an SVG file (text kept as text) and a PNG
// image (drawn with cairo).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "host/core/results.h"

typedef struct _cairo cairo_t;

namespace plumehost {

// What a plot shows besides the curve: horizontal lines (a limit, a level
// of concern), vertical lines (an answer), shaded bands of the horizontal
// axis (the distances where a level is exceeded), and the axis kind.
struct PlotMarks {
    struct Line {
        Line() = default;
        Line(double v, std::string l, std::string b = {}) : value(v), label(std::move(l)), brief(std::move(b)) {}
        double value = 0;
        std::string label;
        // A shorter label ("2863 ug/m3") for a level whose whole label
        // finds no room beside its line; the legend then names the lines
        // (levelsName).
        std::string brief;
    };
    struct Band {
        double from = 0, to = 0;
        std::string label;
    };
    std::vector<Line> levels;     // concentration (ug/m3), dashed red
    std::string levelsName;       // the legend's name of the levels' lines; empty: none
    std::vector<Line> verticals;  // horizontal-axis value, dashed green
    std::vector<Band> bands;      // shaded orange
    bool logX = true;
    bool logY = false;
    std::string xLabel = "Distance from the source (m)";
    std::string yLabel;  // empty: "Concentration (ug/m3)"
};

// The plot's size in drawing units.
inline constexpr double kPlotWidth = 900, kPlotHeight = 560;

// Draws the plot on a cairo context of kPlotWidth x kPlotHeight units.
void drawPlot(cairo_t* cr, const Curve& curve, const std::string& title, const PlotMarks& marks);

// Whether this build draws the PNG of a plot (the WebAssembly build, which
// has no cairo, writes the SVG alone).
bool plotsDrawPng();

// Draws the curve's series on a logarithmic distance axis and a linear
// concentration axis that hold every point and every mark, with a legend.
// Nothing to draw (no point or mark at a positive distance) gives no plot
// (returns false). Throws std::runtime_error ("cannot write <file>:
// <reason>") when a file cannot be drawn or written; no half-written PNG
// is left under its name. A build that draws no PNG writes the SVG only.
bool writePlots(const Curve& curve, const std::string& title, const std::filesystem::path& svg,
                const std::filesystem::path& png, const PlotMarks& marks = {});

// The SVG text of the plot, as writePlots writes it.
std::string plotSvg(const Curve& curve, const std::string& title, const PlotMarks& marks = {});

// The PNG of the plot in memory (for a report); empty when there is no
// plot.
std::string plotPng(const Curve& curve, const std::string& title, const PlotMarks& marks = {});

// A distance or concentration as the plot labels it: at most four
// significant digits, thousands grouped by a space ("50 000", "1690",
// "0.0125"), never an exponent for values from 0.001 to 1e15.
std::string plotNumber(double v);

// Frees the font caches that drawing filled (cairo's and fontconfig's), at
// the end of a program that drew plots.
void releasePlotResources();

}  // namespace plumehost
