// Virtual distances: the distance at which the ordinary dispersion curves
// reach a given sigma (m). Classes outside 1..6 follow the rules of
// dispersion.h.
#pragma once

#include <array>
#include <cstdint>

#include "valtor/physics/dispersion.h"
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

namespace detail {

// What XVIRTZ finds for one sigma-z and class that does not depend on the
// distance travelled: the whole urban inversion (with its note), and each
// rural row's power-law inversion (SZ / A)**(1 / B), which is the same
// whichever distance led the search to the row.
struct VirtualZ {
    bool valid = false;
    std::uint32_t szBits = 0;
    int KST = 0;
    bool haveUrban = false;
    float urban = 0.0f;
    KeptNotes urbanNotes;
    std::uint32_t haveRow = 0;  // bit i: rowRoot[i] is known
    std::array<float, kSzRuralRows> rowRoot{};
};

// XVIRTZ keeping in `kept` what does not depend on XD; `kept` is emptied
// first when it was for another SZ or class. Same result and notes as
// XVIRTZ.
float xvirtzKept(const SourceBlock& st, Notes& notes, float SZ, float XD, int KST, VirtualZ& kept);

}  // namespace detail

}  // namespace valtor
