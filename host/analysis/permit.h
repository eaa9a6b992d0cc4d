// Averaging-period estimates and limits of a VALTOR run: from the model's
// one-hour maxima, the estimate of each averaging period, the limit that
// applies, pass or fail, the ratio to the limit and the emission rate at
// which the estimate would just equal the limit.
//
// Every VALTOR procedure's concentration is proportional to the emission
// rate Q (nothing else in the model depends on Q; the tests run scenarios
// at Q and 7.3 Q and compare), so the allowable rate is Q * limit / estimate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/assessment.h"
#include "host/core/scenario.h"

namespace plumehost {

struct PeriodResult {
    Period period = Period::Hour1;
    double ratio = 1.0;                  // applied to the one-hour maxima
    std::optional<double> estimate;      // ug/m3, the controlling (largest) procedure; none when no
                                         // procedure gives this period
    std::string procedure;               // the controlling one, as in result.json's maxima
    std::optional<double> limit;         // ug/m3, when [limits] gives one
    std::optional<double> limitGiven;    // in the unit of [limits]
    std::optional<bool> pass;            // estimate <= limit
    std::optional<double> ratioToLimit;  // estimate / limit
    std::optional<double> allowableQ;    // g/s; none when the estimate is 0 (any rate complies)
};

struct PermitResult {
    double Q = 0.0;  // g/s, the scenario's rate
    Averaging averaging;
    std::optional<Limits> limits;
    std::vector<PeriodResult> periods;  // the five periods in order
};

// The estimates of the procedures in `maxima` (result.json's object):
// every one-hour procedure scaled by the period's ratio; the
// complex-terrain value, already a 24-hour one, for the 24-hour period
// only and unscaled. Periods without any estimate keep `estimate` empty.
PermitResult assessPermit(const ValtorScenario& v, const nlohmann::ordered_json& maxima);

// True when the scenario asks for averaging periods or limits.
inline bool wantsPermit(const ValtorScenario& v) { return v.averaging.has_value() || v.limits.has_value(); }

// The "averaging" and "limits" blocks of result.json ("limits" only with
// [limits]).
void addPermitJson(const PermitResult& r, nlohmann::ordered_json& result);

// The table for the console summary: one line per period, with the
// limits when there are.
std::string permitSummary(const PermitResult& r);

// A number as the tables print it: four significant digits, 1690, 0.0123,
// 32720 (not 3.272e+04), 1.234e+13.
std::string shortNumber(double v);

}  // namespace plumehost
