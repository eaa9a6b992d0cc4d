#include "valtor/physics/complex_terrain.h"

#include <algorithm>
#include <cmath>

#include "floatmath/float_math.h"
#include "valtor/physics/dispersion.h"
#include "valtor/physics/plume_rise.h"

namespace valtor {

ComplexStable complexStable(const SourceBlock& s) {
    ComplexStable m;
    m.KST = s.IOPT == 1 ? 5 : 6;
    m.HEF = TIPDOWNWASH(s, kComplexWind) + FINALRISE(s, kComplexWind, m.KST);
    const float S = stableS(s, m.KST);
    m.XFS = 2.5f * 0.0020715f / std::sqrt(S) * 1000.0f;
    return m;
}

GlenorPair glenorPair(const SourceBlock& s, float X, float HTER, int KST) {
    GlenorPair g;
    g.DH = GRADRISE(s, X, kComplexWind, KST);
    g.HV = TIPDOWNWASH(s, kComplexWind) + g.DH;
    const float SB = g.DH / 3.5f;
    const float sz = SIGZ(s, X, KST);
    g.SZ = std::sqrt(sz * sz + SB * SB);
    g.below = HTER < g.HV;
    // The plume keeps at least 10 m above the terrain, even where the
    // terrain rises above it.
    g.HR = g.below ? std::max(10.0f, g.HV - HTER) : 10.0f;
    const float r = g.HR / g.SZ;
    // 2.032 = sqrt(2 / pi) / (22.5 degrees in radians): the sector average.
    g.CV = 0.25f * s.Q * 2.032f / (g.SZ * 2.5f * X) * floatmath::exp(-0.5f * (r * r)) * 1.0E+06f;
    return g;
}

}  // namespace valtor
