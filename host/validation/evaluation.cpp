#include "host/validation/evaluation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "host/core/input_files.h"
#include "host/core/results.h"

namespace plumehost::validation {

namespace {

// Discrete distances per model run: one pass of the scenario holds 50.
constexpr std::size_t kDistancesPerRun = 50;

std::string printableTitle(const std::string& name, const std::string& id) {
    std::string t;
    for (char c : name + " " + id)
        if (c >= ' ' && c <= '~' && c != ',') t += c;
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    if (t.size() > 79) t.resize(79);
    return t.empty() ? std::string("PERIOD") : t;
}

std::string distanceList(const std::vector<float>& xs) {
    std::string out;
    for (float x : xs) out += (out.empty() ? "" : ", ") + number(x);
    return out;
}

std::string sourceTable(float Q, float HS, float DS, float VS, float TS, float TA, float ZR, int IOPT) {
    return fmt::format(
        "[source]\n"
        "type = \"point\"\n"
        "Q = {}\nHS = {}\nDS = {}\nVS = {}\nTS = {}\nTA = {}\nZR = {}\nIOPT = {}\n",
        number(Q), number(HS), number(DS), number(VS), number(TS), number(TA), number(ZR), IOPT);
}

ValtorScenario parsed(const std::string& text, const std::string& where) {
    Parsed p = parseScenario(text, where);
    if (!p.scenario) {
        std::string message = where + ": the scenario formed for it is refused:";
        for (const auto& problem : p.problems) message += " " + describe(problem) + ";";
        throw std::runtime_error(message);
    }
    return std::get<ValtorScenario>(*p.scenario);
}

// The model's values at the scenario's discrete distances, in their order.
std::vector<engine::ValtorDistance> discreteRows(const ValtorScenario& s, const std::string& where) {
    ModelValues v;
    try {
        v = computeValues(Scenario(s));
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("{}: the model run failed: {}", where, e.what()));
    }
    std::vector<engine::ValtorDistance> rows;
    for (const auto& r : v.valtor->distances)
        if (r.kind == engine::ValtorDistance::Kind::Discrete) rows.push_back(r);
    return rows;
}

float median(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

ModelWind modelWind(const Release& r, const Period& p) {
    ModelWind w;
    w.given = p.windSpeed;
    w.profiled = r.windHeight == 10
                     ? p.windSpeed
                     : static_cast<float>(p.windSpeed *
                                          std::pow(10.0 / r.windHeight, profileExponent(p.stabilityClass, r.IOPT)));
    w.used = w.profiled;
    if (w.used < 1.0f) w.used = 1.0f, w.change = WindChange::RaisedToOne;
    const float most = classMaximumWind(p.stabilityClass);
    if (w.used > most) w.used = most, w.change = WindChange::LoweredToClassMaximum;
    return w;
}

double averagingFactor(const Release& r) { return std::pow(60.0 / r.averagingMinutes, r.averagingExponent); }

std::string periodScenarioText(const DataSet& d, std::size_t i, const std::vector<float>& distances) {
    const Period& p = d.periods[i];
    const ModelWind w = modelWind(d.release, p);
    return fmt::format(
        "model = \"valtor\"\n"
        "title = \"{}\"\n"
        "{}"
        "[meteorology]\n"
        "IMET = 3\nIST = {}\nUINP = {}\n"
        "[[discrete]]\n"
        "distances = [{}]\n",
        printableTitle(d.release.name, p.id), sourceTable(p.Q, p.HS, p.DS, p.VS, p.TS, p.TA, p.ZR, d.release.IOPT),
        p.stabilityClass, number(w.used), distanceList(distances));
}

namespace {

void screeningSource(const DataSet& d, float out[6]) {
    std::vector<float> v(d.periods.size());
    float Period::*fields[6] = {&Period::HS, &Period::DS, &Period::VS, &Period::TS, &Period::TA, &Period::ZR};
    for (int f = 0; f < 6; ++f) {
        for (std::size_t i = 0; i < d.periods.size(); ++i) v[i] = d.periods[i].*fields[f];
        out[f] = median(v);
    }
}

}  // namespace

std::string screeningScenarioText(const DataSet& d, const std::vector<float>& distances) {
    float s[6];
    screeningSource(d, s);
    return fmt::format(
        "model = \"valtor\"\n"
        "title = \"{}\"\n"
        "{}"
        "[meteorology]\n"
        "IMET = 1\n"
        "[[discrete]]\n"
        "distances = [{}]\n",
        printableTitle(d.release.name, "SCREENING"),
        sourceTable(1.0f, s[0], s[1], s[2], s[3], s[4], s[5], d.release.IOPT), distanceList(distances));
}

double predicted(const Evaluation& e, std::size_t i) {
    const DataSet& d = *e.data;
    const double c = e.predictions[i].concentration;
    switch (d.release.unit) {
        case ObservedUnit::MicrogramsPerCubicMetre: return c;
        case ObservedUnit::NanogramsPerCubicMetre: return c * 1e3;
        case ObservedUnit::SecondsPerCubicMetre: break;
    }
    return c * 1e-6 / d.periods[d.observations[i].period].Q;
}

namespace {

// The screening run of distances all[from, to): their concentrations into
// screening[from, to). Returns the model runs made.
std::size_t runScreeningChunk(const DataSet& d, const std::vector<float>& all, std::size_t from, std::size_t to,
                              std::vector<float>& screening) {
    const std::vector<float> xs(all.begin() + from, all.begin() + to);
    const std::string where = fmt::format("{} (screening run)", d.release.name);
    const auto rows = discreteRows(parsed(screeningScenarioText(d, xs), where), where);
    if (rows.size() != xs.size()) throw std::runtime_error(where + ": the model left out distances");
    for (std::size_t k = 0; k < xs.size(); ++k) screening[from + k] = rows[k].concentration;
    return 1;
}

// Period p run at its observed distances, kDistancesPerRun to a run: the
// predictions of its observations. Returns the model runs made.
std::size_t runPeriod(const DataSet& d, std::size_t p, Evaluation& e) {
    std::size_t runs = 0;
    const std::uint32_t first = d.firstObservation[p], last = d.firstObservation[p + 1];
    std::vector<float> xs;
    for (std::uint32_t o = first; o < last; ++o)
        if (std::find(xs.begin(), xs.end(), d.observations[o].distance) == xs.end())
            xs.push_back(d.observations[o].distance);
    const std::string where = fmt::format("{}:{} (period {})", d.release.periodsFile.string(), d.periods[p].line,
                                          d.periods[p].id);
    for (std::size_t from = 0; from < xs.size(); from += kDistancesPerRun) {
        const std::vector<float> part(xs.begin() + from, xs.begin() + std::min(xs.size(), from + kDistancesPerRun));
        const auto rows = discreteRows(parsed(periodScenarioText(d, p, part), where), where);
        ++runs;
        if (rows.size() != part.size()) throw std::runtime_error(where + ": the model left out distances");
        for (std::uint32_t o = first; o < last; ++o) {
            const auto at = std::find(part.begin(), part.end(), d.observations[o].distance);
            if (at == part.end()) continue;
            const auto& r = rows[at - part.begin()];
            e.predictions[o] = {r.concentration, r.plumeHeight, r.sigmaY, r.sigmaZ, 0};
        }
    }
    return runs;
}

// The model runs on `jobs` threads (0: one per core): the screening
// chunks, then the periods. The first failure stops the rest and is
// thrown. Fills the predictions and `screening`; returns the runs made.
std::size_t runModel(const DataSet& d, const std::vector<float>& all, std::vector<float>& screening, unsigned jobs,
                     Evaluation& e) {
    const std::size_t chunks = (all.size() + kDistancesPerRun - 1) / kDistancesPerRun;
    const std::size_t items = chunks + d.periods.size();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> runs{0};
    std::mutex failure;
    std::string failed;
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (;;) {
            const std::size_t item = next++;
            if (item >= items || stop) return;
            try {
                if (item < chunks) {
                    const std::size_t from = item * kDistancesPerRun,
                                      to = std::min(all.size(), from + kDistancesPerRun);
                    runs += runScreeningChunk(d, all, from, to, screening);
                    continue;
                }
                runs += runPeriod(d, item - chunks, e);
            } catch (const std::exception& ex) {
                std::lock_guard<std::mutex> lock(failure);
                if (failed.empty()) failed = ex.what();
                stop = true;
                return;
            }
        }
    };
    unsigned n = jobs ? jobs : std::max(1u, std::thread::hardware_concurrency());
    n = static_cast<unsigned>(std::min<std::size_t>(n, std::max<std::size_t>(items, 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    if (!failed.empty()) throw std::runtime_error(failed);
    return runs;
}

// The scores: every pair, then each band.
void score(const DataSet& d, Evaluation& e) {
    const Release& r = d.release;
    e.bands.push_back({"all", {}, {}, 0, 0, 0, 0, 0});
    for (const auto& b : r.bands) e.bands.push_back({b.name, {}, {}, 0, 0, 0, 0, 0});
    std::vector<ScoreAccumulator> plain(e.bands.size(), ScoreAccumulator(r.detectionFloor)),
        adjusted(e.bands.size(), ScoreAccumulator(r.detectionFloor));
    e.band.assign(d.observations.size(), -1);
    const bool perEmission = r.unit == ObservedUnit::SecondsPerCubicMetre;
    for (std::size_t o = 0; o < d.observations.size(); ++o) {
        const Observation& ob = d.observations[o];
        for (std::size_t b = 0; b < r.bands.size(); ++b)
            if (ob.distance >= r.bands[b].from && ob.distance < r.bands[b].to) {
                e.band[o] = static_cast<int>(b);
                break;
            }
        const double obs = ob.observed, pred = predicted(e, o);
        // Per unit emission (ug/m3 per g/s, or s/m3) for the screening claim.
        const double Q = d.periods[ob.period].Q;
        const double obsPerQ = perEmission ? obs
                                           : (r.unit == ObservedUnit::NanogramsPerCubicMetre ? obs * 1e-3 : obs) / Q;
        const double screen = perEmission ? e.predictions[o].screening * 1e-6 : e.predictions[o].screening;
        for (std::size_t g : {std::size_t(0), static_cast<std::size_t>(e.band[o] + 1)}) {
            plain[g].add(obs, pred);
            adjusted[g].add(obs, pred * e.factor);
            BandScores& s = e.bands[g];
            ++s.screeningPairs;
            if (obsPerQ > screen) ++s.aboveScreening;
            if (obsPerQ > screen * e.factor) ++s.aboveScreeningAdjusted;
            s.maxScreening = std::max(s.maxScreening, screen);
            s.maxObservedPerEmission = std::max(s.maxObservedPerEmission, obsPerQ);
            if (e.band[o] < 0) break;  // in no band: counted in "all" only
        }
    }
    for (std::size_t g = 0; g < e.bands.size(); ++g) {
        e.bands[g].plain = plain[g].scores();
        e.bands[g].adjusted = adjusted[g].scores();
    }
}

}  // namespace

Evaluation evaluate(const DataSet& d, unsigned jobs) {
    Evaluation e;
    e.data = &d;
    e.factor = averagingFactor(d.release);
    e.winds.resize(d.periods.size());
    for (std::size_t p = 0; p < d.periods.size(); ++p) {
        e.winds[p] = modelWind(d.release, d.periods[p]);
        if (e.winds[p].change == WindChange::RaisedToOne) ++e.windsRaised;
        if (e.winds[p].change == WindChange::LoweredToClassMaximum) ++e.windsLowered;
    }
    e.predictions.resize(d.observations.size());
    screeningSource(d, e.screeningSource);

    // The screening distances: every distance observed, once each.
    std::vector<float> all;
    all.reserve(d.observations.size());
    for (const auto& o : d.observations) all.push_back(o.distance);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::vector<float> screening(all.size());
    e.modelRuns = runModel(d, all, screening, jobs, e);

    for (std::size_t o = 0; o < d.observations.size(); ++o) {
        const auto at = std::lower_bound(all.begin(), all.end(), d.observations[o].distance);
        e.predictions[o].screening = screening[at - all.begin()];
    }
    score(d, e);
    return e;
}

}  // namespace plumehost::validation
