#include "valtor/physics/ss_rise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "floatmath/float_math.h"
#include "valtor/physics/building_wake.h"
#include "valtor/physics/plume_rise.h"
#include "valtor/physics/rise_terms.h"

namespace valtor {

namespace {

constexpr float kBeta = 0.6f;  // entrainment coefficient
constexpr float kPi = 3.14159f;
constexpr float kBeta2 = kBeta * kBeta;

}  // namespace

namespace detail {

float ssReach(const SourceBlock& st, const RiseTerms& t, float US, int KST) {
    const float buoyant = momReach(st, t, US, KST);
    const float momentum = KST <= 4 ? jetDistance(st, US) : 0.5f * kPi * US / t.rootS[stableIndex(KST)];
    // Without a number for either reach the rise follows X everywhere.
    if (std::isnan(buoyant) || std::isnan(momentum)) return std::numeric_limits<float>::quiet_NaN();
    return std::max(buoyant, momentum);
}

SsCubic ssCubic(const SourceBlock& st, Notes& notes, int KST, float HE2, WakeStart& wake) {
    // Initial plume size set by the wake at three scale lengths.
    const float BL = std::min(st.HB, st.HWP);
    const float SZ3 = SZBLDG(st, notes, HE2, 3.0f * BL, KST);
    // A plume that rises clear of the building takes no lateral initial size.
    const bool highPlume = HE2 / st.HB > 1.2f;
    float LY = 0.0f;
    if (!highPlume) {
        if (!wake.haveSy3) {
            wake.sy3 = SYBLDG(st, 3.0f * BL, KST);
            wake.haveSy3 = true;
        }
        if (wake.sy3 >= SZ3) LY = (wake.sy3 - SZ3) * std::sqrt(2.0f * kPi);
    }
    const float R0 = 1.4142f * SZ3;

    SsCubic c;
    c.A = 3.0f * LY / (kPi * kBeta) + 3.0f * R0 / kBeta;
    c.B = 3.0f * (R0 * R0) / kBeta2 + 6.0f * R0 * LY / (kBeta * kPi * kBeta);
    return c;
}

SsConstants ssConstants(const SourceBlock& st, const RiseTerms& t, float X, float US, int KST) {
    const float BJ = 0.333333f + US / st.VS;
    const float US3 = US * US * US;
    // Both reaches are those of momReach and ssReach.
    const float XF = std::min(X, momReach(st, t, US, KST));
    SsConstants c;
    if (KST <= 4) {
        c.CB = -(3.0f * st.FB * (XF * XF) / (2.0f * kBeta2 * US3));
        const float XM = std::min(X, jetDistance(st, US));
        c.CM = -(3.0f * st.FM * XM / ((BJ * BJ) * (US * US)));
    } else {
        const float S = t.S[stableIndex(KST)];
        const float rootS = t.rootS[stableIndex(KST)];
        c.CB = -std::min(6.0f * st.FB / (kBeta2 * S * US), 3.0f * st.FB * (XF * XF) / (2.0f * kBeta2 * US3));
        const float XM = std::min(X, 0.5f * kPi * US / rootS);
        const float XMX = jetDistance(st, US);
        c.CM = -std::min(3.0f * st.FM * floatmath::sin(XM * rootS / US) / ((BJ * BJ) * US * rootS),
                         3.0f * st.FM * XMX / ((BJ * BJ) * (US * US)));
    }
    return c;
}

float ssRoots(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float US, int KST,
              const SsCubic& cubic) {
    const SsConstants c = ssConstants(st, t, X, US, KST);
    float ZB, ZM;
    CUBIC(notes, cubic.A, cubic.B, c.CB, ZB);
    CUBIC(notes, cubic.A, cubic.B, c.CM, ZM);
    return std::max(ZB, ZM);
}

namespace {

// Four lanes of floats, and of lane masks (all bits set: true).
typedef float Floats __attribute__((vector_size(16)));
typedef std::int32_t Masks __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

bool anySet(Masks m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// CUBIC on V * 4 cubics at once: the same operations on every lane, in
// the same order, so every lane follows CUBIC's own iterates. A lane stops
// when it converges; the loop ends when every lane has, or after 24 steps.
template <std::size_t V>
void cubicLanes(const CubicProblem* problems, std::size_t n, float* Z, bool* converged) {
    Floats A[V], A2[V], B[V], C[V], z[V], next[V], root[V];
    Masks active[V];
    for (std::size_t v = 0; v < V; ++v) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const std::size_t i = v * kLanes + l;
            // Lanes beyond n solve z**3 = 0 and are never read.
            const CubicProblem p = i < n ? problems[i] : CubicProblem{0.0f, 0.0f, 0.0f};
            A[v][l] = p.A;
            A2[v][l] = 2.0f * p.A;
            B[v][l] = p.B;
            C[v][l] = p.C;
            active[v][l] = i < n ? -1 : 0;
        }
        z[v] = Floats{} + 100.0f;
        next[v] = z[v];
        root[v] = Floats{};
    }
    for (int step = 1; step <= 24; ++step) {
        Masks still{};
        for (std::size_t v = 0; v < V; ++v) {
            const Floats zz = z[v] * z[v];
            const Floats f = zz * z[v] + A[v] * zz + B[v] * z[v] + C[v];
            const Floats fp = 3.0f * zz + A2[v] * z[v] + B[v];
            next[v] = z[v] - f / fp;
            const Floats d = next[v] - z[v];
            const Floats size = reinterpret_cast<Floats>(reinterpret_cast<Masks>(d) & 0x7fffffff);
            const Masks done = (size <= 0.1f) & active[v];
            root[v] = done ? next[v] : root[v];
            active[v] &= ~done;
            if (step < 24) z[v] = active[v] ? next[v] : z[v];
            still |= active[v];
        }
        if (!anySet(still)) break;
    }
    for (std::size_t v = 0; v < V; ++v) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const std::size_t i = v * kLanes + l;
            if (i >= n) return;
            converged[i] = active[v][l] == 0;
            Z[i] = converged[i] ? root[v][l] : (z[v][l] + next[v][l]) / 2.0f;
        }
    }
}

}  // namespace

