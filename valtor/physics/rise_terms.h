// Internal: the parts of the plume-rise formulas that depend on the source
// alone, worked out once so that METMAX does not repeat them for every
// stability class and wind speed. Every value is computed by exactly the
// expression the public functions use, so results are bit-identical.
#pragma once

#include <algorithm>
#include <string_view>

#include "valtor/physics/notes.h"
#include "valtor/physics/source.h"

namespace valtor::detail {

struct RiseTerms {
    explicit RiseTerms(const SourceBlock& st);

    float DT;         // TS - TA, K
    float DTC;        // unstable/neutral crossover temperature difference, K
    float buoyNum;    // 21.425 * FB**0.75 (FB < 55) or 38.71 * FB**0.6
    float momNum;     // 3 * DS * VS: momentum rise times US
    float fbThird;    // FB**0.333333
    float buoyantXF;  // 119 * FB**0.4 (FB > 55) or 49 * FB**0.625 (FB > 0)
    // Stable classes, index 0 = E, 1 = F (and above).
    float S[2];           // DTHDZ * 9.806 / TA
    float rootS[2];       // sqrt(S)
    float stableDTC[2];   // 0.019582 * TS * VS * sqrt(S)
    float calm[2];        // 4 * FB**0.25 / S**0.375
    float sixthRootS[2];  // S**0.166667
};

inline int stableIndex(int KST) { return KST >= 6 ? 1 : 0; }

// Distance to final rise of a jet without buoyancy (m).
inline float jetDistance(const SourceBlock& st, float US) {
    const float t = st.VS + 3.0f * US;
    return 4.0f * st.DS * (t * t) / (st.VS * US);
}

float finalRise(const SourceBlock& st, const RiseTerms& t, float US, int KST);
float momRise(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST);
// The distance (m) at which the momentum rise stops growing: momRise at any
// X >= momReach is momRise at momReach, bit for bit (momRise takes
// min(X, momReach)).
float momReach(const SourceBlock& st, const RiseTerms& t, float US, int KST);
// Gradual rise from the transitional numerator 160 * FB**0.333333 *
// (0.001 * X)**0.666667, the final rise and the momentum rise at X.
float gradRise(float gradNum, float FINAL, float DHM, float US);
// gradRise's buoyant part, min(gradNum / US, FINAL): gradRise is the larger
// of it and DHM, this part on a tie. momRise never exceeds momNum / US, so
// where this part is at least that bound gradRise is this part whatever the
// momentum rise.
inline float gradBuoyant(float gradNum, float FINAL, float US) { return std::min(gradNum / US, FINAL); }
float gradNumerator(const RiseTerms& t, float X);

// Schulman-Scire rise with HE2 = HS + MOMRISE(2 HB) and, when HE2 / HB <= 1.2,
// SYBLDG(3 BL) already known (sy3 is computed on first need and kept).
struct WakeStart {
    bool haveSy3 = false;
    float sy3 = 0.0f;
};
float ssRise(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float HE2, float US, int KST,
             WakeStart& wake);

// The rise in two steps, for callers that keep the first between distances.
// ssCubic: the coefficients A and B of the cubic, set by the wake's initial
// plume size; they do not depend on the distance.
struct SsCubic {
    float A;
    float B;
};
SsCubic ssCubic(const SourceBlock& st, Notes& notes, float HE2, int KST, WakeStart& wake);
// The rise at X: the roots of the cubic for the buoyant and the momentum
// constant terms. Beyond ssReach(US, KST) the constant terms, and with them
// the rise, no longer change with X.
float ssRoots(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float US, int KST,
              const SsCubic& cubic);
float ssReach(const SourceBlock& st, const RiseTerms& t, float US, int KST);

// The constant terms of ssRoots' two cubics at X: buoyant (CB) and momentum (CM).
struct SsConstants {
    float CB;
    float CM;
};
SsConstants ssConstants(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST);

// CUBIC's note.
inline constexpr std::string_view kCubicNote = "NO CONVERGENCE IN CUBIC";

}  // namespace valtor::detail
