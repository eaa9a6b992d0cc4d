#include "valtor/physics/ss_rise.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "floatmath/float_math.h"
#include "valtor/physics/building_wake.h"
#include "valtor/physics/plume_rise.h"
#include "valtor/physics/rise_terms.h"

namespace valtor {

namespace {

constexpr float kBeta = 0.6f;  // entrainment coefficient
constexpr float kPi = 3.14159f;
constexpr float kBeta2 = kBeta * kBeta;

}  // namespace

namespace detail {

float ssReach(const SourceBlock& st, const RiseTerms& t, float US, int KST) {
    const float buoyant = momReach(st, t, US, KST);
    // In stable air the sine in ssConstants peaks a quarter turn out: US = 5 and rootS = 0.025
    // give 0.5 * 3.14159 * 5 / 0.025, about 314 m.
    const float momentum = KST <= 4 ? jetDistance(st, US) : 0.5f * kPi * US / t.rootS[stableIndex(KST)];
    // Without a number for either reach the rise follows X everywhere.
    if (std::isnan(buoyant) || std::isnan(momentum)) return std::numeric_limits<float>::quiet_NaN();
    // std::max would return buoyant if momentum were NaN, so NaN has to be settled before this
    // line.
    return std::max(buoyant, momentum);
}

SsCubic ssCubic(const SourceBlock& st, Notes& notes, float HE2, int KST, WakeStart& wake) {
    // Initial plume size set by the wake at three scale lengths.
    const float BL = std::min(st.HB, st.HWP);
    const float SZ3 = SZBLDG(st, notes, 3.0f * BL, HE2, KST);
    // A plume that rises clear of the building takes no lateral initial size.
    const bool highPlume = HE2 / st.HB > 1.2f;
    float LY = 0.0f;
    if (!highPlume) {
        if (!wake.haveSy3) {
            wake.sy3 = SYBLDG(st, 3.0f * BL, KST);
            wake.haveSy3 = true;
        }
        if (wake.sy3 >= SZ3) LY = (wake.sy3 - SZ3) * std::sqrt(2.0f * kPi);
    }
    const float R0 = 1.4142f * SZ3;

    SsCubic c;
    c.A = 3.0f * LY / (kPi * kBeta) + 3.0f * R0 / kBeta;
    c.B = 3.0f * (R0 * R0) / kBeta2 + 6.0f * R0 * LY / (kBeta * kPi * kBeta);
    return c;
}

SsConstants ssConstants(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST) {
    const float BJ = 0.333333f + US / st.VS;
    const float US3 = US * US * US;
    // Both reaches are those of momReach and ssReach.
    const float XF = std::min(X, momReach(st, t, US, KST));
    SsConstants c;
    if (KST <= 4) {
        c.CB = -(3.0f * st.FB * (XF * XF) / (2.0f * kBeta2 * US3));
        const float XM = std::min(X, jetDistance(st, US));
        c.CM = -(3.0f * st.FM * XM / ((BJ * BJ) * (US * US)));
    } else {
        const float S = t.S[stableIndex(KST)];
        const float rootS = t.rootS[stableIndex(KST)];
        c.CB = -std::min(6.0f * st.FB / (kBeta2 * S * US), 3.0f * st.FB * (XF * XF) / (2.0f * kBeta2 * US3));
        const float XM = std::min(X, 0.5f * kPi * US / rootS);
        const float XMX = jetDistance(st, US);
        c.CM = -std::min(3.0f * st.FM * floatmath::sin(XM * rootS / US) / ((BJ * BJ) * US * rootS),
                         3.0f * st.FM * XMX / ((BJ * BJ) * (US * US)));
    }
    return c;
}

float ssRoots(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float US, int KST,
              const SsCubic& cubic) {
    const SsConstants c = ssConstants(st, t, X, US, KST);
    float ZB, ZM;
    CUBIC(notes, cubic.A, cubic.B, c.CB, ZB);
    CUBIC(notes, cubic.A, cubic.B, c.CM, ZM);
    return std::max(ZB, ZM);
}

float ssRise(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float HE2, float US, int KST,
             WakeStart& wake) {
    const SsCubic cubic = ssCubic(st, notes, HE2, KST, wake);
    return ssRoots(st, t, notes, X, US, KST, cubic);
}

}  // namespace detail

float SSRISE(const SourceBlock& st, Notes& notes, float X, float US, int KST) {
    const detail::RiseTerms t(st);
    const float HE2 = st.HS + detail::momRise(st, t, 2.0f * st.HB, US, KST);
    detail::WakeStart wake;
    return detail::ssRise(st, t, notes, X, HE2, US, KST, wake);
}

// For A, B >= 0 and C < 0 the iterates come down on a root below 100 from above: A = B = 0 and C =
// -1000 give 100, 66.7, 44.5 and so on towards 10. The test is on the size of the step, not on the
// cubic's value.
void CUBIC(Notes& notes, float A, float B, float C, float& Z) {
    float z = 100.0f;
    float next = z;
    for (int n = 1; n <= 24; ++n) {
        const float f = z * z * z + A * (z * z) + B * z + C;
        const float fp = 3.0f * (z * z) + 2.0f * A * z + B;
        next = z - f / fp;
        if (std::fabs(next - z) <= 0.1f) {
            Z = next;
            return;
        }
        if (n < 24) z = next;
    }
    notes.note(detail::kCubicNote);
    Z = (z + next) / 2.0f;
}

}  // namespace valtor
