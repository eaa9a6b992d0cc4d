// Plume rise of a short stack in a building wake (Schulman-Scire): the root
// of a cubic whose coefficients carry the wake-set initial plume size.
#pragma once

#include "valtor/physics/notes.h"
#include "valtor/physics/source.h"

namespace valtor {

// Rise (m) at X (m) with building-wake dilution, max of buoyant and momentum
// rise. Preconditions as for the plume rise (US > 0, VS, DS > 0) and a
// building present (HB > 0, HWP > 0).
float SSRISE(const SourceBlock& st, Notes& notes, float X, float US, int KST);

// Root of z**3 + A * z**2 + B * z + C = 0 by Newton iteration from z = 100,
// converged when a step is at most 0.1. Without convergence after 24 steps
// the note "NO CONVERGENCE IN CUBIC" goes to
// `notes` and Z is the mean of the last two iterates.
//   CUBIC(A >= 0, B >= 0, C = 0) -> Z within about 0.1 of 0
void CUBIC(Notes& notes, float A, float B, float C, float& Z);

}  // namespace valtor
