// Ground-level (or flagpole) concentration of one meteorological case.
#pragma once

#include "valtor/physics/source.h"

namespace valtor {

// One-hour concentration (ug/m**3) from the source block's Q (g/s) and ZR (m).
// Classes 4 and below under a lid ZI <= 5000 m reflect between ground and lid
// (well mixed once SZ / ZI > 1.6); stable classes and higher lids reflect at
// the ground only. Returns 0 outside the model's range: X < 1, HE > ZI,
// ZR < 0 or ZR > ZI. Precondition: US, SY, SZ and ZI > 0.
float PLUMECONC(const SourceBlock& st, float X, float HE, float ZI, float US, int KST, float SY, float SZ);

}  // namespace valtor
