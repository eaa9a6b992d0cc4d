// Results of a finished run from the values the engine returned with it.
// The reports are read only for the summary text shown on the console.
#include "host/core/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/input_files.h"

namespace plumehost {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

double shortest(float v) {
    if (!std::isfinite(v)) return std::numeric_limits<double>::quiet_NaN();
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    return std::strtod(buf, nullptr);
}

namespace {

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> readLines(const RunFileLookup& files, const std::string& name) {
    const std::string* bytes = files(name);
    if (!bytes) throw ResultError(fmt::format("{} is missing", name));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes->size()) {
        std::size_t end = bytes->find('\n', start);
        if (end == std::string::npos) end = bytes->size();
        std::string line = bytes->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A value for JSON: the float's own digits; null when not finite.
ordered_json num(float v) {
    if (!std::isfinite(v)) return nullptr;
    return shortest(v);
}

// A value for a CSV cell, with the same digits as in JSON.
std::string cell(float v) { return std::isfinite(v) ? fmt::format("{}", shortest(v)) : std::string(); }

CurvePoint point(float x, float c) { return {shortest(x), shortest(c)}; }

// Distances that the series already holds are not drawn twice; the points
// are put in increasing distance.
std::vector<CurvePoint> sortedUnique(std::vector<CurvePoint> pts) {
    std::stable_sort(pts.begin(), pts.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.distance < b.distance; });
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](const CurvePoint& a, const CurvePoint& b) { return a.distance == b.distance; }),
              pts.end());
    return pts;
}

std::string metres(double v) {
    // Grouped by thin spaces of three digits: 50 000 m.
    if (v >= 10000 && v == std::floor(v) && v < 1e15) {
        std::string d = fmt::format("{:.0f}", v), out;
        for (std::size_t k = 0; k < d.size(); ++k) {
            if (k > 0 && (d.size() - k) % 3 == 0) out += ' ';
            out += d[k];
        }
        return out;
    }
    return fmt::format("{:.4g}", v);
}

// True when `x` is one of the distances of the points (the maximum sits on
// the drawn curve).
bool onGrid(const std::vector<CurvePoint>& pts, double x) {
    return std::any_of(pts.begin(), pts.end(), [x](const CurvePoint& p) { return p.distance == x; });
}

ordered_json controllingOf(const std::string& procedure, float c, float x, int averagingSeconds) {
    ordered_json m;
    m["procedure"] = procedure;
    m["concentration_ug_m3"] = num(c);
    m["distance_m"] = num(x);
    m["averaging_time_s"] = averagingSeconds;
    return m;
}

// ---- VALTOR ------------------------------------------------------------

ordered_json distanceRow(const engine::ValtorDistance& d) {
    ordered_json r;
    r["distance_m"] = num(d.distance);
    r["concentration_ug_m3"] = num(d.concentration);
    r["stability_class"] = d.stabilityClass;
    r["wind_speed_10m_m_s"] = num(d.wind10m);
    r["wind_speed_stack_m_s"] = num(d.windStack);
    r["mixing_height_m"] = num(d.mixingHeight);
    r["plume_height_m"] = num(d.plumeHeight);
    r["sigma_y_m"] = num(d.sigmaY);
    r["sigma_z_m"] = num(d.sigmaZ);
    r["downwash"] = trim(d.downwash);
    return r;
}

using ValtorKind = engine::ValtorDistance::Kind;

