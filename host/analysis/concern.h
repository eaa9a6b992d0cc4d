// Levels of concern: out to what distance a release exceeds a
// concentration, from the model's own table of concentration against
// distance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/results.h"
#include "host/core/scenario.h"

namespace plumehost {

enum class Reach {
    NotExceeded,  // no distance computed exceeds the level
    Within,       // exceeded out to `distance`, then below it
    Beyond,       // still exceeded at the last distance computed
};

struct ConcernDistance {
    std::string series;       // "instantaneous", "1_min", ... or "offsite"
    double level = 0.0;       // ug/m3
    double levelGiven = 0.0;  // in the unit of [concern]
    Reach reach = Reach::NotExceeded;
    double distance = 0.0;  // m: Within, the interpolated distance; Beyond, the last distance computed
};

// The farthest distance at which `points` (increasing distance, ug/m3)
// exceed `level`: after the last point at or above the level, the crossing
// is interpolated linearly in log distance against log concentration
// between it and the next point. A next point of 0 gives its own distance.
//   points (100, 1000) (1000, 10): level 100 -> Within at 316.2 m
//   level 5 -> Beyond at 1000 m; level 2000 -> NotExceeded.
ConcernDistance concernDistance(const std::vector<CurvePoint>& points, double level);

// Every level against every table of the run (PUFF: each sampling time;
// KTL: the worst case over the receptors).
std::vector<ConcernDistance> concernDistances(const Concern& c, const Results& r);

// The "levels_of_concern" block of result.json.
nlohmann::ordered_json concernJson(const Concern& c, const std::vector<ConcernDistance>& d);

// Lines for the console summary.
std::string concernSummary(const Concern& c, const std::vector<ConcernDistance>& d);

// "316.2 m", "beyond the last distance computed (30000 m)", "not exceeded".
std::string describeReach(const ConcernDistance& d);

}  // namespace plumehost
