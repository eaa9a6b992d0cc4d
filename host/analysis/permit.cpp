// Averaging periods and limits.
#include "host/analysis/permit.h"

#include <cmath>

#include <fmt/format.h>

#include "host/core/text.h"

namespace plumehost {
using nlohmann::ordered_json;

std::string shortNumber(double v) {
    // Large values stay in plain digits, rounded to four significant ones.
    if (std::fabs(v) >= 1.0e4 && std::fabs(v) < 1.0e12) {
        const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 3);
        return fmt::format("{:.0f}", std::round(v / scale) * scale);
    }
    return fmt::format("{:.4g}", v);
}

PermitResult assessPermit(const ValtorScenario& v, const ordered_json& maxima) {
    PermitResult r;
    r.Q = v.Q;
    if (v.averaging) r.averaging = *v.averaging;
    r.limits = v.limits;
    for (Period p : kPeriods) {
        PeriodResult pr;
        pr.period = p;
        pr.ratio = r.averaging.ratio[periodIndex(p)];
        for (const auto& [proc, m] : maxima.items()) {
            if (!m.is_object() || !m.contains("concentration_ug_m3") || !m["concentration_ug_m3"].is_number()) continue;
            const double c1 = m["concentration_ug_m3"].get<double>();
            const bool daily = proc == "complex_terrain";
            if (daily && p != Period::Hour24) continue;
            // The estimate has the digits of the float maximum it scales.
            const double c = daily ? c1 : floatDigits(c1 * pr.ratio);
            if (!pr.estimate || c > *pr.estimate) pr.estimate = c, pr.procedure = proc;
        }
        if (r.limits && r.limits->ugm3[periodIndex(p)]) {
            pr.limit = r.limits->ugm3[periodIndex(p)];
            pr.limitGiven = r.limits->given[periodIndex(p)];
            if (pr.estimate) {
                pr.pass = *pr.estimate <= *pr.limit;
                pr.ratioToLimit = *pr.estimate / *pr.limit;
                if (*pr.estimate > 0) pr.allowableQ = r.Q * *pr.limit / *pr.estimate;
            }
        }
        r.periods.push_back(pr);
    }
    return r;
}

namespace {

ordered_json orNull(const std::optional<double>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

}  // namespace

void addPermitJson(const PermitResult& r, ordered_json& result) {
    ordered_json av;
    av["ratios"] = ordered_json::object();
    for (const auto& p : r.periods) av["ratios"][std::string(periodKey(p.period))] = p.ratio;
    av["note"] = "complex_terrain is a 24-hour value and counts for 24h only, unscaled";
    av["estimates"] = ordered_json::object();
    for (const auto& p : r.periods) {
        ordered_json e;
        e["concentration_ug_m3"] = orNull(p.estimate);
        e["procedure"] = p.estimate ? ordered_json(p.procedure) : ordered_json(nullptr);
        av["estimates"][std::string(periodKey(p.period))] = e;
    }
    result["averaging"] = av;
    if (!r.limits) return;
    ordered_json li;
    li["unit"] = r.limits->unit;
    if (r.limits->molecularWeight) li["molecular_weight"] = *r.limits->molecularWeight;
    li["emission_rate_g_s"] = r.Q;
    li["periods"] = ordered_json::object();
    for (const auto& p : r.periods) {
        if (!p.limit) continue;
        ordered_json e;
        e["limit"] = *p.limitGiven;
        e["limit_ug_m3"] = *p.limit;
        e["estimate_ug_m3"] = orNull(p.estimate);
        e["procedure"] = p.estimate ? ordered_json(p.procedure) : ordered_json(nullptr);
        e["pass"] = p.pass ? ordered_json(*p.pass) : ordered_json(nullptr);
        e["ratio"] = orNull(p.ratioToLimit);
        e["allowable_emission_g_s"] = orNull(p.allowableQ);
        li["periods"][std::string(periodKey(p.period))] = e;
    }
    result["limits"] = li;
}

std::string permitSummary(const PermitResult& r) {
    std::string out = "Averaging periods (ratios to the 1-hour maximum; complex terrain is a 24-hour value):\n";
    const bool limits = r.limits.has_value();
    out += fmt::format("  {:<7} {:>6}  {:>12}  {:<30}", "period", "ratio", "ug/m3", "controlling procedure");
    if (limits) out += fmt::format(" {:>12}  {:<4}  {:>7}  {:>14}", "limit ug/m3", "", "ratio", "allowable g/s");
    out += "\n";
    for (const auto& p : r.periods) {
        std::string line = fmt::format("  {:<7} {:>6}  {:>12}  {:<30}", periodKey(p.period), shortNumber(p.ratio),
                                       p.estimate ? shortNumber(*p.estimate) : "-", p.estimate ? p.procedure : "none");
        if (limits && p.limit) {
            line += fmt::format(" {:>12}  {:<4}  {:>7}  {:>14}", shortNumber(*p.limit),
                                p.pass ? (*p.pass ? "PASS" : "FAIL") : "-",
                                p.ratioToLimit ? fmt::format("{:.3f}", *p.ratioToLimit) : "-",
                                p.allowableQ ? shortNumber(*p.allowableQ) : (p.estimate ? "any" : "-"));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    if (limits) out += fmt::format("  (emission rate {} g/s; limits given in {})\n", shortNumber(r.Q), r.limits->unit);
    return out;
}

}  // namespace plumehost
