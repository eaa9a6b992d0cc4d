// Plausibility warnings: values the models take that are most likely a
// slip of units (Celsius typed as kelvin, g/s as kg/s, metres as km), and
// the limits past which the models' single-precision arithmetic overflows.
#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "host/core/results.h"
#include "host/core/scenario.h"

namespace plumehost {

std::string describe(const Warning& w) { return fmt::format("warning: {} = {}: {}", w.field, w.value, w.message); }

namespace {

std::string shown(float v) { return fmt::format("{}", v); }

// The speed of sound (m/s) in a gas of temperature T (K) and molar mass M
// (g/mol), taking the heat capacity ratio of air.
double soundSpeed(double T, double M) { return std::sqrt(1.4 * 8.314462618 * T / (M / 1000.0)); }

class Collect {
public:
    void add(std::string field, float v, std::string message) {
        out.push_back({std::move(field), shown(v), std::move(message)});
    }
    // A gas temperature (stack or exit): 200 to 2000 K.
    void gasTemperature(const std::string& field, float T) {
        if (T < 200.0f)
            add(field, T,
                fmt::format("is below 200 K (-73 degC); looks like degrees Celsius (as Celsius it would be {} K: "
                            "write \"{} degC\")",
                            shown(T + 273.15f), shown(T)));
        else if (T > 2000.0f)
            add(field, T, "is above 2000 K; looks like degrees Fahrenheit or Rankine (write \"... degF\")");
    }
    // An ambient air temperature: 200 to 330 K.
    void airTemperature(const std::string& field, float T) {
        if (T < 200.0f)
            add(field, T,
                fmt::format("is below 200 K (-73 degC); looks like degrees Celsius (as Celsius it would be {} K: "
                            "write \"{} degC\")",
                            shown(T + 273.15f), shown(T)));
        else if (T > 330.0f)
            add(field, T,
                "is above 330 K (57 degC), hotter than any outdoor air; looks like degrees Fahrenheit "
                "(write \"... degF\") or the stack gas temperature");
    }
    void sonic(const std::string& field, float v, double T, double M) {
        if (!(T > 0)) return;
        const double c = soundSpeed(T, M);
        if (v > c)
            add(field, v,
                fmt::format("is above the speed of sound in the exhaust ({:.0f} m/s at {} K); looks like ft/s, "
                            "ft/min or a flow rate in m3/s",
                            c, shown(static_cast<float>(T))));
    }
    std::vector<Warning> out;
};

}  // namespace

std::vector<Warning> plausibilityWarnings(const Scenario& s) {
    Collect w;
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        if (v->source == SourceType::Point) {
            w.gasTemperature("source.TS", v->TS);
            w.airTemperature("source.TA", v->TA);
            if (v->TA > v->TS)
                w.add("source.TA", v->TA,
                      fmt::format("is above the stack gas temperature TS = {} K: the plume has no buoyancy; TS or "
                                  "TA looks like degrees Celsius or the two are swapped",
                                  shown(v->TS)));
            w.sonic("source.VS", v->VS, v->TS, 28.96);
            if (v->DS > 20.0f)
                w.add("source.DS", v->DS,
                      "is a stack diameter above 20 m; looks like centimetres or inches "
                      "(write \"... cm\")");
        }
        if (v->source != SourceType::Flare && v->HS > 600.0f)
            w.add("source.HS", v->HS, "is above 600 m, taller than any stack; looks like feet (write \"... ft\")");
        if (v->source == SourceType::Flare && v->H > 0.0f && v->H < 1.0e4f)
            w.add("source.H", v->H,
                  "is below 10 000 cal/s (42 kW); a flare's heat release is in cal/s: looks like kcal/s, kW or MW "
                  "(write \"5 MW\")");
        // Without distances the model computes no simple-terrain
        // concentration; with no building, fumigation or complex terrain
        // either, none at all.
        if (v->simpleProcedures() && v->automated.empty() && v->discrete.empty())
            w.out.push_back(
                {"automated", "none",
                 v->building || v->fumigation || v->complexTerrain
                     ? "no [[automated]] or [[discrete]] distances: the run computes only the building cavity, "
                       "fumigation or complex terrain, and no simple-terrain maximum"
                     : "no [[automated]] or [[discrete]] distances, and no building, fumigation or complex terrain: "
                       "the run computes no concentration at all (add [[automated]] with XMIN = 1.0 and XMAX = "
                       "50000.0, the model's whole range)"});
        if (v->Q > 1.0e5f)
            w.add("source.Q", v->Q, "is above 100 kg/s; looks like g/h or mg/s typed as g/s (write \"... g/h\")");
    } else if (const auto* p = std::get_if<PuffScenario>(&s)) {
        for (std::size_t i = 0; i < p->cases.size(); ++i) {
            const PuffCase& c = p->cases[i];
            const std::string at = fmt::format("case[{}]", i + 1);
            if (c.DMIN && *c.DMIN > 100.0f)
                w.add(at + ".DMIN", *c.DMIN, "is above 100 km; DMIN is in km: looks like metres (write \"... m\")");
            if (c.receptors)
                for (std::size_t k = 0; k < c.receptors->size(); ++k)
                    if ((*c.receptors)[k].XREC > 100.0f)
                        w.add(fmt::format("{}.receptors[{}].XREC", at, k + 1), (*c.receptors)[k].XREC,
                              "is above 100 km; XREC is in km: looks like metres");
            if (c.meteorology && c.meteorology->UWIND > 50.0f)
                w.add(at + ".meteorology.UWIND", c.meteorology->UWIND,
                      "is above 50 m/s; looks like km/h or knots (write \"... km/h\")");
            // The model reads these and keeps them, but its summary, the only
            // thing it reports, computes with values of its own.
            if (c.meteorology)
                w.out.push_back(
                    {at + ".meteorology",
                     fmt::format("UWIND {}, ZMIX {}, TSAMP {}, KCAT {}", shown(c.meteorology->UWIND),
                                 shown(c.meteorology->ZMIX), shown(c.meteorology->TSAMP), c.meteorology->KCAT),
                     "change no result: PUFF's summary uses its own fixed wind speeds, mixing height, sampling "
                     "times and stability categories (UWIND, ZMIX, TSAMP and KCAT are read and kept only)"});
            if (c.receptors && !c.receptors->empty())
                w.out.push_back({at + ".receptors", fmt::format("{} receptors", c.receptors->size()),
                                 "change no result: PUFF's summary reports its own table of standard distances "
                                 "(the receptors are read and kept only)"});
            if (c.CCRIT)
                w.out.push_back({at + ".CCRIT", shown(*c.CCRIT),
                                 "changes no result: PUFF's summary makes no comparison with a critical "
                                 "concentration (CCRIT is read and kept only)"});
        }
    } else {
        const auto& k = std::get<KtlScenario>(s);
        w.gasTemperature("exitTemperature", k.exitTemperature);
        for (std::size_t i = 0; i < k.ambientTemps.size(); ++i)
            w.airTemperature(fmt::format("ambientTemps[{}]", i + 1), k.ambientTemps[i]);
        // A release colder than the air is usual for a dense gas: no warning.
        w.sonic("exitVelocity", k.exitVelocity, k.exitTemperature, k.exhaustMolWeight);
        if (k.emissionRate > k.exhaustMassFlow && k.exhaustMassFlow > 0.0f)
            w.add("emissionRate", k.emissionRate,
                  fmt::format("is more than the whole exhaust ({} kg/s); emissionRate is in kg/s: looks like g/s "
                              "(write \"... g/s\")",
                              shown(k.exhaustMassFlow)));
    }
    return w.out;
}

