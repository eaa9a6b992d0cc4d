// Building-wake dispersion (Huber-Snyder) and the Schulman-Scire decay of the
// vertical wake enhancement. Building values from the source block: HB, HL, HW,
// HWP, HS; building scale length BL = min(HB, HWP).
// Precondition: a building is present (HB > 0, HWP > 0).
#pragma once

#include "valtor/physics/dispersion.h"
#include "valtor/physics/notes.h"
#include "valtor/physics/source.h"
#include "valtor/physics/virtual_distance.h"

namespace valtor {

// Decay factor in [0, 1] for plume height HE (m): 1 for a stack above
// HB + 0.5 * BL or a plume at or below the roof, falling linearly to 0 at
// HB + 2 * BL above the roof. HWP is taken as sqrt(HL**2 + HW**2).
float SSDECAY(const SourceBlock& st, float HE);

// Building-enhanced sigma-y (m) at X (m): linear growth from the initial wake
// size in the near wake (X < 10 scale lengths), the ordinary curve from a
// virtual distance beyond.
float SYBLDG(const SourceBlock& st, float X, int KST);

// Building-enhanced sigma-z (m) at X (m), the enhancement scaled by
// SSDECAY(HE). The far wake may reach XPU, which may leave a note.
float SZBLDG(const SourceBlock& st, Notes& notes, float X, float HE, int KST);

namespace detail {

// The ordinary sigma-z at one distance, SIGZ(st, X, KST), worked out on
// first need and then kept: the wake's sigma-z falls back on it in the near
// wake and wherever the far wake's virtual distance adds nothing, for every
// wind speed of a class alike.
class SigmaZAt {
public:
    SigmaZAt(const SourceBlock& st, float X, int KST) : st_(st), X_(X), KST_(KST) {}
    float operator()() {
        if (!have_) {
            value_ = SIGZ(st_, X_, KST_);
            have_ = true;
        }
        return value_;
    }

private:
    const SourceBlock& st_;
    float X_;
    int KST_;
    bool have_ = false;
    float value_ = 0.0f;
};

// SZBLDG with the decay factor A = SSDECAY(HE) already known: SZBLDG
// depends on HE through A alone. With `kept`, the far wake's virtual
// distance keeps in it what does not depend on X (see xvirtzKept); with
// `atX` (for the same X and class), SIGZ at X is taken from it.
float szBldgDecayed(const SourceBlock& st, Notes& notes, float A, float X, int KST, VirtualZ* kept = nullptr,
                    SigmaZAt* atX = nullptr);

}  // namespace detail

}  // namespace valtor
