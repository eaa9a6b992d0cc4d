// The building cavity procedure: both cavity calculations and their block
// in "VALTOR3.OUT".
#pragma once

#include <array>

#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

// Computes cavity calculation 1 (wind along HL) and 2 (wind along HW),
// fills CAVCON and CAVLEN and writes the cavity block to u.idet. Call only
// with a building (HB, HL, HW > 0). Throws RunStop with the console lines
// when the critical wind speed search leaves its speed range or any number
// of the block (height, length, speeds, concentration) is not finite; the
// block is then not written.
void CAVITY(RunState& s, Units& u, std::array<float, 2>& CAVCON, std::array<float, 2>& CAVLEN);

}  // namespace valtor