// The maxima of result.json: each procedure that gave one, the
// simple-terrain one with the row it came from.
ordered_json valtorMaxima(const engine::ValtorValues& v) {
    using Kind = ValtorKind;
    ordered_json maxima = ordered_json::object();
    if (v.simpleMax > 0) {
        // The row that gave the maximum: the pass maximum or discrete
        // distance with its concentration, distance and terrain height.
        const engine::ValtorDistance* row = nullptr;
        for (const auto& d : v.distances)
            if (d.kind != Kind::Automated && d.concentration == v.simpleMax && d.distance == v.simpleDistance &&
                d.terrainHeight == v.simpleTerrainHeight) {
                row = &d;
                break;
            }
        ordered_json m;
        m["concentration_ug_m3"] = num(v.simpleMax);
        m["distance_m"] = num(v.simpleDistance);
        m["terrain_height_m"] = num(v.simpleTerrainHeight);
        if (row) {
            ordered_json r = distanceRow(*row);
            for (const char* k : {"stability_class", "wind_speed_10m_m_s", "wind_speed_stack_m_s", "mixing_height_m",
                                  "plume_height_m", "sigma_y_m", "sigma_z_m", "downwash"})
                m[k] = r[k];
            m["series"] = row->kind == Kind::Discrete ? "discrete" : "automated";
            m["pass"] = row->pass;
        }
        maxima["simple_terrain"] = m;
    }
    if (v.complexMax > 0) {
        ordered_json m;
        m["concentration_ug_m3"] = num(v.complexMax);
        m["distance_m"] = num(v.complexDistance);
        m["terrain_height_m"] = num(v.complexTerrainHeight);
        m["averaging"] = "24-hour";
        maxima["complex_terrain"] = m;
    }
    if (v.cavityConcentration[0] > 0 || v.cavityConcentration[1] > 0)
        for (int i = 0; i < 2; ++i) {
            ordered_json m;
            m["concentration_ug_m3"] = num(v.cavityConcentration[i]);
            m["cavity_length_m"] = num(v.cavityLength[i]);
            maxima[fmt::format("building_cavity_{}", i + 1)] = m;
        }
    if (v.fumigationMax > 0)
        maxima["inversion_breakup_fumigation"] = {{"concentration_ug_m3", num(v.fumigationMax)},
                                                  {"distance_m", num(v.fumigationDistance)}};
    if (v.shorelineMax > 0)
        maxima["shoreline_fumigation"] = {{"concentration_ug_m3", num(v.shorelineMax)},
                                          {"distance_m", num(v.shorelineDistance)}};
    return maxima;
}

// A one-hour maximum that may control: its procedure, concentration and
// distance (a cavity's distance is its length).
struct ValtorCandidate {
    std::string procedure;
    float c, x;
};

// The controlling one-hour maximum (the complex-terrain value is a 24-hour
// one and is not compared); none when no procedure gave one.
std::optional<ValtorCandidate> valtorControlling(const engine::ValtorValues& v) {
    std::vector<ValtorCandidate> candidates;
    if (v.simpleMax > 0) candidates.push_back({"simple_terrain", v.simpleMax, v.simpleDistance});
    for (int i = 0; i < 2; ++i)
        if (v.cavityConcentration[i] > 0)
            candidates.push_back(
                {fmt::format("building_cavity_{}", i + 1), v.cavityConcentration[i], v.cavityLength[i]});
    if (v.fumigationMax > 0)
        candidates.push_back({"inversion_breakup_fumigation", v.fumigationMax, v.fumigationDistance});
    if (v.shorelineMax > 0) candidates.push_back({"shoreline_fumigation", v.shorelineMax, v.shorelineDistance});
    const ValtorCandidate* top = nullptr;
    for (const auto& c : candidates)
        if (!top || c.c > top->c) top = &c;
    if (!top) return std::nullopt;
    return *top;
}

