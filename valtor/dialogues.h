// The three source dialogues. Each reads its answers, echoes them to
// "VALTOR.DAT", fills the source values of the run state and writes the
// date/time header and the input block to "VALTOR1.OUT". POINT and FLARE
// also ask for building dimensions and may run the complex-terrain
// procedure; on return s.LSTOP tells the run to skip to the summary.
//
// A failed range test restarts the numeric fields at Q without a message;
// every value read, rejected or not, is already in the echo file.
#pragma once

#include "valtor/context.h"
#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

void POINT(RunState& s, Units& u, RunContext& ctx);
void FLARE(RunState& s, Units& u, RunContext& ctx);
void AREA(RunState& s, Units& u, RunContext& ctx);

// Fills IMON .. ISEC from the clock (IYR: the last two digits of the year).
void readRunDate(RunState& s, const RunContext& ctx);

// Sets FB and FM from the stack values of `s` in the factor order of the
// calling procedure (see FluxOrder), then writes to u.idet the line
// "TA > TS!!!  BUOY. FLUX SET = 0.0" when the buoyancy flux was set to 0,
// and the flux line. Throws RunStop when a flux is not a finite number.
void setFluxes(RunState& s, Units& u, FluxOrder order);

// The new-page header: MM-DD-YY and HH:MM:SS, both ending in column 76.
void writePageHeader(const RunState& s, records::Unit& ihdr);

}  // namespace valtor
