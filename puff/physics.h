// Puff dispersion formulas: the spread of an instantaneous release with
// distance, the sampling-time averaging factor and the two forms of the
// ground-level concentration under the puff centre.
//
// Units: distance X in km; mass Q in g; heights, spreads and mixing height
// in m; wind speed U in m/s; sampling time TS in s; concentration in g/m**3.
// Stability categories K: 1 unstable, 2 neutral, 3 stable (any other value
// is treated as unstable).
#pragma once

namespace puff {

struct Spread {
    float SY = 0.0f;  // horizontal spread, m
    float SZ = 0.0f;  // vertical spread, m
};

// Spread of a puff at distance X (km > 0) in category K, without initial
// spreads:  PUFFSIG(1.0, 1) -> SY ~ 80.56 m, SZ ~ 82.09 m.
Spread PUFFSIG(float X, int K);

// Ratio of the mean concentration over a sampling time centred on the puff
// passage to the peak, for Z = U*TS/(2*SY) > 0:
//   AVGFAC(0.1) ~ 0.99834, AVGFAC(1) ~ 0.85562, AVGFAC(10) ~ 0.12533.
float AVGFAC(float Z);

// Ground-level concentration under the puff centre with reflection at the
// ground, averaged over TS. Initial spreads SZ0, SR0 add in quadrature.
// Exactly 0 when (H/SZ)**2/2 reaches 80. Precondition: X > 0, U*TS > 0.
float PUFFCON(float Q, float H, float X, int K, float U, float TS, float SZ0, float SR0);

// The same with the constant 2*pi written as TWOPI inside the normalising
// factor 2/(2*pi)**1.5. PUFFCON uses 6.2831855; the peak search uses 6.28318.
float PUFFCON(float Q, float H, float X, int K, float U, float TS, float SZ0, float SR0, float TWOPI);

// Concentration of a puff mixed uniformly below ZMIX (m), averaged over TS.
// H is accepted for symmetry with PUFFCON and not used.
float PUFFMIX(float Q, float H, float X, int K, float U, float TS, float SR0, float ZMIX);

}  // namespace puff
