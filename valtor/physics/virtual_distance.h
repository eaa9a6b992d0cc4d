// Virtual distances: the distance at which the ordinary dispersion curves
// reach a given sigma (m). Classes outside 1..6 follow the rules of
// dispersion.h.
#pragma once

#include "valtor/physics/notes.h"
#include "valtor/physics/source.h"

namespace valtor {

// Distance (m) at which sigma-y equals SY. SY = 0 gives 0.
float XVIRTY(const SourceBlock& st, float SY, int KST);

// Distance (m) at which sigma-z equals SZ; XD is the distance actually
// travelled beyond the point where SZ holds (used by the rural search).
// SZ <= 0.01 gives 0. Urban runs use XPU, rural XVZRURAL.
float XVIRTZ(const SourceBlock& st, Notes& notes, float SZ, float XD, int KST);

// Urban sigma-z inversion (m). Classes A and B by Newton iteration from
// 10 * SZ (converged when a step is below 1 m); without convergence after 24
// steps the note "NO CONVERGENCE IN XPU" goes to `notes` and the mean of the
// last two iterates is returned. Class C: exactly SZ / 0.2.
float XPU(Notes& notes, float SZ, int KST);

// Rural sigma-z inversion (m): searches the power-law rows for one that holds
// its own answer (at most 5 tries, else the smaller of the last two answers).
//   XVZRURAL(50, 0, 4) -> about 1991 m (class D row 1-3 km)
float XVZRURAL(float SZ, float XD, int KST);

}  // namespace valtor
