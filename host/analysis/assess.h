// What a run answers beyond the model's maxima, gathered in one place for
// result.json, the console, the plot, the map files and the report:
// averaging periods and limits (VALTOR), levels of concern (PUFF, KTL) and
// the zones around the source's location.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/analysis/concern.h"
#include "host/analysis/permit.h"
#include "host/analysis/zones.h"
#include "host/core/results.h"
#include "host/core/scenario.h"
#include "host/output/plot.h"

namespace plumehost {

struct Assessment {
    std::optional<PermitResult> permit;
    std::optional<Concern> concern;
    std::vector<ConcernDistance> concernDistances;
    std::optional<Location> location;
    std::vector<Zone> zones;

    bool any() const { return permit || concern || location; }
};

// Nothing is computed for what the scenario does not ask.
Assessment assess(const Scenario& s, const Results& r);

// Adds "averaging", "limits", "levels_of_concern" and "zones" to
// result.json, as the scenario asks.
void addAssessmentJson(const Assessment& a, nlohmann::ordered_json& result);

// The text that follows the model's summary on the console (empty when
// nothing was asked).
std::string assessmentSummary(const Assessment& a);

// The marks of the run's plot: the levels of concern as lines and the
// distances where the plotted series exceeds them as a band.
PlotMarks plotMarks(const Scenario& s, const Assessment& a);

}  // namespace plumehost
