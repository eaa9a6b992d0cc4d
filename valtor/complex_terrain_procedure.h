// The 24-hour complex-terrain procedure, run from the point and flare
// dialogues when complex terrain is asked for.
#pragma once

#include <string>
#include <vector>

#include "valtor/context.h"
#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

// Echoes the complex-terrain inputs to u.ihdr (page header first; the run
// date and time must already be in `s`), recomputes FB and FM, writes the
// flux and plume-height lines and the terrain table to u.idet, reads pairs
// HTER, X until a terminating pair and then the continuation question.
// Keeps the overall maximum in CCMPLX, XCMPLX, HCMPLX. On "Y" LSTOP is
// false, on "N" true (the run goes straight to its summary); HTER is 0
// afterwards. ZR, HB, HL and HW are 0 while the procedure runs and are
// restored on every way out. A SOURCE other than P/F returns right after
// the page header.
// Throws ReadError on an unreadable answer, RunStop on an overflow.
// Each table row is appended to `rows` when given.
void COMPLEXTERR(RunState& s, Units& u, bool& LSTOP, const std::string& TITLE, char SOURCE,
                 std::vector<ComplexTerrainRecord>* rows = nullptr);

}  // namespace valtor