// Every series of result.json's details: the automated passes with their
// table rows and search maximum, the discrete passes, the complex-terrain
// rows.
ordered_json valtorSeries(const ValtorScenario& sc, const engine::ValtorValues& v) {
    using Kind = ValtorKind;
    ordered_json automated = ordered_json::array(), discrete = ordered_json::array();
    auto passEntry = [](ordered_json& list, const engine::ValtorDistance& d) -> ordered_json& {
        if (list.empty() || list.back()["pass"] != d.pass) {
            ordered_json p;
            p["pass"] = d.pass;
            p["terrain_height_m"] = num(d.terrainHeight);
            p["points"] = ordered_json::array();
            list.push_back(p);
        }
        return list.back();
    };
    for (const auto& d : v.distances) {
        if (d.kind == Kind::Discrete) {
            passEntry(discrete, d)["points"].push_back(distanceRow(d));
        } else {
            ordered_json& p = passEntry(automated, d);
            if (d.kind == Kind::Refined) p["maximum"] = distanceRow(d);
            else p["points"].push_back(distanceRow(d));
        }
    }
    for (std::size_t i = 0; i < automated.size() && i < sc.automated.size(); ++i) {
        automated[i]["xmin_m"] = num(std::max(1.0f, sc.automated[i].XMIN));
        automated[i]["xmax_m"] = num(sc.automated[i].XMAX);
    }
    ordered_json complex = ordered_json::array();
    for (const auto& r : v.complexTerrain) {
        ordered_json e;
        e["terrain_height_m"] = num(r.terrainHeight);
        e["distance_m"] = num(r.distance);
        e["concentration_24h_ug_m3"] = num(r.concentration24h);
        e["stable_concentration_24h_ug_m3"] = num(r.stableConcentration);
        e["stable_plume_height_m"] = num(r.stablePlumeHeight);
        e["simple_concentration_24h_ug_m3"] = num(r.simpleConcentration);
        e["simple_plume_height_m"] = num(r.simplePlumeHeight);
        e["simple_stability_class"] = r.simpleStabilityClass;
        e["simple_wind_speed_10m_m_s"] = num(r.simpleWind10m);
        e["simple_wind_speed_stack_m_s"] = num(r.simpleWindStack);
        complex.push_back(e);
    }
    return {{"automated", automated}, {"discrete", discrete}, {"complex_terrain", complex}};
}

// The distances of the table and of the plot, every pass together.
struct ValtorDrawn {
    std::vector<CurvePoint> drawnAll, tableAll;
};

// curve.csv and the plot's series: each pass its own series, labelled
// with its pass number when there are several of its kind.
ValtorDrawn valtorTable(const engine::ValtorValues& v, bool manyAutomated, bool manyDiscrete, Results& out) {
    using Kind = ValtorKind;
    out.table.header = {"series", "pass", "terrain_height_m", "distance_m", "concentration_ug_m3"};
    ValtorDrawn all;
    auto addRows = [&](const std::string& series, int pass, float h, std::vector<CurvePoint> pts) {
        for (const auto& p : pts)
            out.table.rows.push_back({series, std::to_string(pass), cell(h), fmt::format("{}", p.distance),
                                      fmt::format("{}", p.concentration)});
    };
    for (int kind = 0; kind < 2; ++kind) {
        const bool disc = kind == 1;
        // The table keeps every row the model printed; the plot draws only
        // the distances where a concentration was computed (a row with no
        // class is "no calculation made", not a zero), and an automated
        // pass's curve runs through the maximum its search refined.
        std::map<int, std::vector<CurvePoint>> byPass, drawnByPass;
        std::map<int, float> height;
        for (const auto& d : v.distances) {
            if ((d.kind == Kind::Discrete) != disc) continue;
            const bool computed = d.stabilityClass != 0 || d.concentration != 0;
            if (d.kind != Kind::Refined) {
                byPass[d.pass].push_back(point(d.distance, d.concentration));
                all.tableAll.push_back(point(d.distance, d.concentration));
                height[d.pass] = d.terrainHeight;
            }
            if (computed) drawnByPass[d.pass].push_back(point(d.distance, d.concentration));
            if (computed && d.kind != Kind::Refined) all.drawnAll.push_back(point(d.distance, d.concentration));
        }
        for (auto& [pass, pts] : byPass) {
            pts = sortedUnique(pts);
            addRows(disc ? "discrete" : "automated", pass, height[pass], pts);
            pts = sortedUnique(drawnByPass[pass]);
            if (pts.empty()) continue;
            PlotSeries s;
            const bool many = disc ? manyDiscrete : manyAutomated;
            s.label = fmt::format("{}{}, terrain {} m", disc ? "discrete" : "automated",
                                  many ? fmt::format(" pass {}", pass) : std::string(" distances"),
                                  metres(shortest(height[pass])));
            s.points = pts;
            s.line = !disc;
            out.curve.series.push_back(std::move(s));
        }
    }
    for (const auto& d : v.distances)
        if (d.kind == Kind::Refined)
            addRows("automated_maximum", d.pass, d.terrainHeight, {point(d.distance, d.concentration)});
    return all;
}

