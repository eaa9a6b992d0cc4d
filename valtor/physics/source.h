// What the VALTOR physics reads: the source, receptor, building, terrain and
// flux values and the land use, together with the quantities derived from
// the source answers (the fluxes, and a flare's stack values).
//
// The physics takes a `const SourceBlock&` and nothing else of the run: the
// driver's run state holds this block beside its own values.
#pragma once

#include <cmath>
#include <cstdint>

#include "floatmath/float_math.h"

namespace valtor {

struct SourceBlock {
    std::int32_t IOPT = 0;  // 1 = urban, 2 = rural
    float Q = 0.0f;         // emission rate, g/s
    float HS = 0.0f;        // release height, m
    float DS = 0.0f;        // stack inside diameter, m
    float VS = 0.0f;        // exit velocity, m/s
    float TS = 0.0f;        // stack gas temperature, K
    float TA = 0.0f;        // ambient temperature, K
    float ZR = 0.0f;        // receptor (flagpole) height, m
    float HTER = 0.0f;      // terrain height above stack base, m
    float XS = 0.0f;        // distance to the shoreline, m
    float HB = 0.0f;        // building height, m (0 = no building)
    float HL = 0.0f;        // lesser horizontal building dimension, m
    float HW = 0.0f;        // greater horizontal building dimension, m
    float FB = 0.0f;        // buoyancy flux, m**4/s**3
    float FM = 0.0f;        // momentum flux, m**4/s**2
    float SYINIT = 0.0f;    // initial lateral spread of an area source, m
    float HWP = 0.0f;       // maximum projected building width, m
};

// Buoyancy flux FB (m**4/s**3) and momentum flux FM (m**4/s**2) of a stack
// with exit velocity VS, diameter DS and temperatures TS, TA.
struct Fluxes {
    float FB = 0.0f;
    float FM = 0.0f;
    bool buoyancySetToZero = false;  // TA > TS: FB is 0 instead of negative
};

// The two procedures that derive the fluxes multiply the same factors in a
// different order. In single precision the orders round differently in the
// last bit, and every result downstream of FB and FM (plume rise, heights,
// concentrations, their printed digits) follows from the order its own
// procedure uses: neither may be rewritten into the other or simplified.
enum class FluxOrder {
    // The main run, after the source dialogue, strictly left to right:
    //   FB = (TS - TA) * VS * DS * DS * 9.806 / (TS * 4)
    //   FM = TA * VS * VS * DS * DS / (TS * 4)
    Sequential,
    // The complex-terrain procedure, with VS and DS squared first:
    //   FB = (TS - TA) * VS * DS**2 * 9.806 / (4 * TS)
    //   FM = TA * VS**2 * DS**2 / (4 * TS)
    SquaresFirst,
};

// Fluxes of `s` in the given order; FB is 0 when TA > TS.
// Precondition: TS > 0 (the dialogues reject 0 K).
//   TS = 400, TA = 293, VS = 15, DS = 2 -> FB = 39.35, FM = 164.8
inline Fluxes stackFluxes(const SourceBlock& s, FluxOrder order) {
    Fluxes f;
    if (order == FluxOrder::Sequential) {
        f.FB = (s.TS - s.TA) * s.VS * s.DS * s.DS * 9.806f / (s.TS * 4.0f);
        f.FM = s.TA * s.VS * s.VS * s.DS * s.DS / (s.TS * 4.0f);
    } else {
        const float DS2 = s.DS * s.DS;
        f.FB = (s.TS - s.TA) * s.VS * DS2 * 9.806f / (4.0f * s.TS);
        f.FM = s.TA * (s.VS * s.VS) * DS2 / (4.0f * s.TS);
    }
    if (s.TA > s.TS) {
        f.FB = 0.0f;
        f.buoyancySetToZero = true;
    }
    return f;
}

// The stack that stands for a flare's flame: exit velocity (m/s) and gas and
// ambient temperatures (K).
inline constexpr float kFlareVS = 20.0f;
inline constexpr float kFlareTS = 1273.0f;
inline constexpr float kFlareTA = 293.0f;

// Effective stack diameter (m) of a flare with total heat release H (cal/s),
// before the dialogue's floor of 1.0E-05 m.
//   H = 0 -> 0;  H = 1.0E+07 -> about 2.1 m
inline float flareDiameter(float H) { return 9.88E-04f * floatmath::pow(0.45f * H, 0.5f); }

// Effective release height of a flare (m): the stack height HSTK plus the
// flame's height for a total heat release H (cal/s).
//   H = 0 -> HSTK;  H = 1.0E+07 -> about HSTK + 10.1 m
inline float flareReleaseHeight(float HSTK, float H) { return HSTK + 4.56E-03f * floatmath::pow(H, 0.478f); }

}  // namespace valtor
