#include "valtor/physics/virtual_distance.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "floatmath/float_math.h"
#include "valtor/physics/dispersion.h"

namespace valtor {

namespace {

// Urban sigma-y coefficient A (per metre), groups A/B, C, D, E/F.
constexpr float kUrbanSyA[4] = {0.32f, 0.22f, 0.16f, 0.11f};

// Rural sigma-y inversion x (km) = (c * sigma-y)**e, classes A..F.
struct SyInverse {
    float c, e;
};
constexpr SyInverse kRuralSy[6] = {{0.004781486f, 1.1235955f}, {0.006474168f, 1.1086475f}, {0.009684292f, 1.0905125f},
                                   {0.014649868f, 1.0881393f}, {0.019584803f, 1.0857763f}, {0.029481132f, 1.0881393f}};

// Positive root of C**2 * x**2 - B * S**2 * x - S**2 = 0 (m): the inverse of
// S = C * x / sqrt(1 + B * x).
float rootOverSqrt(float C, float B, float S) {
    // C = 0.14, B = 0.0003 and S = 14 give (0.0588 + 3.9204) / 0.0392, about 101.5 m.
    const float S2 = S * S;
    return (B * S2 + std::sqrt(4.0f * (C * C) * S2 + (B * B) * (S * S * S * S))) / (2.0f * (C * C));
}

}  // namespace

float XVIRTY(const SourceBlock& st, float SY, int KST) {
    if (st.IOPT == 1) {
        const float A = kUrbanSyA[detail::urbanGroup(KST)];
        const float b = 0.0004f;
        return rootOverSqrt(A, b, SY);
    }
    const SyInverse& r = kRuralSy[detail::ruralRow(KST)];
    return floatmath::pow(r.c * SY, r.e) * 1000.0f;
}

float XVIRTZ(const SourceBlock& st, Notes& notes, float SZ, float XD, int KST) {
    // This also keeps SZ = 0 away from XPU's iteration, which would start at x = 0 with a zero
    // derivative.
    if (SZ <= 0.01f) return 0.0f;
    if (st.IOPT == 1) return XPU(notes, SZ, KST);
    return XVZRURAL(SZ, XD, KST);
}

float XPU(Notes& notes, float SZ, int KST) {
    if (KST <= 2) {
        // Newton iteration on C**2 * (x**2 + B * x**3) = SZ**2.
        const float B = 0.001f;
        const float C = 0.24f;
        const float C2 = C * C;
        const float SZ2 = SZ * SZ;
        // SZ = 24 runs 240, 145.9, 105.4, 96.1 and returns 95.5, the first iterate less than 1 m
        // from the one before.
        float x = 10.0f * SZ;
        float next = x;
        for (int n = 1; n <= 24; ++n) {
            const float f = C2 * (x * x + B * (x * x * x)) - SZ2;
            const float fp = C2 * (2.0f * x + 3.0f * B * (x * x));
            next = x - f / fp;
            if (std::fabs(next - x) < 1.0f) return next;
            // Both terms of fp vanish at x = 0, so the next step would divide by zero.
            if (next == 0.0f) next = 1.0f;
            if (n < 24) x = next;
        }
        notes.note("NO CONVERGENCE IN XPU");
        return (x + next) / 2.0f;
    }
    if (KST == 3) return SZ / 0.2f;
    if (KST == 4) return rootOverSqrt(0.14f, 0.0003f, SZ);
    return rootOverSqrt(0.08f, 0.0015f, SZ);
}

namespace {

// The search of XVZRURAL with the rows' inversions kept in `kept`.
float ruralSearch(float SZ, float XD, int KST, detail::VirtualZ& kept) {
    const float XKM = 0.001f * XD;
    const detail::SzRuralTable& t = detail::szRuralTable(KST);
    float XV[7];
    XV[1] = 0.1f;
    for (int n = 1; n <= 5; ++n) {
        const std::size_t row = t.pick(XV[n] + XKM);
        const std::uint32_t bit = 1u << row;
        if (!(kept.haveRow & bit)) {
            kept.rowRoot[row] = floatmath::pow(SZ / t.a[row], 1.0f / t.b[row]);
            kept.haveRow |= bit;
        }
        XV[n + 1] = kept.rowRoot[row];
        const float reach = XV[n + 1] + XKM;
        if (t.lo[row] <= reach && reach <= t.hi[row]) return XV[n + 1] * 1000.0f;
    }
    return std::min(XV[5], XV[6]) * 1000.0f;
}

}  // namespace

float detail::xvirtzKept(const SourceBlock& st, Notes& notes, float SZ, float XD, int KST, VirtualZ& kept) {
    if (SZ <= 0.01f) return 0.0f;
    // Comparing bits lets a NaN SZ match itself. IOPT is not part of the key, because the urban
    // value and the rural rows have separate fields.
    if (!kept.valid || kept.szBits != std::bit_cast<std::uint32_t>(SZ) || kept.KST != KST) {
        kept = VirtualZ{};
        kept.valid = true;
        kept.szBits = std::bit_cast<std::uint32_t>(SZ);
        kept.KST = KST;
    }
    if (st.IOPT == 1) {
        if (kept.haveUrban) {
            // XPU does not run on this path, so a note it gave the first time has to be issued
            // again.
            kept.urbanNotes.replay(notes);
        } else {
            NoteRecorder recorder(notes, kept.urbanNotes);
            kept.urban = XPU(recorder, SZ, KST);
            kept.haveUrban = true;
        }
        return kept.urban;
    }
    return ruralSearch(SZ, XD, KST, kept);
}

float XVZRURAL(float SZ, float XD, int KST) {
    const float XKM = 0.001f * XD;
    float XV[7];
    XV[1] = 0.1f;
    for (int n = 1; n <= 5; ++n) {
        float a, b, lo, hi;
        SZRURAL(XV[n] + XKM, KST, a, b, lo, hi);
        XV[n + 1] = floatmath::pow(SZ / a, 1.0f / b);
        const float reach = XV[n + 1] + XKM;
        if (lo <= reach && reach <= hi) return XV[n + 1] * 1000.0f;
    }
    return std::min(XV[5], XV[6]) * 1000.0f;
}

}  // namespace valtor