// The plain curve and the plot's marks: the simple-terrain maximum (with
// a note when the model's search found it off the computed distances)
// and the other one-hour maxima that have a distance, so that the axes
// hold every value the summary reports; the controlling one noted.
void valtorMarks(const engine::ValtorValues& v, const std::optional<ValtorCandidate>& top, const ValtorDrawn& all,
                 Results& out) {
    using Kind = ValtorKind;
    // The plain curve: every automated distance of every pass in the order
    // computed (the passes follow one another outwards); without automated
    // distances, the discrete ones.
    for (const auto& d : v.distances)
        if (d.kind == Kind::Automated) out.curve.points.push_back(point(d.distance, d.concentration));
    if (out.curve.points.empty() && !out.curve.series.empty()) out.curve.points = out.curve.series.front().points;
    if (v.simpleMax > 0) out.curve.maximum = point(v.simpleDistance, v.simpleMax);
    if (v.simpleMax > 0) {
        PlotMark m;
        m.at = point(v.simpleDistance, v.simpleMax);
        m.label = "simple-terrain max";
        if (!onGrid(all.drawnAll, m.at.distance)) {
            double lo = INFINITY, hi = 0;
            for (const auto& p : all.tableAll) lo = std::min(lo, p.distance), hi = std::max(hi, p.distance);
            m.note = m.at.distance > hi || m.at.distance < lo
                         ? "found by the model's search beyond the computed distances"
                         : "refined by the model's search between the computed distances";
        }
        out.curve.marks.push_back(m);
    }
    if (v.fumigationMax > 0) {
        PlotMark m;
        m.at = point(v.fumigationDistance, v.fumigationMax);
        m.label = "inversion break-up fumigation";
        m.ring = false;
        out.curve.marks.push_back(m);
    }
    if (v.shorelineMax > 0) {
        PlotMark m;
        m.at = point(v.shorelineDistance, v.shorelineMax);
        m.label = "shoreline fumigation";
        m.ring = false;
        out.curve.marks.push_back(m);
    }
    for (int i = 0; i < 2; ++i)
        if (v.cavityConcentration[i] > 0 && v.cavityLength[i] > 0) {
            PlotMark m;
            m.at = point(v.cavityLength[i], v.cavityConcentration[i]);
            m.label = fmt::format("building cavity {} (to its length)", i + 1);
            m.ring = false;
            out.curve.marks.push_back(m);
        }
    if (top && top->procedure != "simple_terrain")
        for (auto& m : out.curve.marks)
            if (m.at.distance == shortest(top->x) && m.at.concentration == shortest(top->c)) m.note = "controlling";
    if (top && top->procedure == "simple_terrain" && !out.curve.marks.empty())
        out.curve.marks.front().note += out.curve.marks.front().note.empty() ? "controlling" : "; controlling";
}

