#include "valtor/physics/plume_conc.h"

#include <cmath>

#include "floatmath/float_math.h"

namespace valtor {

namespace {

// exp(-dz**2 / (2 * SZ**2)), taken as 0 once the exponent reaches 50.
// twoSz2 = 2 * SZ**2.
inline float gauss(float dz, float twoSz2) {
    const float E = dz * dz / twoSz2;
    return E >= 50.0f ? 0.0f : floatmath::exp(-E);
}

}  // namespace

float PLUMECONC(const SourceBlock& st, float X, float HE, float ZI, float US, int KST, float SY, float SZ) {
    const float ZR = st.ZR;
    if (X < 1.0f || HE > ZI || ZR < 0.0f || ZR > ZI) return 0.0f;
    const float twoSz2 = 2.0f * (SZ * SZ);

    if (KST <= 4 && ZI <= 5000.0f) {
        if (SZ / ZI > 1.6f) return st.Q / (2.5066f * US * SY * ZI) * 1.0E+06f;
        const float A = 1.0f / (6.28318f * US * SY * SZ);
        float sum = 0.0f;
        if (ZR == 0.0f) {
            const float T0 = 2.0f * gauss(HE, twoSz2);
            // Reflections between ground and lid; each further pair is
            // smaller than the last because HE <= ZI.
            for (int N = 1;; ++N) {
                const float D = static_cast<float>(2 * N) * ZI;
                const float term = 2.0f * gauss(HE - D, twoSz2) + 2.0f * gauss(HE + D, twoSz2);
                sum += term;
                if (!(term >= 0.01f)) break;  // also ends on a NaN term
            }
            return (T0 + sum) * st.Q * A * 1.0E+06f;
        }
        const float ZM = ZR - HE;
        const float ZP = ZR + HE;
        const float direct1 = gauss(ZM, twoSz2);
        const float direct2 = gauss(ZP, twoSz2);
        for (int N = 1;; ++N) {
            const float D = static_cast<float>(2 * N) * ZI;
            const float term = gauss(ZM - D, twoSz2) + gauss(ZP - D, twoSz2) + gauss(ZM + D, twoSz2) +
                               gauss(ZP + D, twoSz2);
            sum += term;
            if (!(term >= 0.01f)) break;
        }
        return (direct1 + direct2 + sum) * st.Q * A * 1.0E+06f;
    }

    if (ZR == 0.0f) return st.Q * gauss(HE, twoSz2) / (3.14159f * US * SY * SZ) * 1.0E+06f;
    return st.Q * (gauss(ZR - HE, twoSz2) + gauss(ZR + HE, twoSz2)) / (6.28318f * US * SY * SZ) * 1.0E+06f;
}

}  // namespace valtor
