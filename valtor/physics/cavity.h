// Building cavity: the critical wind speed search and the cavity height,
// length and concentration of one wind direction.
//
// Heights in m, wind speeds in m/s, concentrations in ug/m**3.
#pragma once

#include <functional>

#include "valtor/physics/source.h"

namespace valtor {

// How a critical wind speed search ended.
enum class CritwsStatus {
    Found,         // UC and HEC hold the critical speed and its plume height
    NotConverged,  // 20 steps without meeting both tolerances; UC, HEC hold the best estimate
    BelowRange,    // the search left the speed range at the low end: the run stops
    AboveRange,    // the search left the speed range at the high end: the run stops
};

// Critical stack-height wind speed UC at which the neutral (class 4) plume
// height TIPDOWNWASH(u) + MOMRISE(XB, u, 4) just equals the cavity height
// HC, searched between the speeds that correspond to 1 and 20 m/s at 10 m.
// HEC is the plume height at UC. A plume below the cavity even at the lowest
// speed gives the lowest speed; one above it at the highest gives the
// highest speed and its plume height (HEC > HC). A search that does not
// converge returns the mean of its last two speeds with HEC = HC, as a
// converged one does. On BelowRange/AboveRange UC and HEC are unchanged.
// Precondition: HC > 0 and the plume-rise preconditions of the source block.
CritwsStatus CRITWS(const SourceBlock& s, float XB, float HC, float& UC, float& HEC);

// The bracketing search behind CRITWS for any plume-height function H of
// the stack-height wind speed, between the speeds UMIN and UMAX.
CritwsStatus critwsSearch(float HC, float UMIN, float UMAX, const std::function<float(float)>& H, float& UC,
                          float& HEC);

// Cavity height (m) behind a building of height HB with alongwind length L:
// HB when L > 5 * HB, else HB * (1 + 1.6 * exp(-1.3 * L / HB)). HB > 0.
float cavityHeight(float L, float HB);

// Cavity length (m) for alongwind length L and crosswind width W. HB > 0, L > 0.
float cavityLength(float L, float W, float HB);

// Marks a speed (and so a concentration) that was not computed.
inline constexpr float kCavityNotComputed = 99.99f;

// One cavity calculation: alongwind length L, crosswind width W.
struct CavityCase {
    float CAVCON = 0.0f;                        // cavity concentration, ug/m**3 (0 when the plume stays above)
    float CAVLEN = 0.0f;                        // cavity length, m
    float UC10 = 0.0f;                          // critical wind speed at 10 m (99.99 when not computed)
    float UCS = 0.0f;                           // critical wind speed at stack height (99.99 when not computed)
    float UD = 0.0f;                            // dilution wind speed (99.99 when not computed)
    float HC = 0.0f;                            // cavity height, m
    CritwsStatus status = CritwsStatus::Found;  // of the critical speed search
};

// Computes one cavity calculation for the source and building of `s`
// (Q, HS, HB > 0 and the plume-rise inputs). When status is BelowRange or
// AboveRange only HC is meaningful and the run must stop.
CavityCase cavityCase(const SourceBlock& s, float L, float W);

}  // namespace valtor
