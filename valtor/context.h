// What a VALTOR run needs besides its run state and units: the clock, and
// the counts of entries that did not fit the fixed tables.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "valtor/io.h"

namespace valtor {

struct RunContext {
    // Date and time for the page headers; tests and batch drivers fix it.
    std::function<platform::LocalTime()> clock = platform::now;
    // Automated-distance points beyond the 76 that "GRAPH.FIL" holds.
    int plotPointsDropped = 0;
    // Terrain-summary entries beyond the 50 that the summary lists.
    int terrainEntriesDropped = 0;
    // The console lines of the stop when the run failed (the stop message
    // itself aside).
    std::vector<std::string> stopLines;
};

// An overflow to infinity or a NaN must never reach a report that looks
// valid: it ends the run through the failure path, naming the quantity.
inline void requireFinite(float v, std::string_view what) {
    if (!std::isfinite(v))
        throw RunStop{{"ARITHMETIC FAULT: " + std::string(what) + " IS NOT A FINITE NUMBER"}};
}

}  // namespace valtor