void readValtor(const ValtorScenario& sc, const RunFileLookup& files, const engine::ValtorValues& v, bool whole,
                Results& out) {
    out.maxima = valtorMaxima(v);
    const std::optional<ValtorCandidate> top = valtorControlling(v);
    out.controlling = top ? controllingOf(top->procedure, top->c, top->x, 3600) : ordered_json(nullptr);
    if (!whole) return;
    out.details = ordered_json::object();
    out.details["series"] = valtorSeries(sc, v);
    const ValtorDrawn all = valtorTable(v, out.details["series"]["automated"].size() > 1,
                                        out.details["series"]["discrete"].size() > 1, out);
    valtorMarks(v, top, all, out);

    std::string text;
    for (const auto& l : readLines(files, "VALTOR2.OUT")) text += l + "\n";
    out.summary = text;
}

// ---- PUFF --------------------------------------------------------------

constexpr const char* kTimeKeys[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};
constexpr const char* kTimeNames[5] = {"instantaneous", "1 min", "5 min", "15 min", "60 min"};
constexpr int kTimeSeconds[5] = {1, 60, 300, 900, 3600};

std::string letter(char c) { return c == ' ' || c == '\0' ? std::string() : std::string(1, c); }

void readPuff(const RunFileLookup& files, const engine::PuffValues& v, bool whole, Results& out) {
    ordered_json maxima = ordered_json::object();
    ordered_json times = ordered_json::array();
    out.table.header = {"sampling_time", "sampling_time_s",     "selected",
                        "distance_m",    "concentration_ug_m3", "stability"};
    for (int k = 0; k < 5; ++k) {
        const engine::PuffSamplingTime& t = v.times[k];
        const bool selected = v.selected == k + 1;
        ordered_json m;
        m["sampling_time_s"] = kTimeSeconds[k];
        m["concentration_ug_m3"] = num(t.maxConcentration);
        m["distance_m"] = num(t.maxDistance);
        m["stability"] = letter(t.stability);
        m["selected"] = selected;
        maxima[kTimeKeys[k]] = m;

        // The table of each sampling time (the levels of concern read it);
        // its series of result.json, curve.csv and the plot for a whole run.
        PlotSeries ps;
        for (std::size_t j = 0; j < v.distances.size() && j < t.concentrations.size(); ++j)
            ps.points.push_back(point(v.distances[j], t.concentrations[j]));
        ps.points = sortedUnique(std::move(ps.points));
        out.tables.push_back({kTimeKeys[k], ps.points});
        if (!whole) continue;
        ordered_json s;
        s["sampling_time"] = kTimeKeys[k];
        s["sampling_time_s"] = kTimeSeconds[k];
        s["selected"] = selected;
        s["points"] = ordered_json::array();
        ps.label = std::string(kTimeNames[k]) + (selected ? " (selected)" : "");
        ps.emphasised = selected;
        for (std::size_t j = 0; j < v.distances.size() && j < t.concentrations.size(); ++j) {
            s["points"].push_back({{"distance_m", num(v.distances[j])},
                                   {"concentration_ug_m3", num(t.concentrations[j])},
                                   {"stability", letter(t.stabilities[j])}});
            out.table.rows.push_back({kTimeKeys[k], std::to_string(kTimeSeconds[k]), selected ? "true" : "false",
                                      cell(v.distances[j]), cell(t.concentrations[j]), letter(t.stabilities[j])});
        }
        times.push_back(s);
        out.curve.series.push_back(std::move(ps));
    }
    out.maxima = maxima;
    out.details = ordered_json::object();
    out.details["minimum_distance_m"] = num(v.minimumDistance);
    if (whole) out.details["series"] = {{"sampling_times", times}};
    const int sel = std::clamp(v.selected, 1, 5) - 1;
    // PUFF's one-hour value is its 60-minute maximum.
    out.controlling = controllingOf("60_min", v.times[4].maxConcentration, v.times[4].maxDistance, 3600);
    out.controlling["selected_sampling_time"] = kTimeKeys[sel];
    if (!whole) return;

    PlotMark m;
    m.at = point(v.times[sel].maxDistance, v.times[sel].maxConcentration);
    m.label = fmt::format("{} max beyond {} m", kTimeNames[sel], metres(shortest(v.minimumDistance)));
    out.curve.points = out.curve.series[static_cast<std::size_t>(sel)].points;
    out.curve.maximum = m.at;
    if (!onGrid(out.curve.series[static_cast<std::size_t>(sel)].points, m.at.distance))
        m.note = "between the standard distances";
    out.curve.marks.push_back(m);

    const auto report = readLines(files, "PUFF.OUT");
    std::size_t i = 0;
    while (i < report.size() && report[i].find("SUMMARY OF PUFF MODEL RESULTS") == std::string::npos) ++i;
    std::size_t heading = i;
    while (heading < report.size() && report[heading].rfind("    TIME (MIN)", 0) != 0) ++heading;
    std::string text;
    for (std::size_t k = i > 0 ? i - 1 : 0; k < report.size() && k < heading + 14; ++k) text += report[k] + "\n";
    out.summary = text;
}

