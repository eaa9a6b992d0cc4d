// The 24-hour complex-terrain procedure, run from the point and flare
// dialogues when complex terrain is asked for.
#pragma once

#include <string>

#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

// Echoes the complex-terrain inputs to u.ihdr (page header first; the run
// date and time must already be in `s`), recomputes FB and FM, writes the
// flux and plume-height lines and the terrain table to u.idet, reads pairs
// HTER, X until a terminating pair and then the continuation question.
// Keeps the overall maximum in CCMPLX, XCMPLX, HCMPLX. On "Y" LSTOP is
// false and ZR, HB, HL, HW (and HWP) are restored, HTER = 0; on "N" LSTOP
// is true and the run goes straight to its summary. A SOURCE other than
// P/F returns at once. Throws ReadError on an unreadable answer.
void COMPLEXTERR(RunState& s, Units& u, bool& LSTOP, const std::string& TITLE, char SOURCE);

}  // namespace valtor
