// Readers of the report and plot files the models leave in a run
// directory. Report lines are fixed-column records; the columns below are
// those of the models' record layouts.
#include "plumehost/results.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "engine/engine.h"

namespace plumehost {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Strips blanks from both ends only; tabs and inner spaces stay. A field of blanks alone gives an
// empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// Splits a run file into lines without their LF or CRLF endings. A final newline adds no empty
// last line, but empty lines inside are kept: "a\r\n\nb\n" gives "a", "" and "b". A file the
// lookup does not have raises ResultError, while an empty file gives no lines.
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

std::string column(const std::string& line, std::size_t from, std::size_t width) {
    if (from >= line.size()) return {};
    return line.substr(from, width);
}

std::optional<double> numberAt(const std::string& line, std::size_t from, std::size_t width) {
    return reportNumber(column(line, from, width));
}

double need(std::optional<double> v, std::string_view what, std::string_view file) {
    if (!v) throw ResultError(fmt::format("{}: cannot read {}", file, what));
    return *v;
}

// Appends `n` points of a plot file to the curve, from line `from` on: a
// concentration line, then its distance line.
void readPoints(const std::vector<std::string>& graph, std::size_t from, std::size_t n, std::string_view file,
                Curve& curve) {
    for (std::size_t i = 0; i < n; ++i) {
        const double c = need(reportNumber(graph[from + 2 * i]), "a concentration", file);
        const double x = need(reportNumber(graph[from + 2 * i + 1]), "a distance", file);
        curve.points.push_back({x, c});
    }
}

// ---- VALTOR ------------------------------------------------------------

// A distance-table row, read through the model's own record description.
struct TableRow {
    std::string concText, distText;
    double distance, concentration, u10, us, zi, he, sy, sz;
    int stability;
    std::string downwash;
};

// Only a row whose concentration and distance read `conc` and `dist` (as
// printed) is read further: the tables hold hundreds of rows.
std::optional<TableRow> tableRow(const std::string& line, const std::string& conc, const std::string& dist) {
    const auto f = engine::valtor::distanceRowFields(line);
    if (!f) return std::nullopt;
    const auto& v = *f;
    if (trim(v[1]) != conc || trim(v[0]) != dist) return std::nullopt;
    auto d = reportNumber(v[0]), c = reportNumber(v[1]), u = reportNumber(v[3]), us = reportNumber(v[4]),
         zi = reportNumber(v[5]), he = reportNumber(v[6]), sy = reportNumber(v[7]), sz = reportNumber(v[8]);
    const std::string k = trim(v[2]);
    if (!d || !c || !u || !us || !zi || !he || !sy || !sz || k.size() != 1 || k[0] < '0' || k[0] > '6')
        return std::nullopt;
    return TableRow{trim(v[1]), trim(v[0]), *d, *c, *u, *us, *zi, *he, *sy, *sz, k[0] - '0', trim(v[9])};
}

void readValtor(const RunFileLookup& dir, Results& out) {
    const auto summary = readLines(dir, "VALTOR2.OUT");
    ordered_json maxima = ordered_json::object();
    std::string simpleConc, simpleDist;
    for (const auto& line : summary) {
        const std::string label = trim(column(line, 1, 19));
        auto conc = numberAt(line, 20, 10);
        auto dist = numberAt(line, 33, 7);
        if (label == "SIMPLE TERRAIN" || label == "COMPLEX TERRAIN") {
            ordered_json m;
            m["concentration_ug_m3"] = need(conc, label + " concentration", "VALTOR2.OUT");
            m["distance_m"] = need(dist, label + " distance", "VALTOR2.OUT");
            m["terrain_height_m"] = need(numberAt(line, 45, 5), label + " terrain height", "VALTOR2.OUT");
            if (label == "COMPLEX TERRAIN") {
                m["averaging"] = "24-hour";
                maxima["complex_terrain"] = m;
            } else {
                simpleConc = trim(column(line, 20, 10));
                simpleDist = trim(column(line, 33, 7));
                maxima["simple_terrain"] = m;
            }
        } else if (label.rfind("BUILDING CAVITY-", 0) == 0 && label.size() == 17) {
            ordered_json m;
            m["concentration_ug_m3"] = need(conc, label + " concentration", "VALTOR2.OUT");
            m["cavity_length_m"] = need(dist, label + " length", "VALTOR2.OUT");
            maxima[fmt::format("building_cavity_{}", label.back())] = m;
        } else if (label == "INV BREAKUP FUMI" || label == "SHORELINE FUMI") {
            ordered_json m;
            m["concentration_ug_m3"] = need(conc, label + " concentration", "VALTOR2.OUT");
            m["distance_m"] = need(dist, label + " distance", "VALTOR2.OUT");
            maxima[label == "SHORELINE FUMI" ? "shoreline_fumigation" : "inversion_breakup_fumigation"] = m;
        }
    }

    // The meteorology of the simple-terrain maximum: the first row of the
    // distance tables with the summary's concentration and distance.
    if (maxima.contains("simple_terrain")) {
        const auto detail = readLines(dir, "VALTOR3.OUT");
        bool inTable = false;
        for (const auto& line : detail) {
            if (line.find("*** VALTOR AUTOMATED DISTANCES ***") != std::string::npos ||
                line.find("*** VALTOR DISCRETE DISTANCES ***") != std::string::npos)
                inTable = true;
            else if (line.rfind(" DIST    =", 0) == 0 || line.rfind(" DWASH=", 0) == 0 ||
                     line.rfind("            DWASH=", 0) == 0)
                inTable = false;
            // Only a line that holds the concentration's text can be its row.
            if (!inTable || line.find(simpleConc) == std::string::npos) continue;
            auto row = tableRow(line, simpleConc, simpleDist);
            if (!row) continue;
            ordered_json& m = maxima["simple_terrain"];
            m["stability_class"] = row->stability;
            m["wind_speed_10m_m_s"] = row->u10;
            m["wind_speed_stack_m_s"] = row->us;
            m["mixing_height_m"] = row->zi;
            m["plume_height_m"] = row->he;
            m["sigma_y_m"] = row->sy;
            m["sigma_z_m"] = row->sz;
            m["downwash"] = row->downwash;
            break;
        }
    }
    out.maxima = maxima;
    std::string text;
    for (const auto& l : summary) text += l + "\n";
    out.summary = text;

    // GRAPH.FIL: title, count, first distance, CSIMP, XSIMP, the pairs, then
    // the closing CSIMP and CCMPLX. Without automated distances only the
    // two closing values are there.
    const auto graph = readLines(dir, "GRAPH.FIL");
    if (graph.size() > 2) {
        out.curve.title = graph[0];
        if (graph.size() < 7) throw ResultError("GRAPH.FIL is cut short");
        const int n = static_cast<int>(std::lround(need(reportNumber(graph[1]), "the point count", "GRAPH.FIL")));
        if (n < 0 || graph.size() != static_cast<std::size_t>(5 + 2 * n + 2))
            throw ResultError(fmt::format("GRAPH.FIL holds {} lines; {} points need {}", graph.size(), n, 5 + 2 * n + 2));
        const double cmax = need(reportNumber(graph[3]), "the maximum", "GRAPH.FIL");
        const double xmax = need(reportNumber(graph[4]), "the distance of the maximum", "GRAPH.FIL");
        readPoints(graph, 5, static_cast<std::size_t>(n), "GRAPH.FIL", out.curve);
        if (cmax > 0) out.curve.maximum = CurvePoint{xmax, cmax};
    }
}

// ---- PUFF --------------------------------------------------------------

// The distance table of the summary's second page: two blocks of six
// distances (km, on the heading line under the rule's heading), each with
// a value row (g/m**3, 1P,E9.3 in columns 10k..10k+8) per sampling time.
std::vector<DistanceSeries> puffDistanceTables(const std::vector<std::string>& report) {
    static const char* keys[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};
    std::vector<DistanceSeries> out(5);
    for (int k = 0; k < 5; ++k) out[static_cast<std::size_t>(k)].name = keys[k];
    std::size_t i = 0;
    while (i < report.size() && report[i].find("***      PUFF DISTANCES       ***") == std::string::npos) ++i;
    int blocks = 0;
    for (; i + 1 < report.size() && blocks < 2; ++i) {
        if (report[i + 1].rfind(" =====", 0) != 0) continue;
        std::istringstream heading(report[i]);
        std::vector<double> km;
        for (std::string w; heading >> w;) km.push_back(need(reportNumber(w), "a table distance", "PUFF.OUT"));
        if (km.size() != 6 || i + 2 + 10 > report.size()) throw ResultError("PUFF.OUT: the distance table is cut short");
        for (std::size_t k = 0; k < 5; ++k) {
            const std::string& row = report[i + 2 + 2 * k];
            for (std::size_t j = 0; j < 6; ++j) {
                const double c = need(numberAt(row, 10 * (j + 1) - 1, 9), "a table concentration", "PUFF.OUT");
                out[k].points.push_back({km[j] * 1000.0, c * 1.0e6});
            }
        }
        ++blocks;
        i += 11;
    }
    if (blocks != 2) throw ResultError("PUFF.OUT: the distance table is missing");
    return out;
}

void readPuff(const PuffScenario& p, const RunFileLookup& dir, Results& out) {
    const auto report = readLines(dir, "PUFF.OUT");
    std::size_t i = 0;
    while (i < report.size() && report[i].find("SUMMARY OF PUFF MODEL RESULTS") == std::string::npos) ++i;
    std::size_t heading = i;
    while (heading < report.size() && report[heading].rfind("    TIME (MIN)", 0) != 0) ++heading;
    if (heading + 7 >= report.size()) throw ResultError("PUFF.OUT: the summary table is missing");
    static const char* keys[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};
    static const int seconds[5] = {1, 60, 300, 900, 3600};
    ordered_json maxima = ordered_json::object();
    for (int k = 0; k < 5; ++k) {
        const std::string& row = report[heading + 3 + static_cast<std::size_t>(k)];
        ordered_json m;
        m["sampling_time_s"] = seconds[k];
        m["concentration_g_m3"] = need(numberAt(row, 24, 12), "a maximum concentration", "PUFF.OUT");
        m["distance_km"] = need(numberAt(row, 44, 8), "a distance", "PUFF.OUT");
        m["stability"] = trim(column(row, 67, 1));
        m["selected"] = !row.empty() && row[0] == '*';
        maxima[keys[k]] = m;
    }
    out.maxima = maxima;
    std::string text;
    for (std::size_t k = i > 0 ? i - 1 : 0; k < report.size() && k < heading + 14; ++k) text += report[k] + "\n";
    out.summary = text;

    const auto graph = readLines(dir, "GRAPH.FIL");
    const std::size_t titles = p.cases.size();
    if (graph.size() != titles + 30)
        throw ResultError(fmt::format("GRAPH.FIL holds {} lines; {} were expected", graph.size(), titles + 30));
    out.curve.title = graph[titles - 1];
    const double dmin = need(reportNumber(graph[titles + 1]), "the minimum distance", "GRAPH.FIL");
    out.curve.maximumLabel = fmt::format("max beyond {:.4g} m", dmin);
    const double cmax = need(reportNumber(graph[titles + 2]), "the maximum", "GRAPH.FIL");
    const double xmax = need(reportNumber(graph[titles + 3]), "its distance", "GRAPH.FIL");
    readPoints(graph, titles + 4, 13, "GRAPH.FIL", out.curve);
    out.curve.maximum = CurvePoint{xmax, cmax};
    if (p.concern) out.tables = puffDistanceTables(report);
}

// ---- KTL ---------------------------------------------------------------

std::optional<double> after(const std::string& line, std::string_view prefix) {
    if (line.rfind(prefix, 0) != 0) return std::nullopt;
    std::istringstream in(line.substr(prefix.size()));
    std::string tok;
    in >> tok;
    return reportNumber(tok);
}

void readKtl(const KtlScenario& k, const RunFileLookup& dir, Results& out) {
    const auto graph = readLines(dir, "graph.fil");
    const std::size_t n = k.receptorDistances.size();
    if (graph.size() != 5 + 2 * n)
        throw ResultError(fmt::format("graph.fil holds {} lines; {} were expected", graph.size(), 5 + 2 * n));
    out.curve.title = trim(graph[0]);
    const double cmax = need(reportNumber(graph[3]), "the maximum", "graph.fil");
    const double xmax = need(reportNumber(graph[4]), "its distance", "graph.fil");
    readPoints(graph, 5, n, "graph.fil", out.curve);
    out.curve.maximum = CurvePoint{xmax, cmax};

    ordered_json offsite;
    offsite["concentration_ug_m3"] = cmax;
    offsite["distance_m"] = xmax;
    ordered_json receptors = ordered_json::array();
    if (k.outputOption == 2) {
        const std::string file = k.outputFileName;
        const auto report = readLines(dir, file);
        std::size_t first = report.size(), last = 0;
        for (std::size_t i = 0; i < report.size(); ++i) {
            const std::string& l = report[i];
            if (auto v = after(l, "Maximum offsite concentration is ")) offsite["concentration_ug_m3"] = *v, first = std::min(first, i);
            else if (auto v2 = after(l, "                or equivalently  ")) offsite["ppm"] = *v2;
            else if (auto v3 = after(l, "                 occurring at    ")) offsite["distance_m"] = *v3;
            else if (auto v4 = after(l, "              when wind speed is ")) offsite["wind_speed_m_s"] = *v4;
            else if (l.rfind("                and stability is  ", 0) == 0) {
                offsite["stability"] = trim(l.substr(34));
                last = i;
            }
        }
        if (first >= report.size()) throw ResultError(file + ": the summary is missing");
        // The receptor table follows the first line of 54 hyphens.
        std::size_t t = last;
        while (t < report.size() && report[t] != std::string(54, '-')) ++t;
        if (t >= report.size()) throw ResultError(file + ": the receptor table is missing");
        for (std::size_t i = 0; i < n; ++i) {
            if (t + 1 + i >= report.size()) throw ResultError(file + ": the receptor table is cut short");
            const std::string& row = report[t + 1 + i];
            // Distance, concentration, class letter, wind speed, ppm; the
            // letter is blank when no case was dense, and a value too wide
            // for its field shifts the others, so the row is read by words.
            std::istringstream words(row);
            std::vector<std::string> w;
            for (std::string tok; words >> tok;) w.push_back(tok);
            if (w.size() == 4) w.insert(w.begin() + 2, "");
            if (w.size() != 5) throw ResultError(file + ": cannot read the receptor row '" + row + "'");
            ordered_json r;
            r["distance_m"] = need(reportNumber(w[0]), "a receptor distance", file);
            r["concentration_ug_m3"] = need(reportNumber(w[1]), "a receptor concentration", file);
            r["stability"] = w[2];
            r["wind_speed_m_s"] = need(reportNumber(w[3]), "a receptor wind speed", file);
            r["ppm"] = need(reportNumber(w[4]), "a receptor ppm", file);
            receptors.push_back(r);
        }
        std::string text;
        for (std::size_t i = first >= 4 ? first - 4 : 0; i < report.size() && i <= last + 4; ++i) text += report[i] + "\n";
        out.summary = text;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            ordered_json r;
            r["distance_m"] = out.curve.points[i].distance;
            r["concentration_ug_m3"] = out.curve.points[i].concentration;
            receptors.push_back(r);
        }
        out.summary = fmt::format("Maximum offsite concentration {} ug/m3 at {} m\n", cmax, xmax);
    }
    if (k.concern) {
        DistanceSeries worst{"offsite", {}};
        for (const auto& r : receptors) worst.points.push_back({r["distance_m"].get<double>(), r["concentration_ug_m3"].get<double>()});
        std::stable_sort(worst.points.begin(), worst.points.end(),
                         [](const CurvePoint& a, const CurvePoint& b) { return a.distance < b.distance; });
        out.tables.push_back(std::move(worst));
    }
    out.maxima = ordered_json::object();
    out.maxima["offsite"] = offsite;
    out.details = ordered_json::object();
    out.details["receptors"] = receptors;
}

}  // namespace