// ---- KTL ---------------------------------------------------------------

void readKtl(const KtlScenario& k, const RunFileLookup& files, const engine::KtlValues& v, bool whole, Results& out) {
    ordered_json offsite;
    offsite["concentration_ug_m3"] = num(v.maxConcentration);
    offsite["ppm"] = num(v.maxPpm);
    offsite["distance_m"] = num(v.maxDistance);
    offsite["wind_speed_m_s"] = num(v.maxWindSpeed);
    offsite["stability"] = v.maxStability;
    offsite["touchdown_distance_m"] = num(v.touchdownDistance);
    offsite["touchdown_concentration_ug_m3"] = num(v.touchdownConcentration);
    offsite["dense"] = v.dense;
    offsite["note"] = v.notDense;
    out.maxima = ordered_json::object();
    out.maxima["offsite"] = offsite;
    out.controlling = controllingOf("offsite", v.maxConcentration, v.maxDistance,
                                    static_cast<int>(std::lround(k.averagingTime * 60.0f)));

    // Receptors in increasing distance (the order given stays in their
    // "index", counted from 1).
    std::vector<std::size_t> order(v.receptors.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return v.receptors[a].distance < v.receptors[b].distance; });
    ordered_json receptors = ordered_json::array();
    out.table.header = {"distance_m", "concentration_ug_m3", "ppm", "stability", "wind_speed_m_s"};
    PlotSeries ps;
    ps.label = "receptors";
    for (std::size_t i : order) {
        const auto& r = v.receptors[i];
        receptors.push_back({{"index", i + 1},
                             {"distance_m", num(r.distance)},
                             {"concentration_ug_m3", num(r.concentration)},
                             {"stability", r.stability},
                             {"wind_speed_m_s", num(r.windSpeed)},
                             {"ppm", num(r.ppm)}});
        if (whole)
            out.table.rows.push_back(
                {cell(r.distance), cell(r.concentration), cell(r.ppm), r.stability, cell(r.windSpeed)});
        ps.points.push_back(point(r.distance, r.concentration));
    }
    ps.points = sortedUnique(ps.points);
    out.tables.push_back({"offsite", ps.points});
    out.details = ordered_json::object();
    out.details["receptors"] = receptors;
    if (!whole) return;
    out.curve.series.push_back(ps);
    out.curve.points = ps.points;
    out.curve.maximum = point(v.maxDistance, v.maxConcentration);
    ordered_json cases = ordered_json::array();
    for (const auto& c : v.cases)
        cases.push_back({{"wind_speed_m_s", num(c.windSpeed)},
                         {"stability", c.stability},
                         {"dense", c.dense == 1},
                         {"possible", c.dense != 2},
                         {"touchdown_distance_m", num(c.touchdownDistance)},
                         {"touchdown_concentration_ug_m3", num(c.touchdownConcentration)}});
    out.details["cases"] = cases;

    PlotMark m;
    m.at = point(v.maxDistance, v.maxConcentration);
    m.label = "offsite max";
    if (!onGrid(ps.points, m.at.distance)) m.note = "at the touchdown, not a receptor";
    if (v.maxConcentration > 0) out.curve.marks.push_back(m);
    if (v.touchdownDistance > 0) {
        PlotMark t;
        t.at = point(v.touchdownDistance, v.touchdownConcentration);
        t.label = "touchdown";
        t.ring = false;
        out.curve.marks.push_back(t);
    }

    if (k.outputOption == 2) {
        const auto report = readLines(files, k.outputFileName);
        std::size_t first = report.size(), last = 0;
        for (std::size_t i = 0; i < report.size(); ++i) {
            if (report[i].rfind("Maximum offsite concentration is ", 0) == 0) first = std::min(first, i);
            if (report[i].rfind("                and stability is  ", 0) == 0) last = i;
        }
        if (first >= report.size()) throw ResultError(k.outputFileName + ": the summary is missing");
        std::string text;
        for (std::size_t i = first >= 4 ? first - 4 : 0; i < report.size() && i <= last + 4; ++i)
            text += report[i] + "\n";
        out.summary = text;
    } else {
        out.summary = fmt::format("Maximum offsite concentration {} ug/m3 at {} m\n", shortest(v.maxConcentration),
                                  shortest(v.maxDistance));
    }
    if (!v.dense) out.summary += v.notDense + "\n";
}

}  // namespace

