// Dispersion coefficients sigma-y and sigma-z (m) by distance, class and land
// use: Pasquill-Gifford curves for rural runs, Briggs urban curves for
// IOPT = 1. Precondition: X > 0.
//
// Classes outside 1..6: the urban forms treat 0 and below like A/B and 7 and
// above like E/F; the rural forms treat every value other than 1..5 like F.
#pragma once

#include <cstddef>

#include "valtor/physics/source.h"

namespace valtor {

// Sigma-y (m) at X (m).
float SIGY(const SourceBlock& st, float X, int KST);

// Sigma-z (m) at X (m), at most 5000.
float SIGZ(const SourceBlock& st, float X, int KST);

// Rural sigma-z row for class KST at XKM (km): sigma-z = A * XKM**B on
// XLO < XKM <= XHI. A distance equal to a bound belongs to the lower row; the
// last row of a class reports XHI = 100 and serves every larger distance.
//   SZRURAL(0.3, 4, ...)  -> A = 34.459, B = 0.86974, XLO = 0,   XHI = 0.3
//   SZRURAL(0.31, 4, ...) -> A = 32.093, B = 0.81066, XLO = 0.3, XHI = 1
void SZRURAL(float XKM, int KST, float& A, float& B, float& XLO, float& XHI);

namespace detail {

// Urban curve group of a class: 0 = A/B, 1 = C, 2 = D, 3 = E/F.
inline int urbanGroup(int KST) {
    if (KST <= 2) return 0;
    if (KST == 3) return 1;
    if (KST == 4) return 2;
    return 3;
}

// Rural table row of a class: classes 1..5 their own, any other value F.
inline std::size_t ruralRow(int KST) { return KST >= 1 && KST <= 5 ? static_cast<std::size_t>(KST - 1) : 5; }

// The most rows a class's rural sigma-z table has.
inline constexpr std::size_t kSzRuralRows = 10;

// A class's rural sigma-z rows as the picks read them: row i holds
// sigma-z = a[i] * XKM**b[i] on lo[i] < XKM <= hi[i].
struct SzRuralTable {
    std::size_t rows;
    float a[kSzRuralRows], b[kSzRuralRows], lo[kSzRuralRows], hi[kSzRuralRows];

    // The row of XKM: the first whose upper bound XKM does not exceed, the
    // last beyond them all (and row 0 for a NaN).
    std::size_t pick(float XKM) const {
        std::size_t i = 0;
        while (i + 1 < rows && XKM > hi[i]) ++i;
        return i;
    }
};
const SzRuralTable& szRuralTable(int KST);

// SIGY at XKM = 0.001 * X with log(XKM) known (rural runs; urban ones do not
// read it): every class's sigma-y at one distance takes the same logarithm.
float sigyAt(const SourceBlock& st, float XKM, float logXKM, int KST);

}  // namespace detail

}  // namespace valtor
