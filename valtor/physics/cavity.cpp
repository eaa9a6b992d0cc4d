#include "valtor/physics/cavity.h"

#include <algorithm>
#include <cmath>

#include "floatmath/float_math.h"
#include "valtor/physics/plume_rise.h"

namespace valtor {

CritwsStatus CRITWS(const SourceBlock& s, float XB, float HC, float& UC, float& HEC) {
    // Stack-height speeds of 1 and 20 m/s at 10 m in neutral air.
    const float P = floatmath::pow(std::max(10.0f, s.HS) / 10.0f, 0.2f);
    const auto H = [&s, XB](float u) { return TIPDOWNWASH(s, u) + MOMRISE(s, XB, u, 4); };
    return critwsSearch(HC, 1.0f * P, 20.0f * P, H, UC, HEC);
}

CritwsStatus critwsSearch(float HC, float UMIN, float UMAX, const std::function<float(float)>& H, float& UC,
                          float& HEC) {
    float U0 = UMIN;
    float U1 = UMAX;

    float HE0 = H(U0);
    if (HC > HE0) {
        UC = U0;
        HEC = HE0;
        return CritwsStatus::Found;
    }
    float HE1 = H(U1);
    // A plume exactly at the cavity height at the highest speed is a root:
    // stepping past it would leave the speed range and stop the run.
    if (HC <= HE1) {
        UC = U1;
        HEC = HE1;
        return CritwsStatus::Found;
    }

    for (int it = 0; it < 20; ++it) {
        float UNEW;
        if (HE0 < HC && HE1 < HC) {
            UNEW = std::min(U0, U1) - 0.5f * std::fabs(U1 - U0);
        } else if ((HE0 < HC && HC <= HE1) || (HE0 >= HC && HC > HE1)) {
            UNEW = 0.5f * (U0 + U1);
        } else {
            UNEW = std::max(U0, U1) + 0.5f * std::fabs(U1 - U0);
        }
        if (UNEW < UMIN && U1 < UMIN) return CritwsStatus::BelowRange;
        if (UNEW > UMAX && U1 > UMAX) return CritwsStatus::AboveRange;
        U0 = U1;
        U1 = UNEW;
        HE0 = HE1;
        HE1 = H(U1);
        if (std::fabs((HE0 - HE1) / (0.5f * (HE0 + HE1))) < 0.01f && std::fabs(U0 - U1) < 0.1f) {
            UC = 0.5f * (U0 + U1);
            HEC = HC;
            return CritwsStatus::Found;
        }
    }
    // The speeds have closed in on the crossing but the heights have not
    // settled: take the same estimate a converged search gives.
    UC = 0.5f * (U0 + U1);
    HEC = HC;
    return CritwsStatus::NotConverged;
}

float cavityHeight(float L, float HB) {
    if (L > 5.0f * HB) return HB;
    return HB * (1.0f + 1.6f * floatmath::exp(-1.3f * L / HB));
}

float cavityLength(float L, float W, float HB) {
    const float R = L / HB;
    if (R < 2.0f) {
        const float R3 = floatmath::pow(R, 0.33333f);
        const float A = 3.7f / R3 - 2.0f;
        const float B = 0.305f / R3 - 0.15f;
        return W * A / (1.0f + B * W / HB);
    }
    return 1.75f * W / (1.0f + 0.25f * W / HB);
}

CavityCase cavityCase(const SourceBlock& s, float L, float W) {
    CavityCase c;
    c.HC = cavityHeight(L, s.HB);
    float UC = 0.0f;
    float HEC = 0.0f;
    c.status = CRITWS(s, 2.0f * s.HB, c.HC, UC, HEC);
    if (c.status == CritwsStatus::BelowRange || c.status == CritwsStatus::AboveRange) return c;

    c.UC10 = UC * floatmath::pow(10.0f / std::max(10.0f, s.HS), 0.2f);
    c.UCS = UC;
    c.UD = std::max(1.0f, std::min(10.0f, 0.5f * UC));
    if (c.HC < HEC || c.UC10 > 20.0f) {
        c.CAVCON = 0.0f;
        c.UC10 = kCavityNotComputed;
        c.UCS = kCavityNotComputed;
        c.UD = kCavityNotComputed;
    } else {
        c.CAVCON = s.Q / (1.5f * W * c.UD * s.HB) * 1.0E+06f;
    }
    c.CAVLEN = cavityLength(L, W, s.HB);
    return c;
}

}  // namespace valtor
