// Levels of concern.
#include "host/analysis/concern.h"

#include <cmath>

#include <fmt/format.h>

#include "host/analysis/permit.h"

namespace plumehost {
using nlohmann::ordered_json;

ConcernDistance concernDistance(const std::vector<CurvePoint>& points, double level) {
    ConcernDistance d;
    d.level = level;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].concentration >= level) last = i;
    if (!last) return d;
    if (*last + 1 == points.size()) {
        d.reach = Reach::Beyond;
        d.distance = points.back().distance;
        return d;
    }
    const CurvePoint& a = points[*last];
    const CurvePoint& b = points[*last + 1];
    d.reach = Reach::Within;
    if (b.concentration <= 0 || a.distance <= 0 || a.concentration <= 0 || a.concentration == b.concentration) {
        d.distance = b.distance;
        return d;
    }
    const double t = (std::log(level) - std::log(a.concentration)) /
                     (std::log(b.concentration) - std::log(a.concentration));
    const double x = std::exp(std::log(a.distance) + t * (std::log(b.distance) - std::log(a.distance)));
    // Kept to the centimetre, well inside what the model's single-precision
    // table carries: the last bits of the C library's log and exp differ
    // from one processor and library to the next, the centimetres do not.
    d.distance = std::round(x * 100.0) / 100.0;
    return d;
}

std::vector<ConcernDistance> concernDistances(const Concern& c, const Results& r) {
    std::vector<ConcernDistance> out;
    for (std::size_t l = 0; l < c.ugm3.size(); ++l)
        for (const auto& t : r.tables) {
            ConcernDistance d = concernDistance(t.points, c.ugm3[l]);
            d.series = t.name;
            d.levelGiven = c.given[l];
            out.push_back(d);
        }
    return out;
}

std::string describeReach(const ConcernDistance& d) {
    switch (d.reach) {
        case Reach::NotExceeded: return "not exceeded";
        case Reach::Within: return fmt::format("{} m", shortNumber(d.distance));
        case Reach::Beyond: return fmt::format("beyond the last distance computed ({} m)", shortNumber(d.distance));
    }
    return "";
}

ordered_json concernJson(const Concern& c, const std::vector<ConcernDistance>& ds) {
    ordered_json out;
    out["unit"] = c.unit;
    if (c.molecularWeight) out["molecular_weight"] = *c.molecularWeight;
    out["interpolation"] = "log-log between the bracketing distances of the model's table";
    ordered_json levels = ordered_json::array();
    for (std::size_t l = 0; l < c.ugm3.size(); ++l) {
        ordered_json e;
        e["level"] = c.given[l];
        e["level_ug_m3"] = c.ugm3[l];
        ordered_json by = ordered_json::object();
        for (const auto& d : ds) {
            if (d.level != c.ugm3[l]) continue;
            ordered_json x;
            x["exceeded"] = d.reach != Reach::NotExceeded;
            x["distance_m"] = d.reach == Reach::NotExceeded ? ordered_json(nullptr) : ordered_json(d.distance);
            x["beyond_last_distance"] = d.reach == Reach::Beyond;
            by[d.series] = x;
        }
        e["distances"] = by;
        levels.push_back(e);
    }
    out["levels"] = levels;
    return out;
}

std::string concernSummary(const Concern& c, const std::vector<ConcernDistance>& ds) {
    std::string out = "Levels of concern (farthest distance exceeded, log-log between the model's distances):\n";
    for (std::size_t l = 0; l < c.ugm3.size(); ++l) {
        out += c.unit == "ppm" ? fmt::format("  {} ppm ({} ug/m3):\n", shortNumber(c.given[l]), shortNumber(c.ugm3[l]))
                               : fmt::format("  {} ug/m3:\n", shortNumber(c.ugm3[l]));
        for (const auto& d : ds)
            if (d.level == c.ugm3[l]) out += fmt::format("    {:<14} {}\n", d.series, describeReach(d));
    }
    return out;
}

}  // namespace plumehost
