// The GLENOR 24-hour concentration of one complex-terrain pair: a stable
// plume at 2.5 m/s over terrain that rises above the stack top.
//
// Heights and distances in m, concentrations in ug/m**3.
#pragma once

#include "valtor/physics/source.h"

namespace valtor {

inline constexpr float kComplexWind = 2.5f;  // m/s

// Stable meteorology of the procedure: class E with DTHDZ 0.02 K/m for an
// urban run (IOPT = 1), class F with 0.035 K/m otherwise; the final stable
// plume height HEF and the distance to final rise XFS.
struct ComplexStable {
    int KST = 6;
    float HEF = 0.0f;  // m
    float XFS = 0.0f;  // m
};
ComplexStable complexStable(const SourceBlock& s);

// One pair (distance X >= 1, terrain height HTER) in class KST.
struct GlenorPair {
    float DH = 0.0f;     // gradual plume rise at X
    float HV = 0.0f;     // plume height above stack base
    float SZ = 0.0f;     // sigma-z with the buoyancy-induced spread
    float HR = 0.0f;     // plume height above the terrain, at least 10 m
    float CV = 0.0f;     // GLENOR 24-hour concentration
    bool below = false;  // terrain below the plume (HTER < HV)
};
GlenorPair glenorPair(const SourceBlock& s, float X, float HTER, int KST);

}  // namespace valtor
