// Internal: the parts of the plume-rise formulas that depend on the source
// alone, worked out once so that METMAX does not repeat them for every
// stability class and wind speed. Every value is computed by exactly the
// expression the public functions use, so results are bit-identical.
#pragma once

#include "valtor/physics/notes.h"
#include "valtor/physics/source.h"

namespace valtor::detail {

struct RiseTerms {
    explicit RiseTerms(const SourceBlock& st);

    float DT;       // TS - TA, K
    float DTC;      // unstable/neutral crossover temperature difference, K
    float buoyNum;  // 21.425 * FB**0.75 (FB < 55) or 38.71 * FB**0.6
    float momNum;   // 3 * DS * VS: momentum rise times US
    float fbThird;  // FB**0.333333
    float XFbuoy;   // 119 * FB**0.4 (FB > 55) or 49 * FB**0.625 (FB > 0)
    // Stable classes, index 0 = E, 1 = F (and above).
    float S[2];      // DTHDZ * 9.806 / TA
    float rootS[2];  // sqrt(S)
    float DTCs[2];   // 0.019582 * TS * VS * sqrt(S)
    float calm[2];   // 4 * FB**0.25 / S**0.375
    float S166[2];   // S**0.166667
};

inline int stableIndex(int KST) { return KST >= 6 ? 1 : 0; }

// Distance to final rise of a jet without buoyancy (m).
inline float jetDistance(const SourceBlock& st, float US) {
    const float t = st.VS + 3.0f * US;
    return 4.0f * st.DS * (t * t) / (st.VS * US);
}

float finalRise(const SourceBlock& st, const RiseTerms& t, int KST, float US);
float momRise(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST);
// Gradual rise with the transitional numerator 160 * FB**0.333333 *
// (0.001 * X)**0.666667 and the final rise already known.
float gradRise(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST, float gradNum, float FINAL);
float gradNumerator(const RiseTerms& t, float X);

// Schulman-Scire rise with HE2 = HS + MOMRISE(2 HB) and, when HE2 / HB <= 1.2,
// SYBLDG(3 BL) already known (sy3 is computed on first need and kept).
struct WakeStart {
    bool haveSy3 = false;
    float sy3 = 0.0f;
};
float ssRise(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float US, int KST, float HE2,
             WakeStart& wake);

}  // namespace valtor::detail
