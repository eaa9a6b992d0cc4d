// Gathering a run's assessment.
#include "host/analysis/assess.h"

#include <fmt/format.h>

namespace plumehost {
using nlohmann::ordered_json;

Assessment assess(const Scenario& s, const Results& r) {
    Assessment a;
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        if (wantsPermit(*v)) a.permit = assessPermit(*v, r.maxima);
        a.location = v->location;
    } else if (const auto* p = std::get_if<PuffScenario>(&s)) {
        a.concern = p->concern;
        a.location = p->location;
    } else if (const auto* k = std::get_if<KtlScenario>(&s)) {
        a.concern = k->concern;
        a.location = k->location;
    }
    if (a.concern) a.concernDistances = concernDistances(*a.concern, r);
    if (a.location) {
        // PUFF: the circles of the selected sampling time only.
        std::string series;
        if (const auto* p = std::get_if<PuffScenario>(&s)) {
            static const char* keys[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};
            series = keys[std::clamp(p->cases.back().ISEL, 1, 5) - 1];
        }
        a.zones = zonesOf(r.maxima, a.concernDistances, a.concern ? a.concern->unit : "ug/m3", series);
    }
    return a;
}

void addAssessmentJson(const Assessment& a, ordered_json& result) {
    if (a.permit) addPermitJson(*a.permit, result);
    if (a.concern) result["levels_of_concern"] = concernJson(*a.concern, a.concernDistances);
    if (a.location) {
        ordered_json z;
        z["latitude"] = a.location->latitude;
        z["longitude"] = a.location->longitude;
        z["circles"] = a.zones.size();
        z["files"] = {"zones.geojson", "zones.kml"};
        result["zones"] = z;
    }
}

std::string assessmentSummary(const Assessment& a) {
    std::string out;
    if (a.permit) out += permitSummary(*a.permit);
    if (a.concern) out += concernSummary(*a.concern, a.concernDistances);
    return out;
}

PlotMarks plotMarks(const Scenario& s, const Assessment& a) {
    PlotMarks m;
    // VALTOR's plot is of one-hour maxima: it answers the 1-hour limit (the
    // longer periods' estimates are scaled values the plot does not show).
    if (a.permit)
        for (const auto& pr : a.permit->periods)
            if (pr.period == Period::Hour1 && pr.limit)
                m.levels.push_back({*pr.limit,
                                    fmt::format("1-hour limit {} \xC2\xB5g/m\xC2\xB3", shortNumber(*pr.limit)),
                                    fmt::format("{} \xC2\xB5g/m\xC2\xB3", shortNumber(*pr.limit))});
    if (!m.levels.empty()) m.levelsName = "1-hour limit";
    if (!a.concern) return m;
    // The plotted series: PUFF's selected sampling time, KTL's receptors.
    std::string series = "offsite";
    if (const auto* p = std::get_if<PuffScenario>(&s)) {
        static const char* keys[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};
        series = keys[std::clamp(p->cases.back().ISEL, 1, 5) - 1];
    }
    const std::string unit = a.concern->unit == "ppm" ? "ppm" : "\xC2\xB5g/m\xC2\xB3";
    for (const auto& d : a.concernDistances) {
        if (d.series != series) continue;
        const std::string level = fmt::format("{} {}", shortNumber(a.concern->unit == "ppm" ? d.levelGiven : d.level),
                                              unit);
        m.levels.push_back({d.level, "level of concern " + level, level});
        m.levelsName = "level of concern";
        // Exceeded beyond the last distance: shaded to that distance (what
        // was computed), the label saying that the reach lies farther.
        if (d.reach != Reach::NotExceeded)
            m.bands.push_back(
                {0.0, d.distance,
                 d.reach == Reach::Beyond
                     ? fmt::format("{} exceeded beyond the last distance, {} m", level, plotNumber(d.distance))
                     : fmt::format("{} exceeded to {} m", level, plotNumber(d.distance))});
    }
    return m;
}

}  // namespace plumehost