void cubicRoots(const CubicProblem* problems, std::size_t n, float* Z, bool* converged) {
    constexpr std::size_t kMost = 5 * kLanes;
    for (; n > kMost; n -= kMost, problems += kMost, Z += kMost, converged += kMost)
        cubicLanes<5>(problems, kMost, Z, converged);
    switch ((n + kLanes - 1) / kLanes) {
        case 0: return;
        case 1: return cubicLanes<1>(problems, n, Z, converged);
        case 2: return cubicLanes<2>(problems, n, Z, converged);
        case 3: return cubicLanes<3>(problems, n, Z, converged);
        case 4: return cubicLanes<4>(problems, n, Z, converged);
        default: return cubicLanes<5>(problems, n, Z, converged);
    }
}

float ssRise(const SourceBlock& st, const RiseTerms& t, Notes& notes, float X, float US, int KST, float HE2,
             WakeStart& wake) {
    const SsCubic cubic = ssCubic(st, notes, KST, HE2, wake);
    return ssRoots(st, t, notes, X, US, KST, cubic);
}

}  // namespace detail

float SSRISE(const SourceBlock& st, Notes& notes, float X, float US, int KST) {
    const detail::RiseTerms t(st);
    const float HE2 = st.HS + detail::momRise(st, t, 2.0f * st.HB, US, KST);
    detail::WakeStart wake;
    return detail::ssRise(st, t, notes, X, US, KST, HE2, wake);
}

void CUBIC(Notes& notes, float A, float B, float C, float& Z) {
    float z = 100.0f;
    float next = z;
    for (int n = 1; n <= 24; ++n) {
        const float f = z * z * z + A * (z * z) + B * z + C;
        const float fp = 3.0f * (z * z) + 2.0f * A * z + B;
        next = z - f / fp;
        if (std::fabs(next - z) <= 0.1f) {
            Z = next;
            return;
        }
        if (n < 24) z = next;
    }
    notes.note(detail::kCubicNote);
    Z = (z + next) / 2.0f;
}

}  // namespace valtor