namespace {

// The concentration of the pure gas (ug/m3) of molar mass M (g/mol) at
// temperature T (K) and 1 atm: P M / (R T).
//   M 70.9 (chlorine), T 298.15 K: 2.898e9 ug/m3
double pureGas(double M, double T) { return 101325.0 * M / (8.314462618 * T) * 1.0e6; }

}  // namespace

std::vector<Warning> resultWarnings(const Scenario& s, const Results& r) {
    std::vector<Warning> out;
    // The densest the pure pollutant can be in this case, when its
    // molecular weight is known (KTL's pollutant, the molecular weight of
    // [concern] or [limits]): at the coldest temperature the case gives,
    // else at 25 C. Otherwise a bound for any gas: air holds about 1.2e9
    // ug/m3 of itself, the densest common gases some 6e9, so 1e10.
    std::optional<double> M, T;
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        if (v->limits && v->limits->molecularWeight) M = *v->limits->molecularWeight;
        if (v->source == SourceType::Point && v->TA > 0) T = v->TA;
    } else if (const auto* p = std::get_if<PuffScenario>(&s)) {
        if (p->concern && p->concern->molecularWeight) M = *p->concern->molecularWeight;
    } else {
        const auto& k = std::get<KtlScenario>(s);
        M = k.pollutantMolWeight;
        double coldest = k.exitTemperature;
        for (float t : k.ambientTemps) coldest = std::min(coldest, static_cast<double>(t));
        if (coldest > 0) T = coldest;
    }
    const double temperature = T.value_or(298.15);
    const double bound = M && *M > 0 ? pureGas(*M, temperature) : 1.0e10;
    const std::string what =
        M && *M > 0 ? fmt::format("is more than the pure gas ({:.3g} ug/m3 of molecular weight {} at {:.4g} K)", bound,
                                  *M, temperature)
                    : std::string("is more than pure gas (air is 1.2e9 ug/m3)");
    for (const auto& [proc, m] : r.maxima.items()) {
        if (!m.is_object()) continue;
        if (m.contains("ppm") && m["ppm"].is_number() && m["ppm"].get<double>() > 1e6)
            out.push_back({"maxima." + proc + ".ppm", fmt::format("{}", m["ppm"].get<double>()),
                           "is more than pure gas (1e6 ppm); the emission rate looks too large: g/s typed as kg/s?"});
        else if (m.contains("concentration_ug_m3") && m["concentration_ug_m3"].is_number() &&
                 m["concentration_ug_m3"].get<double>() > bound)
            out.push_back({"maxima." + proc + ".concentration_ug_m3",
                           fmt::format("{}", m["concentration_ug_m3"].get<double>()),
                           what + "; the release looks too large, or the model is used beyond its range"});
    }
    return out;
}

std::vector<Problem> modelLimitProblems(const Scenario& s, const std::string& where) {
    // Beyond these the models' single-precision sums and products overflow
    // to infinity inside the computation (the models then stop with an
    // arithmetic fault that does not name the input). They lie far above
    // any real release.
    std::vector<Problem> out;
    auto limit = [&](const std::string& field, float v, float most, const char* unit) {
        if (v > most)
            out.push_back({where, field,
                           fmt::format("= {}: is too large for the model's single-precision arithmetic (at most "
                                       "{:g} {})",
                                       v, static_cast<double>(most), unit)});
    };
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        limit("source.Q", v->Q, 1e15f, "g/s");
        limit("source.H", v->H, 1e20f, "cal/s");
    } else if (const auto* p = std::get_if<PuffScenario>(&s)) {
        for (std::size_t i = 0; i < p->cases.size(); ++i)
            if (p->cases[i].source)
                limit(fmt::format("case[{}].source.QMASS", i + 1), p->cases[i].source->QMASS, 1e20f, "g");
    } else {
        const auto& k = std::get<KtlScenario>(s);
        limit("emissionRate", k.emissionRate, 1e12f, "kg/s");
    }
    return out;
}

}  // namespace plumehost
