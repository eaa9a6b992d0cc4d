// Fumigation of a stable plume (class F, 2.5 m/s): the distance at which a
// growing mixed layer reaches the plume top, and the concentration there.
//
// Heights and distances in m, concentrations in ug/m**3.
#pragma once

#include "valtor/physics/source.h"

namespace valtor {

// Fixed meteorology of both fumigation cases.
inline constexpr int kFumigationClass = 6;
inline constexpr float kFumigationWind = 2.5f;  // m/s

// Plume rise DH = FINALRISE(2.5, 6) and plume height HE = TIPDOWNWASH(2.5) + DH.
struct FumigationPlume {
    float DH = 0.0f;
    float HE = 0.0f;
};
FumigationPlume fumigationPlume(const SourceBlock& s);

// Class-F spreads at distance X with the buoyancy-induced spread SB = DH / 3.5
// added in quadrature. X > 0.
float fumigationSY(const SourceBlock& s, float X, float SB);
float fumigationSZ(const SourceBlock& s, float X, float SB);

// Fumigation concentration Q / (2.50663 * 2.5 * (SY + HE / 8) * (HE + 2 * SZ)) * 1.0E+06.
float fumigationConc(float Q, float SY, float SZ, float HE);

// Distance X at which the inversion break-up has reached the plume top
// HE + 2 * SZ, by fixed-point iteration from 5000 m (at least 100 m), and
// the spreads SY, SZ there.
void FUMDIST(const SourceBlock& s, float HE, float DH, float& X, float& SY, float& SZ);

// Inversion break-up fumigation: CFUMI (0 when XFUMI < 2000 m) and XFUMI
// (replaced by 99999.99 from 100 km on).
struct InversionFumigation {
    float CFUMI = 0.0f;
    float XFUMI = 0.0f;
};
InversionFumigation inversionFumigation(const SourceBlock& s);

// Shoreline fumigation for a source XS inland. `belowTibl` marks a plume
// that the internal boundary layer already reaches at the stack; then both
// results are 0. CSHORE is 0 when XSHORE < 200 m.
struct ShorelineFumigation {
    bool belowTibl = false;
    float CSHORE = 0.0f;
    float XSHORE = 0.0f;
};
ShorelineFumigation shorelineFumigation(const SourceBlock& s);

}  // namespace valtor
