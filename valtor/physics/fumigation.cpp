#include "valtor/physics/fumigation.h"

#include <cmath>

#include "valtor/physics/dispersion.h"
#include "valtor/physics/plume_rise.h"

namespace valtor {

FumigationPlume fumigationPlume(const SourceBlock& s) {
    FumigationPlume p;
    p.DH = FINALRISE(s, kFumigationWind, kFumigationClass);
    p.HE = TIPDOWNWASH(s, kFumigationWind) + p.DH;
    return p;
}

float fumigationSY(const SourceBlock& s, float X, float SB) {
    const float sy = SIGY(s, X, kFumigationClass);
    return std::sqrt(sy * sy + SB * SB);
}

float fumigationSZ(const SourceBlock& s, float X, float SB) {
    const float sz = SIGZ(s, X, kFumigationClass);
    return std::sqrt(sz * sz + SB * SB);
}

float fumigationConc(float Q, float SY, float SZ, float HE) {
    return Q / (2.50663f * 2.5f * (SY + HE / 8.0f) * (HE + 2.0f * SZ)) * 1.0E+06f;
}

void FUMDIST(const SourceBlock& s, float HE, float DH, float& X, float& SY, float& SZ) {
    const float SB = DH / 3.5f;
    float X0 = 5000.0f;
    float XNEW = X0;
    for (int it = 0; it < 20; ++it) {
        SY = fumigationSY(s, X0, SB);
        SZ = fumigationSZ(s, X0, SB);
        // Distance at which the mixed layer, growing in class F at 2.5 m/s,
        // has eroded the inversion from the stack top up to the plume top.
        const float top = 2.0f * SZ + HE;
        XNEW = 2.5f * 0.07555f * (top - s.HS) * (top + s.HS);
        if (std::fabs(XNEW - X0) < 10.0f) {
            X = XNEW;
            SY = fumigationSY(s, X, SB);
            SZ = fumigationSZ(s, X, SB);
            return;
        }
        X0 = XNEW;
        if (XNEW < 100.0f) {
            X = 100.0f;
            return;
        }
    }
    X = XNEW;
    SY = fumigationSY(s, X, SB);
    SZ = fumigationSZ(s, X, SB);
}

InversionFumigation inversionFumigation(const SourceBlock& s) {
    const FumigationPlume p = fumigationPlume(s);
    InversionFumigation r;
    float SY = 0.0f;
    float SZ = 0.0f;
    FUMDIST(s, p.HE, p.DH, r.XFUMI, SY, SZ);
    r.CFUMI = fumigationConc(s.Q, SY, SZ, p.HE);
    if (r.XFUMI < 2000.0f) r.CFUMI = 0.0f;
    if (r.XFUMI >= 100000.0f) r.XFUMI = 99999.99f;
    return r;
}

ShorelineFumigation shorelineFumigation(const SourceBlock& s) {
    const FumigationPlume p = fumigationPlume(s);
    ShorelineFumigation r;
    // The internal boundary layer is 6 * sqrt(d) m high at d m inland, so a
    // plume top at height h meets it at (h / 6)**2 - XS downwind of the stack.
    const float h6 = p.HE / 6.0f;
    float X0 = h6 * h6 - s.XS;
    if (X0 <= 0.0f) {
        r.belowTibl = true;
        return r;
    }
    const float SB = p.DH / 3.5f;
    float XNEW = X0;
    for (int it = 0; it < 20; ++it) {
        const float SZ = fumigationSZ(s, X0, SB);
        const float t = (2.0f * SZ + p.HE) / 6.0f;
        XNEW = t * t - s.XS;
        if (std::fabs(XNEW - X0) < 10.0f) break;
        X0 = XNEW;
    }
    r.XSHORE = XNEW;
    const float SY = fumigationSY(s, r.XSHORE, SB);
    const float SZ = fumigationSZ(s, r.XSHORE, SB);
    r.CSHORE = fumigationConc(s.Q, SY, SZ, p.HE);
    if (r.XSHORE < 200.0f) r.CSHORE = 0.0f;
    return r;
}

}  // namespace valtor