std::optional<double> reportNumber(std::string_view field) {
    std::string s = trim(field);
    if (!s.empty() && s[0] == '%') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    // A three-digit exponent is printed without its letter: 0.1234+100.
    const auto sign = s.find_last_of("+-");
    if (sign != std::string::npos && sign > 0 && s.find_first_of("Ee") == std::string::npos &&
        std::isdigit(static_cast<unsigned char>(s[sign - 1])))
        s = s.substr(0, sign) + std::string(1, 'E') + s.substr(sign);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

ModelValues computeValues(const Scenario& s) {
    const ModelInput in = modelInput(s);
    engine::Request request = engineRequest(in);
    request.valuesOnly = true;
    engine::Result run = engine::run(request);
    if (run.status == engine::Status::Failed) throw ResultError("the model's values cannot be computed in process");
    return {std::move(run.valtor), std::move(run.puff), std::move(run.ktl)};
}

RunFileLookup directoryLookup(const fs::path& dir) {
    std::map<std::string, std::string> cache;
    return [dir, cache](const std::string& name) mutable -> const std::string* {
        auto it = cache.find(name);
        if (it == cache.end()) {
            auto bytes = readFile(dir / name);
            if (!bytes) return nullptr;
            it = cache.emplace(name, std::move(*bytes)).first;
        }
        return &it->second;
    };
}

Results readResults(const Scenario& s, const fs::path& dir) {
    return readResults(s, directoryLookup(dir), computeValues(s));
}

Results readResults(const Scenario& s, const RunFileLookup& files, const ModelValues& values, ResultParts parts) {
    const bool whole = parts == ResultParts::Whole;
    Results out;
    out.curve.title = titleOf(s);
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        if (!values.valtor) throw ResultError("the run returned no VALTOR values");
        readValtor(*v, files, *values.valtor, whole, out);
    } else if (std::holds_alternative<PuffScenario>(s)) {
        if (!values.puff) throw ResultError("the run returned no PUFF values");
        readPuff(files, *values.puff, whole, out);
    } else {
        if (!values.ktl) throw ResultError("the run returned no KTL values");
        readKtl(std::get<KtlScenario>(s), files, *values.ktl, whole, out);
    }
    return out;
}

std::string curveCsv(const CurveTable& t) {
    std::string out;
    for (std::size_t i = 0; i < t.header.size(); ++i) out += (i ? "," : "") + csvField(t.header[i]);
    out += "\n";
    for (const auto& r : t.rows) {
        for (std::size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + csvField(r[i]);
        out += "\n";
    }
    return out;
}

}  // namespace plumehost
