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

// One row of a distance table, with the values it was printed from.
struct DistanceRecord {
    enum class Kind { Automated, Refined, Discrete };
    Kind kind = Kind::Automated;
    int pass = 0;       // 1-based, counted within its kind
    float HTER = 0.0f;  // terrain height of the pass, m
    float X = 0.0f;     // m
    float CMAX = 0.0f;  // ug/m**3
    int KST = 0;        // stability class 1..6, 0 when nothing was computed
    float U10 = 0.0f, US = 0.0f, ZI = 0.0f, HE = 0.0f, SY = 0.0f, SZ = 0.0f;
    std::string downwash;  // the report's label
};

// One row of the complex-terrain table.
struct ComplexTerrainRecord {
    float HTER = 0.0f, X = 0.0f;
    float CM = 0.0f;                // 24-hour maximum, ug/m**3
    float CV = 0.0f;                // the stable-plume procedure's concentration
    float HV = 0.0f;                // its plume height above stack base, m
    float CS = 0.0f;                // the simple-terrain 24-hour concentration
    float HES = 0.0f;               // its plume height, m
    int KSS = 0;                    // its stability class
    float U10S = 0.0f, USS = 0.0f;  // its wind speeds, m/s
};

// The summary values of a complete run.
struct SummaryRecord {
    float CSIMP = 0.0f, XSIMP = 0.0f, HSIMP = 0.0f;
    float CCMPLX = 0.0f, XCMPLX = 0.0f, HCMPLX = 0.0f;
    float CAVCON[2] = {0.0f, 0.0f}, CAVLEN[2] = {0.0f, 0.0f};
    float CFUMI = 0.0f, XFUMI = 0.0f, CSHORE = 0.0f, XSHORE = 0.0f;
};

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
    // Every distance-table and complex-terrain row in the order written,
    // and the summary once it is written: the values behind the reports.
    // The rows are gathered only while `keepRows` (a program, which leaves
    // only its files, does not gather them).
    bool keepRows = true;
    // A run for its values alone (runInDirectory): no report, plot or
    // echo file is formed or written and nothing reaches the console; the
    // rows and the summary above are gathered as in any run.
    bool valuesOnly = false;
    std::vector<DistanceRecord> distanceRows;
    std::vector<ComplexTerrainRecord> complexRows;
    SummaryRecord summary;
};

// An overflow to infinity or a NaN must never reach a report that looks
// valid: it ends the run through the failure path, naming the quantity.
inline void requireFinite(float v, std::string_view what) {
    if (!std::isfinite(v)) throw RunStop{{"ARITHMETIC FAULT: " + std::string(what) + " IS NOT A FINITE NUMBER"}};
}

}  // namespace valtor
