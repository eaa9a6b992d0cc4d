// The closing summaries of a run: the terrain heights entered for the
// simple elevated terrain procedure (detail report), the table of every
// procedure's maximum (report part 2) and the closing values of "GRAPH.FIL".
#pragma once

#include "valtor/context.h"
#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

// To "VALTOR3.OUT"; called only when the terrain is not flat.
void writeTerrainSummary(const RunState& s, Units& u, const RunContext& ctx);

// To "VALTOR2.OUT", then CSIMP and CCMPLX to "GRAPH.FIL". Fails the run
// through RunStop when a result to be reported is not a finite number.
void writeSummary(const RunState& s, Units& u);

}  // namespace valtor
