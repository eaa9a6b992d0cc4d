#include "valtor/physics/plume_rise.h"

#include <algorithm>
#include <cmath>

#include "floatmath/float_math.h"
#include "valtor/physics/rise_terms.h"

namespace valtor {

namespace {

constexpr float kGravity = 9.806f;  // m/s**2
constexpr float kPi = 3.14159f;

}  // namespace

namespace detail {

RiseTerms::RiseTerms(const SourceBlock& st) {
    DT = st.TS - st.TA;
    if (st.FB < 55.0f) {
        DTC = 0.0297f * st.TS * floatmath::pow(st.VS, 0.333333f) / floatmath::pow(st.DS, 0.666667f);
        buoyNum = 21.425f * floatmath::pow(st.FB, 0.75f);
    } else {
        DTC = 0.00575f * st.TS * floatmath::pow(st.VS, 0.666667f) / floatmath::pow(st.DS, 0.333333f);
        buoyNum = 38.71f * floatmath::pow(st.FB, 0.6f);
    }
    momNum = 3.0f * st.DS * st.VS;
    fbThird = floatmath::pow(st.FB, 0.333333f);
    if (st.FB > 55.0f) {
        buoyantXF = 119.0f * floatmath::pow(st.FB, 0.4f);
    } else if (st.FB > 0.0f) {
        buoyantXF = 49.0f * floatmath::pow(st.FB, 0.625f);
    } else {
        buoyantXF = 0.0f;  // not used: the jet distance applies
    }
    for (int i = 0; i < 2; ++i) {
        S[i] = stableS(st, 5 + i);
        rootS[i] = std::sqrt(S[i]);
        stableDTC[i] = 0.019582f * st.TS * st.VS * rootS[i];
        calm[i] = 4.0f * floatmath::pow(st.FB, 0.25f) / floatmath::pow(S[i], 0.375f);
        sixthRootS[i] = floatmath::pow(S[i], 0.166667f);
    }
}

float finalRise(const SourceBlock& st, const RiseTerms& t, float US, int KST) {
    if (KST <= 4) {
        if (t.DT >= t.DTC) return t.buoyNum / US;
        return t.momNum / US;
    }
    const int i = stableIndex(KST);
    const float S = t.S[i];
    if (t.DT >= t.stableDTC[i]) {
        float rise = 2.6f * floatmath::pow(st.FB / (US * S), 0.333333f);
        if (rise > t.calm[i]) rise = t.calm[i];
        return rise;
    }
    float rise = 1.5f * floatmath::pow(st.FM / US, 0.333333f) / t.sixthRootS[i];
    const float cap = t.momNum / US;
    if (rise > cap) rise = cap;
    return rise;
}

float momReach(const SourceBlock& st, const RiseTerms& t, float US, int KST) {
    if (KST <= 4) return st.FB > 0.0f ? t.buoyantXF : jetDistance(st, US);
    const float rootS = t.rootS[stableIndex(KST)];
    return st.FB > 0.0f ? kPi * US / rootS : 0.5f * kPi * US / rootS;
}

float momRise(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST) {
    const float BJ = 0.333333f + US / st.VS;
    const float XF = std::min(X, momReach(st, t, US, KST));
    float rise;
    if (KST <= 4) {
        rise = floatmath::pow(3.0f * st.FM * XF / ((BJ * BJ) * (US * US)), 0.333333f);
    } else {
        const float rootS = t.rootS[stableIndex(KST)];
        rise = floatmath::pow(3.0f * st.FM * floatmath::sin(XF * rootS / US) / ((BJ * BJ) * US * rootS), 0.333333f);
    }
    return std::min(rise, t.momNum / US);
}

float gradNumerator(const RiseTerms& t, float X) { return 160.0f * t.fbThird * floatmath::pow(0.001f * X, 0.666667f); }

float gradRise(float gradNum, float FINAL, float DHM, float US) {
    return std::max(gradBuoyant(gradNum, FINAL, US), DHM);
}

}  // namespace detail

float stableS(const SourceBlock& st, int KST) {
    // Classes outside 5 and 6 take the nearer one's gradient, so the table index stays 4 or 5.
    const int k = std::clamp(KST, 5, 6);
    return DTHDZ[static_cast<std::size_t>(k - 1)] * kGravity / st.TA;
}

float FINALRISE(const SourceBlock& st, float US, int KST) {
    return detail::finalRise(st, detail::RiseTerms(st), US, KST);
}

float MOMRISE(const SourceBlock& st, float X, float US, int KST) {
    return detail::momRise(st, detail::RiseTerms(st), X, US, KST);
}

float GRADRISE(const SourceBlock& st, float X, float US, int KST) {
    const detail::RiseTerms t(st);
    return detail::gradRise(detail::gradNumerator(t, X), detail::finalRise(st, t, US, KST),
                            detail::momRise(st, t, X, US, KST), US);
}

float TIPDOWNWASH(const SourceBlock& st, float US) {
    // Downwash sets in only when VS < 1.5 * US. With HS = 20, DS = 2 and VS = US = 3 the release
    // drops by 2 to 18 m.
    const float h = st.HS - std::max(0.0f, 2.0f * st.DS * (1.5f - st.VS / US));
    return h < 0.0f ? 0.0f : h;
}

}  // namespace valtor
