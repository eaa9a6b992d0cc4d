#include "valtor/physics/ss_rise.h"

#include <algorithm>
#include <cmath>

#include "valtor/physics/building_wake.h"
#include "valtor/physics/plume_rise.h"
#include "valtor/physics/rise_terms.h"

namespace valtor {

namespace {

constexpr float kBeta = 0.6f;  // entrainment coefficient
constexpr float kPi = 3.14159f;

}  // namespace

namespace detail {

float ssRise(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float US, int KST, float HE2,
             WakeStart& wake) {
    const float BJ = 0.333333f + US / st.VS;
    const float beta2 = kBeta * kBeta;
    const float US3 = US * US * US;
    float CB, CM;
    if (KST <= 4) {
        float XF = st.FB > 0.0f ? t.XFbuoy : jetDistance(st, US);
        XF = std::min(X, XF);
        CB = -(3.0f * st.FB * (XF * XF) / (2.0f * beta2 * US3));
        const float XM = std::min(X, jetDistance(st, US));
        CM = -(3.0f * st.FM * XM / ((BJ * BJ) * (US * US)));
    } else {
        const float S = t.S[stableIndex(KST)];
        const float rootS = t.rootS[stableIndex(KST)];
        float XF = st.FB > 0.0f ? kPi * US / rootS : 0.5f * kPi * US / rootS;
        XF = std::min(X, XF);
        CB = -std::min(6.0f * st.FB / (beta2 * S * US), 3.0f * st.FB * (XF * XF) / (2.0f * beta2 * US3));
        const float XM = std::min(X, 0.5f * kPi * US / rootS);
        const float XMX = jetDistance(st, US);
        CM = -std::min(3.0f * st.FM * std::sin(XM * rootS / US) / ((BJ * BJ) * US * rootS),
                       3.0f * st.FM * XMX / ((BJ * BJ) * (US * US)));
    }

    // Initial plume size set by the wake at three scale lengths.
    const float BL = std::min(st.HB, st.HWP);
    const float SZ3 = SZBLDG(st, notes, HE2, 3.0f * BL, KST);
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

    const float A = 3.0f * LY / (kPi * kBeta) + 3.0f * R0 / kBeta;
    const float B = 3.0f * (R0 * R0) / beta2 + 6.0f * R0 * LY / (kBeta * kPi * kBeta);
    float ZB, ZM;
    CUBIC(notes, A, B, CB, ZB);
    CUBIC(notes, A, B, CM, ZM);
    return std::max(ZB, ZM);
}

}  // namespace detail

float SSRISE(const SourceBlock& st, Notes& notes, float X, float US, int KST) {
    const detail::RiseTerms t(st);
    const float HE2 = st.HS + detail::momRise(st, t, 2.0f * st.HB, US, KST);
    detail::WakeStart wake;
    return detail::ssRise(st, t, notes, X, US, KST, HE2, wake);
}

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
    notes.note("NO CONVERGENCE IN CUBIC");
    Z = (z + next) / 2.0f;
}

}  // namespace valtor