// Reads one printed number, allowing blanks around it and one leading percent sign. Empty fields,
// text such as "****", trailing characters and values too large for a double all give nullopt, so
// a caller never gets a partly read number.
std::optional<double> reportNumber(std::string_view field) {
    std::string s = trim(field);
    if (!s.empty() && s[0] == '%') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    // A three-digit exponent is printed without its letter: 0.1234+100.
    const auto sign = s.find_last_of("+-");
    // The sign must follow a digit and no E may be present. "0.1234+100" becomes "0.1234E+100",
    // while "-5" and "1.5E-03" pass unchanged.
    if (sign != std::string::npos && sign > 0 && s.find_first_of("Ee") == std::string::npos &&
        std::isdigit(static_cast<unsigned char>(s[sign - 1])))
        s = s.substr(0, sign) + std::string(1, 'E') + s.substr(sign);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

Results readResults(const Scenario& s, const fs::path& dir) {
    std::map<std::string, std::string> cache;
    return readResults(s, [&](const std::string& name) -> const std::string* {
        auto it = cache.find(name);
        if (it == cache.end()) {
            std::ifstream in(dir / name, std::ios::binary);
            if (!in) return nullptr;
            std::ostringstream text;
            text << in.rdbuf();
            it = cache.emplace(name, text.str()).first;
        }
        return &it->second;
    });
}

Results readResults(const Scenario& s, const RunFileLookup& dir) {
    Results out;
    if (std::holds_alternative<ValtorScenario>(s)) readValtor(dir, out);
    else if (const auto* p = std::get_if<PuffScenario>(&s)) readPuff(*p, dir, out);
    else readKtl(std::get<KtlScenario>(s), dir, out);
    return out;
}

std::string curveCsv(const Curve& c) {
    std::string out = "distance_m,concentration_ug_per_m3\n";
    for (const auto& p : c.points) out += fmt::format("{},{}\n", p.distance, p.concentration);
    return out;
}

}  // namespace plumehost
