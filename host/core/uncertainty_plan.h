// The [uncertainty] table of a scenario, read with the scenario and
// checked against the real fields the rest of it gives; the study that
// samples and runs it is host/analysis/uncertainty.h.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "host/core/sampling.h"
#include "host/core/scenario.h"

namespace plumehost {

// One varied input.
struct UncertainInput {
    std::string field;                    // "source.Q"
    std::string shape;                    // "normal", "lognormal", "uniform", "triangular"
    sampling::Distribution distribution;  // with the cut when truncated
    NumberField scenarioField;            // the scenario's value and allowed range
    bool truncated = false;
    // The parameters as given, for reports: {"distribution": ..., "cv": ...}.
    nlohmann::ordered_json given;
};

struct UncertaintyPlan {
    std::vector<UncertainInput> inputs;  // in the order of their names
    // Target rank correlations (k x k, unit diagonal); empty when the inputs
    // are sampled independently.
    std::vector<std::vector<double>> correlation;
};

// The problems of a scenario's [uncertainty] table, given the real fields
// the rest of the scenario gives. `file` names the origin in messages.
std::vector<Problem> checkUncertainty(const toml::node& table, const std::vector<NumberField>& fields,
                                      const std::string& file);

// The distributions an [uncertainty] entry may name, each with the
// parameters it takes besides "distribution" and "truncate" (normal: sd or
// cv; lognormal: gsd; uniform: min, max; triangular: min, mode, max).
std::vector<std::pair<std::string, std::vector<std::string>>> distributionParameters();

// The plan of a table that checkUncertainty() passes (throws
// std::invalid_argument otherwise).
UncertaintyPlan readUncertainty(const toml::node& table, const std::vector<NumberField>& fields,
                                const std::string& file);

}  // namespace plumehost
