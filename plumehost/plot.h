// Plots of concentration against distance, drawn with cairo.
#pragma once

#include <filesystem>
#include <string>

#include "plumehost/results.h"

namespace plumehost {

// Draws the curve on a logarithmic distance axis with labelled axes, the
// title and the maximum marked, as an SVG and a PNG file. A curve without
// a point of positive distance gives no plot (returns false).
bool writePlots(const Curve& curve, const std::string& title, const std::filesystem::path& svg,
                const std::filesystem::path& png);

// Frees the font caches that drawing filled (cairo's and fontconfig's), at
// the end of a program that drew plots.
void releasePlotResources();

}  // namespace plumehost
