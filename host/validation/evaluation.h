// The evaluation of a data set: each period run as the scenario a person
// would write for it (the period's source, its stability class and 10-m
// wind as single-condition meteorology, discrete distances at the
// observation distances), the predictions paired with the observations,
// the screening run (the full worst-case meteorology, once per data set),
// and the scores per distance band.
//
// Mapping choices, each the same for every data set:
// - the wind is brought from the height it was measured at to 10 m with the
//   model's own power-law profile for the period's class and land use,
//   u10 = u (10 / z)^p; a 10-m wind below 1 m/s is raised to 1 m/s and one
//   above the class's highest (3, 5, 10, 20, 5, 4 m/s for A..F) lowered to
//   it, as the model takes no other single wind; both are counted;
// - the predictions are the model's 1-hour values; observations averaged
//   over t minutes are also set against the prediction times (60 / t)^p
//   (p from the data set, 0.2 by default), the factor from a 1-hour to a
//   t-minute peak; the scores are given without and with it;
// - an observation given per unit emission (s/m3) is set against the
//   prediction divided by the period's emission rate;
// - the mixing height and the other columns of the periods file are not
//   read: the model sets its own mixing height from the wind and the class.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/scenario.h"
#include "host/validation/dataset.h"
#include "host/validation/statistics.h"

namespace plumehost::validation {

enum class WindChange : std::uint8_t { None, RaisedToOne, LoweredToClassMaximum };

// A period's 10-m wind as the model is given it.
struct ModelWind {
    float given = 0;     // m/s at the data set's wind height
    float profiled = 0;  // m/s at 10 m by the power law
    float used = 0;      // m/s given to the model
    WindChange change = WindChange::None;
};
ModelWind modelWind(const Release& r, const Period& p);

// The averaging-time factor (60 / t)^p for observations of t minutes.
double averagingFactor(const Release& r);

// The scenario of one period for the given distances (at most 50), as TOML
// text that `plumehost run` takes.
std::string periodScenarioText(const DataSet& d, std::size_t period, const std::vector<float>& distances);

// The screening scenario of the data set: its median source (every fact
// of the periods file at its median over the periods), an emission rate of
// 1 g/s, the full meteorology, discrete distances (at most 50).
std::string screeningScenarioText(const DataSet& d, const std::vector<float>& distances);

// What the model gives for one observation.
struct Prediction {
    float concentration = 0;                        // ug/m3, 1-hour
    float plumeHeight = 0, sigmaY = 0, sigmaZ = 0;  // m
    float screening = 0;                            // ug/m3 per g/s: the screening maximum at the distance
};

struct BandScores {
    std::string name;  // "all" for every pair
    Scores plain;      // predictions as the model gives them (1-hour)
    Scores adjusted;   // times the averaging factor
    // The screening claim: observations above the screening maximum at
    // their distance, and the ratio of the highest screening value to the
    // highest observation (both per unit emission).
    std::size_t screeningPairs = 0, aboveScreening = 0, aboveScreeningAdjusted = 0;
    double maxScreening = 0, maxObservedPerEmission = 0;
};

struct Evaluation {
    const DataSet* data = nullptr;
    std::vector<ModelWind> winds;         // per period
    std::vector<Prediction> predictions;  // per observation
    std::vector<int> band;                // per observation: index into bands, -1 outside every band
    double factor = 1;                    // the averaging factor
    std::size_t windsRaised = 0, windsLowered = 0;
    float screeningSource[6] = {};  // HS DS VS TS TA ZR of the screening run
    std::vector<BandScores> bands;  // "all", then the data set's bands
    std::size_t modelRuns = 0;
};

// The prediction of observation `i` in the observations' unit, 1-hour.
double predicted(const Evaluation& e, std::size_t i);

// Evaluates a data set on `jobs` threads (0: one per core). Throws
// std::runtime_error when a run fails: no partial evaluation is returned.
Evaluation evaluate(const DataSet& d, unsigned jobs);

}  // namespace plumehost::validation
