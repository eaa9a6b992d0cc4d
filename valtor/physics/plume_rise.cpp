#include "valtor/physics/plume_rise.h"

#include <algorithm>
#include <cmath>

namespace valtor {

namespace {

constexpr float kGravity = 9.806f;  // m/s**2
constexpr float kPi = 3.14159f;

// Distance to final rise of a neutral/unstable plume with no buoyancy, also
// the Schulman-Scire momentum distance (m).
float jetDistance(const RunState& st, float US) {
    const float t = st.VS + 3.0f * US;
    return 4.0f * st.DS * (t * t) / (st.VS * US);
}

}  // namespace

float stableS(const RunState& st, int KST) {
    const int k = std::clamp(KST, 5, 6);
    return DTHDZ[static_cast<std::size_t>(k - 1)] * kGravity / st.TA;
}

float FINALRISE(const RunState& st, int KST, float US) {
    const float DT = st.TS - st.TA;
    if (KST <= 4) {
        float DTC;
        if (st.FB < 55.0f) {
            DTC = 0.0297f * st.TS * std::pow(st.VS, 0.333333f) / std::pow(st.DS, 0.666667f);
        } else {
            DTC = 0.00575f * st.TS * std::pow(st.VS, 0.666667f) / std::pow(st.DS, 0.333333f);
        }
        if (DT >= DTC) {
            if (st.FB < 55.0f) return 21.425f * std::pow(st.FB, 0.75f) / US;
            return 38.71f * std::pow(st.FB, 0.6f) / US;
        }
        return 3.0f * st.DS * st.VS / US;
    }
    const float S = stableS(st, KST);
    const float DTC = 0.019582f * st.TS * st.VS * std::sqrt(S);
    if (DT >= DTC) {
        float rise = 2.6f * std::pow(st.FB / (US * S), 0.333333f);
        const float calm = 4.0f * std::pow(st.FB, 0.25f) / std::pow(S, 0.375f);
        if (rise > calm) rise = calm;
        return rise;
    }
    float rise = 1.5f * std::pow(st.FM / US, 0.333333f) / std::pow(S, 0.166667f);
    const float cap = 3.0f * st.DS * st.VS / US;
    if (rise > cap) rise = cap;
    return rise;
}

float MOMRISE(const RunState& st, float X, float US, int KST) {
    const float BJ = 0.333333f + US / st.VS;
    float rise;
    if (KST <= 4) {
        float XF;
        if (st.FB > 55.0f) {
            XF = 119.0f * std::pow(st.FB, 0.4f);
        } else if (st.FB > 0.0f) {
            XF = 49.0f * std::pow(st.FB, 0.625f);
        } else {
            XF = jetDistance(st, US);
        }
        XF = std::min(X, XF);
        rise = std::pow(3.0f * st.FM * XF / ((BJ * BJ) * (US * US)), 0.333333f);
    } else {
        const float S = stableS(st, KST);
        const float rootS = std::sqrt(S);
        float XF = st.FB > 0.0f ? kPi * US / rootS : 0.5f * kPi * US / rootS;
        XF = std::min(X, XF);
        rise = std::pow(3.0f * st.FM * std::sin(XF * rootS / US) / ((BJ * BJ) * US * rootS), 0.333333f);
    }
    return std::min(rise, 3.0f * st.DS * st.VS / US);
}

float GRADRISE(const RunState& st, float X, float US, int KST) {
    float DHT = 160.0f * std::pow(st.FB, 0.333333f) * std::pow(0.001f * X, 0.666667f) / US;
    DHT = std::min(DHT, FINALRISE(st, KST, US));
    const float DHM = MOMRISE(st, X, US, KST);
    return std::max(DHT, DHM);
}

float TIPDOWNWASH(const RunState& st, float US) {
    const float h = st.HS - std::max(0.0f, 2.0f * st.DS * (1.5f - st.VS / US));
    return h < 0.0f ? 0.0f : h;
}

}  // namespace valtor
