// The simple-terrain distance procedures: the automated distances with the
// refined maximum search, and the user-listed discrete distances. Both call
// METMAX once per distance, continue the console progress line, add to the
// terrain summary and keep the simple-terrain maximum CSIMP, XSIMP, HSIMP.
#pragma once

#include "valtor/context.h"
#include "valtor/io.h"
#include "valtor/physics/metmax.h"
#include "valtor/state.h"

namespace valtor {

// One row of the distance tables: distance, concentration, stability
// class, the 10 m and stack-height wind speeds, mixing height, plume
// height, sigma-y, sigma-z and the downwash label.
inline constexpr char kDistanceRow[] = R"f(1X, F7.0, 2X, G10.4, 4X, I1, 4X, F4.1, 3X, F4.1, 4(2X, F6.1), 4X, A2)f";

// One evaluated distance: X in m and the worst case of METMAX there.
struct DistanceCase {
    float X = 1.0f;
    MetMaxResult m;
};

// METMAX at X with the run's meteorology selection. Fails the run through
// RunStop when the physics returns an infinity or a NaN.
DistanceCase evaluate(RunState& s, Units& u, float X);

// One row of the distance table.
void writeRow(Units& u, const DistanceCase& c);

// Counts one more distance evaluation and writes the "% Complete" line;
// returns the percentage shown before rounding (at most 99).
float advanceProgress(RunState& s, Units& u);

// The closing "100 % Complete" line.
void finishProgress(Units& u);

// Appends one terrain-summary entry; beyond the table's 50 entries the entry
// is counted in ctx.terrainEntriesDropped instead.
void addTerrainEntry(RunState& s, RunContext& ctx, float height, float xmin, float xmax);

// The automated distances, one pass per terrain height, then "GRAPH.FIL"
// and the legends. Reads its answers; throws ReadError on a bad answer.
void AUTOX(RunState& s, Units& u, RunContext& ctx);

// Refines the pass maximum `best` with the probe stage and the step walk;
// `xmin` is the pass's XMIN.
DistanceCase FINDMX(RunState& s, Units& u, const DistanceCase& best, float xmin);

// The discrete distances, one list per terrain height, then the downwash
// legend. Reads its answers; throws ReadError on a bad answer.
void DISCX(RunState& s, Units& u, RunContext& ctx);

}  // namespace valtor
