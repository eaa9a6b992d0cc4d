// Report writers: one Report, drawn on cairo's PDF surface and written as
// an HTML page.
#include "host/report/report.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "host/core/files.h"
#include "host/core/input_files.h"
#include "host/core/text.h"
#include "platform/clock.h"

namespace plumehost {
namespace fs = std::filesystem;

std::string reportDate() {
    const platform::LocalTime t = platform::now();
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute);
}

// ---- the content ---------------------------------------------------------

namespace {

struct Rows {
    ReportTable t{{"field", "value", "unit", "meaning"}, {}, {false, true, false, false}};
    void add(std::string field, std::string value, std::string unit, std::string meaning) {
        t.rows.push_back({std::move(field), std::move(value), std::move(unit), std::move(meaning)});
    }
    void num(std::string field, float v, std::string unit, std::string meaning) {
        add(std::move(field), number(v), std::move(unit), std::move(meaning));
    }
};

std::string numbers(const std::vector<float>& v) {
    std::string out;
    for (float x : v) out += (out.empty() ? "" : ", ") + number(x);
    return out;
}

void locationRows(Rows& r, const std::optional<Location>& at) {
    if (!at) return;
    r.add("location.latitude", fmt::format("{}", at->latitude), "degrees", "WGS 84, north positive");
    r.add("location.longitude", fmt::format("{}", at->longitude), "degrees", "WGS 84, east positive");
}

void valtorRows(Rows& r, const ValtorScenario& v) {
    static const char* types[3] = {"point", "flare", "area"};
    r.add("source.type", types[static_cast<int>(v.source)], "", "kind of release");
    r.num("source.Q", v.Q, "g/s", "emission rate");
    switch (v.source) {
        case SourceType::Point:
            r.num("source.HS", v.HS, "m", "stack height");
            r.num("source.DS", v.DS, "m", "stack inside diameter");
            r.num("source.VS", v.VS, "m/s", "exit velocity");
            r.num("source.TS", v.TS, "K", "exit gas temperature");
            r.num("source.TA", v.TA, "K", "ambient air temperature");
            break;
        case SourceType::Flare:
            r.num("source.HSTK", v.HSTK, "m", "flare stack height");
            r.num("source.H", v.H, "cal/s", "heat release");
            r.add("", number(v.releaseHeight()), "m", "effective release height");
            break;
        case SourceType::Area:
            r.num("source.HS", v.HS, "m", "release height");
            r.num("source.S", v.S, "m", "side of the square area");
            break;
    }
    r.num("source.ZR", v.ZR, "m", "receptor height");
    r.add("source.IOPT", std::to_string(v.IOPT), "", v.IOPT == 1 ? "urban" : "rural");
    if (v.building) {
        r.num("building.HB", v.building->HB, "m", "building height");
        r.num("building.HL", v.building->HL, "m", "horizontal dimension");
        r.num("building.HW", v.building->HW, "m", "horizontal dimension");
    }
    if (v.complexTerrain) {
        std::string pairs;
        for (const auto& p : v.complexTerrain->pairs)
            pairs += (pairs.empty() ? "" : "; ") + number(p.HTER) + " at " + number(p.X);
        r.add("complex_terrain.terrain", pairs, "m at m", "terrain height above stack base at distance");
        r.add("complex_terrain.continue_simple", v.complexTerrain->continueSimple ? "true" : "false", "",
              "simple terrain after it");
    }
    if (v.simpleProcedures()) {
        r.add("simple_terrain", v.simpleTerrain ? "true" : "false", "", "simple elevated terrain");
        r.add("meteorology.IMET", std::to_string(v.IMET), "",
              v.IMET == 1   ? "all classes and wind speeds"
              : v.IMET == 2 ? "one class"
                            : "one class, one wind speed");
        if (v.IMET != 1) r.add("meteorology.IST", std::to_string(v.IST), "", "stability class");
        if (v.IMET == 3) r.num("meteorology.UINP", v.UINP, "m/s", "10-m wind speed");
        for (std::size_t i = 0; i < v.automated.size(); ++i) {
            const auto& p = v.automated[i];
            r.add(fmt::format("automated[{}]", i + 1), number(p.XMIN) + " to " + number(p.XMAX), "m",
                  v.simpleTerrain ? "distances, terrain " + number(p.HTER) + " m" : "automated distances");
        }
        for (std::size_t i = 0; i < v.discrete.size(); ++i)
            r.add(fmt::format("discrete[{}]", i + 1), numbers(v.discrete[i].distances), "m",
                  v.simpleTerrain ? "distances, terrain " + number(v.discrete[i].HTER) + " m" : "discrete distances");
        if (v.fumigation)
            r.add("fumigation", v.fumigation->XS ? "shoreline at " + number(*v.fumigation->XS) : "inversion break-up",
                  v.fumigation->XS ? "m" : "", "fumigation procedures");
    }
    locationRows(r, v.location);
}

void puffRows(Rows& r, const PuffScenario& p) {
    static const char* isel[5] = {"instantaneous", "1 min", "5 min", "15 min", "60 min"};
    static const char* kcat[3] = {"unstable", "neutral", "stable"};
    for (std::size_t i = 0; i < p.cases.size(); ++i) {
        const auto& c = p.cases[i];
        const std::string n = fmt::format("case[{}]", i + 1);
        if (c.source) {
            r.num(n + ".source.QMASS", c.source->QMASS, "g", "mass released");
            r.num(n + ".source.HREL", c.source->HREL, "m", "release height");
            r.num(n + ".source.SR0", c.source->SR0, "m", "initial horizontal spread");
            r.num(n + ".source.SZ0", c.source->SZ0, "m", "initial vertical spread");
        }
        // Read and kept by the model, used by none of its results: marked.
        const std::string inert = " (changes no result *)";
        if (c.meteorology) {
            r.num(n + ".meteorology.UWIND", c.meteorology->UWIND, "m/s", "wind speed" + inert);
            r.num(n + ".meteorology.ZMIX", c.meteorology->ZMIX, "m", "mixing height" + inert);
            r.num(n + ".meteorology.TSAMP", c.meteorology->TSAMP, "s", "sampling time" + inert);
            r.add(n + ".meteorology.KCAT", std::to_string(c.meteorology->KCAT), "",
                  kcat[c.meteorology->KCAT - 1] + inert);
        }
        if (c.receptors) r.add(n + ".receptors", std::to_string(c.receptors->size()), "", "receptors" + inert);
        if (c.CCRIT) r.num(n + ".CCRIT", *c.CCRIT, "g/m3", "critical concentration" + inert);
        r.add(n + ".ISEL", std::to_string(c.ISEL), "", std::string("plotted: ") + isel[c.ISEL - 1]);
        if (c.DMIN) r.num(n + ".DMIN", *c.DMIN, "km", "maximum searched beyond");
    }
    locationRows(r, p.location);
}

void ktlRows(Rows& r, const KtlScenario& k) {
    r.num("emissionRate", k.emissionRate, "kg/s", "pollutant emission rate");
    r.num("exitVelocity", k.exitVelocity, "m/s", "exit velocity");
    r.num("stackDiameter", k.stackDiameter, "m", "inner diameter");
    r.num("exitTemperature", k.exitTemperature, "K", "exhaust temperature");
    r.num("stackHeight", k.stackHeight, "m", "release height");
    r.num("pollutantVolPercent", k.pollutantVolPercent, "vol %", "pollutant in the exhaust");
    r.num("exhaustMolWeight", k.exhaustMolWeight, "g/mol", "exhaust molecular weight");
    r.num("exhaustMassFlow", k.exhaustMassFlow, "kg/s", "exhaust mass flow");
    r.num("pollutantMolWeight", k.pollutantMolWeight, "g/mol", "pollutant molecular weight");
    r.num("releaseDuration", k.releaseDuration, "min", "release duration");
    r.num("averagingTime", k.averagingTime, "min", "averaging time");
    r.add("windSpeeds", numbers(k.windSpeeds), "m/s", "10-m wind speeds");
    r.add("receptorDistances", numbers(k.receptorDistances), "m", "receptors");
    r.add("ambientTemps", numbers(k.ambientTemps), "K", "classes A to F");
    r.add("ruralFlag", std::to_string(k.ruralFlag), "", k.ruralFlag ? "rural" : "urban");
    locationRows(r, k.location);
}

std::string yesNo(const std::optional<bool>& b) { return b ? (*b ? "PASS" : "FAIL") : "-"; }

}  // namespace

ReportTable inputTable(const Scenario& s) {
    Rows r;
    if (const auto* v = std::get_if<ValtorScenario>(&s)) valtorRows(r, *v);
    else if (const auto* p = std::get_if<PuffScenario>(&s)) puffRows(r, *p);
    else ktlRows(r, std::get<KtlScenario>(s));
    return r.t;
}

namespace {

// The conditions behind a maximum, from its object in result.json: the
// quantities the model reports with it, named for a reader.
void conditionRows(ReportTable& t, const std::string& what, const nlohmann::ordered_json& m) {
    static const char* const kClass = "ABCDEF";
    static const std::vector<std::array<const char*, 3>> kRows = {
        {"stability_class", "stability class", ""},
        {"stability", "stability class", ""},
        {"wind_speed_10m_m_s", "wind speed at 10 m", "m/s"},
        {"wind_speed_stack_m_s", "wind speed at stack height", "m/s"},
        {"wind_speed_m_s", "wind speed", "m/s"},
        {"mixing_height_m", "mixing height", "m"},
        {"plume_height_m", "plume centreline height", "m"},
        {"sigma_y_m", "lateral dispersion sigma y", "m"},
        {"sigma_z_m", "vertical dispersion sigma z", "m"},
        {"terrain_height_m", "terrain height above stack base", "m"},
        {"cavity_length_m", "cavity length", "m"},
        {"touchdown_distance_m", "touchdown distance", "m"},
        {"downwash", "building downwash", ""},
    };
    for (const auto& [key, name, unit] : kRows) {
        if (!m.contains(key)) continue;
        const auto& v = m[key];
        std::string value;
        if (std::string_view(key) == "stability_class" && v.is_number_integer()) {
            const int k = v.get<int>();
            value = k >= 1 && k <= 6 ? fmt::format("{} ({})", kClass[k - 1], k) : "none";
        } else if (std::string_view(key) == "downwash" && v.is_string()) {
            const std::string d = v.get<std::string>();
            value = d == "NO"   ? "NO: no building downwash"
                    : d == "HS" ? "HS: Huber-Snyder downwash"
                    : d == "SS" ? "SS: Schulman-Scire downwash"
                    : d == "NA" ? "NA: not applicable, within 3 building dimensions"
                                : "none computed";
        } else if (v.is_number()) {
            value = shortNumber(v.get<double>());
        } else if (v.is_string()) {
            value = v.get<std::string>();
        } else {
            continue;
        }
        t.rows.push_back({what, name, value, unit});
    }
}

// The lines of a model report from its first line holding `from` to the
// first empty line after a line holding `until`, or nothing.
std::string reportBlock(const RunReport& run, const std::string& file, const std::string& from,
                        const std::string& until) {
    for (const auto& [name, bytes] : run.files) {
        if (name != file) continue;
        std::istringstream in(bytes);
        std::string out, line;
        bool inside = false, ending = false;
        while (std::getline(in, line)) {
            if (!inside && line.find(from) != std::string::npos) inside = true;
            if (!inside) continue;
            const bool blank = line.find_first_not_of(" \r") == std::string::npos;
            if (ending && blank) break;
            out += line + "\n";
            if (line.find(until) != std::string::npos) ending = true;
        }
        return out;
    }
    return {};
}

// What gives the controlling maximum: its procedure, value, distance and
// averaging time, the meteorology and regime the model reports with it
// (and, when another procedure controls, with the simple-terrain
// maximum), and the outcome of the cavity calculation.
ReportSection controllingSection(const Scenario& s, const RunReport& run) {
    ReportSection sec;
    sec.heading = "Controlling conditions";
    const auto& c = run.result.value("controlling", nlohmann::ordered_json());
    if (!c.is_object()) {
        sec.text = "No procedure gave a concentration.";
        return sec;
    }
    ReportTable t{{"maximum", "quantity", "value", "unit"}, {}, {false, false, false, false}};
    const std::string proc = c.value("procedure", "");
    const auto& maxima = run.result.value("maxima", nlohmann::ordered_json::object());
    const std::string selected = c.value("selected_sampling_time", "");
    auto headline = [&](const std::string& what, const nlohmann::ordered_json& m, std::optional<int> seconds) {
        t.rows.push_back({what, "concentration", shortNumber(m.value("concentration_ug_m3", 0.0)), "ug/m3"});
        if (m.contains("distance_m")) t.rows.push_back({what, "distance", shortNumber(m["distance_m"]), "m"});
        if (seconds) t.rows.push_back({what, "averaging time", std::to_string(*seconds), "s"});
    };
    if (!selected.empty() && selected != proc && maxima.contains(selected)) {
        static const std::map<std::string, int> kSeconds = {
            {"instantaneous", 0}, {"1_min", 60}, {"5_min", 300}, {"15_min", 900}, {"60_min", 3600}};
        headline(selected + " (selected)", maxima[selected], kSeconds.count(selected) ? kSeconds.at(selected) : 0);
    }
    const std::string name = proc == "60_min" ? "60_min (for 1-hour limits)" : proc;
    headline(name, c, c.value("averaging_time_s", 3600));
    if (maxima.contains(proc)) conditionRows(t, name, maxima[proc]);
    if (proc != "simple_terrain" && maxima.contains("simple_terrain")) {
        headline("simple_terrain", maxima["simple_terrain"], std::nullopt);
        conditionRows(t, "simple_terrain", maxima["simple_terrain"]);
    }
    sec.table = t;
    if (std::holds_alternative<ValtorScenario>(s)) {
        sec.preformatted = reportBlock(run, "VALTOR.OUT", "*** CAVITY CALCULATION", "CAVITY CONC");
        if (!sec.preformatted.empty())
            sec.text =
                "The maximum that controls and the conditions the model reports with it; below the table, "
                "the model's cavity calculation as VALTOR.OUT gives it.";
    }
    return sec;
}

}  // namespace

Report runReport(const Scenario& s, const RunReport& run) {
    Report rep;
    const std::string model(modelName(s));
    rep.title = titleOf(s);
    rep.subtitle = fmt::format("{} screening estimate", model == "valtor" ? "VALTOR"
                                                        : model == "puff" ? "PUFF"
                                                                          : "KTL");
    rep.facts = {{"Model", model},
                 {"Program version", run.result.value("version", "")},
                 {"Input digest", run.result.value("input_digest", "")},
                 {"Date", reportDate()}};
    const auto& info = reportInfoOf(s);
    if (info) {
        std::vector<std::pair<std::string, std::string>> named;
        if (!info->facility.empty()) named.push_back({"Facility", info->facility});
        if (!info->pollutant.empty()) named.push_back({"Pollutant", info->pollutant});
        if (!info->author.empty()) named.push_back({"Author", info->author});
        rep.facts.insert(rep.facts.begin(), named.begin(), named.end());
        if (!info->notes.empty()) rep.sections.push_back({"Notes", info->notes, std::nullopt, ""});
    }
    const ReportTable inputs = inputTable(s);
    bool inert = false;
    for (const auto& row : inputs.rows) inert = inert || row.back().find("changes no result *") != std::string::npos;
    rep.sections.push_back({"Inputs",
                            inert ? "* Read and kept by the model but used by none of its results: PUFF's summary "
                                    "computes with its own fixed wind speeds, mixing height, sampling times and "
                                    "stability categories, over its own table of distances."
                                  : "",
                            inputs, ""});
    rep.sections.push_back(controllingSection(s, run));
    if (const auto& w = run.result.value("warnings", nlohmann::ordered_json::array()); !w.empty()) {
        // One paragraph, each warning as check prints it: long messages
        // wrap instead of shrinking a table.
        std::string text;
        for (const auto& e : w)
            text += (text.empty() ? "" : " ") +
                    fmt::format("{} = {}: {}.", e.value("field", ""), e.value("value", ""), e.value("message", ""));
        rep.sections.push_back({"Warnings", text, std::nullopt, ""});
    }
    rep.sections.push_back({"Model summary", "", std::nullopt, run.results.summary});

    const Assessment& a = run.assessment;
    if (a.permit) {
        const PermitResult& p = *a.permit;
        ReportTable t;
        t.columns = {"period", "ratio", "estimate (ug/m3)", "controlling procedure"};
        t.numeric = {false, true, true, false};
        if (p.limits) {
            for (const char* c : {"limit (ug/m3)", "result", "estimate/limit", "allowable Q (g/s)"})
                t.columns.push_back(c);
            for (bool n : {true, false, true, true}) t.numeric.push_back(n);
        }
        for (const auto& pr : p.periods) {
            std::vector<std::string> row = {std::string(periodKey(pr.period)), shortNumber(pr.ratio),
                                            pr.estimate ? shortNumber(*pr.estimate) : "-",
                                            pr.estimate ? pr.procedure : "none"};
            if (p.limits) {
                row.push_back(pr.limit ? shortNumber(*pr.limit) : "-");
                row.push_back(pr.limit ? yesNo(pr.pass) : "-");
                row.push_back(pr.ratioToLimit ? fmt::format("{:.3f}", *pr.ratioToLimit) : "-");
                row.push_back(pr.allowableQ ? shortNumber(*pr.allowableQ) : (pr.limit && pr.estimate ? "any" : "-"));
            }
            t.rows.push_back(row);
        }
        std::string text =
            "Estimates for longer periods are the one-hour maxima times the persistence ratios; the "
            "complex-terrain result is a 24-hour value and counts for the 24-hour period only.";
        if (p.limits)
            text += fmt::format(
                " Limits in {} (ppm at 25 C and 1 atm); emission rate {} g/s. The allowable rate is the "
                "rate at which the estimate equals the limit (every procedure is proportional to Q).",
                p.limits->unit, shortNumber(p.Q));
        rep.sections.push_back({p.limits ? "Averaging periods and limits" : "Averaging periods", text, t, ""});
    }
    if (a.concern) {
        ReportTable t;
        t.columns = {"level", "level (ug/m3)", "series", "farthest distance exceeded"};
        t.numeric = {true, true, false, false};
        for (std::size_t l = 0; l < a.concern->ugm3.size(); ++l)
            for (const auto& d : a.concernDistances)
                if (d.level == a.concern->ugm3[l])
                    t.rows.push_back({shortNumber(a.concern->given[l]) + " " + a.concern->unit, shortNumber(d.level),
                                      d.series, describeReach(d)});
        rep.sections.push_back({"Levels of concern",
                                "From the model's own table of concentration against distance, interpolated log-log "
                                "between the bracketing distances.",
                                t, ""});
    }
    if (a.location) {
        ReportTable t;
        t.columns = {"zone", "procedure", "concentration or level (ug/m3)", "radius (m)"};
        t.numeric = {false, false, true, true};
        for (const auto& z : a.zones)
            t.rows.push_back({z.kind == "maximum" ? "maximum" : "level of concern", z.procedure, shortNumber(z.value),
                              (z.beyond ? "beyond " : "") + shortNumber(z.radius)});
        rep.sections.push_back(
            {"Zones",
             fmt::format("Circles around the source at {}, {} (WGS 84) in zones.geojson and zones.kml; "
                         "the estimates hold in any wind direction.",
                         a.location->latitude, a.location->longitude),
             t, ""});
    }
    if (!run.results.curve.points.empty()) rep.plots.push_back({run.results.curve, titleOf(s), plotMarks(s, a)});
    return rep;
}

void addSolveSection(Report& report, const HeightSolution& s, const std::string& period, bool flare) {
    ReportTable t;
    t.columns = {"from (m)", "to (m)", "change"};
    t.numeric = {true, true, false};
    for (const auto& c : s.crossings)
        t.rows.push_back({fmt::format("{:.1f}", std::min(c.failing, c.passing)),
                          fmt::format("{:.1f}", std::max(c.failing, c.passing)),
                          c.upward ? "exceeds below, complies above" : "complies below, exceeds above"});
    std::string text = fmt::format(
        "The {} estimate at each {} against the limit of {} ug/m3, over a grid from {:.1f} to "
        "{:.1f} m every {:.1f} m, each change refined by bisection to 0.1 m ({} model runs). ",
        period, flare ? "flare stack height HSTK" : "stack height HS", shortNumber(s.limit), s.from, s.to, s.step,
        s.evaluations);
    text += s.answer
                ? fmt::format("Answer: HS = {:.1f} m, the lowest height from which every evaluated height complies.",
                              *s.answer)
                : fmt::format("No height from {:.1f} to {:.1f} m complies.", s.from, s.to);
    report.sections.push_back({"Stack height", text, t, ""});
    ReportPlot p;
    p.title = fmt::format("{} estimate against stack height", period);
    for (const auto& pt : s.points)
        if (pt.value.estimate) p.curve.points.push_back({pt.height, *pt.value.estimate});
    p.marks.logX = false;
    p.marks.logY = true;
    p.marks.xLabel = flare ? "Flare stack height HSTK (m)" : "Stack height HS (m)";
    p.marks.levels.push_back(
        {s.limit, fmt::format("{} limit {} \xC2\xB5g/m\xC2\xB3", period, shortNumber(s.limit)), {}});
    if (s.answer) p.marks.verticals.push_back({*s.answer, fmt::format("HS = {:.1f} m", *s.answer), {}});
    if (!p.curve.points.empty()) report.plots.push_back(p);
}

// ---- PDF -----------------------------------------------------------------

namespace {

constexpr double kPageW = 595.28, kPageH = 841.89, kMargin = 50;

class PdfPage {
public:
    explicit PdfPage(cairo_t* cr) : cr_(cr) {}

    void font(double size, bool bold = false, bool mono = false) {
        cairo_select_font_face(cr_, mono ? "DejaVu Sans Mono" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
        size_ = size;
    }
    double width(const std::string& s) {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, s.c_str(), &e);
        return e.x_advance;
    }
    void need(double h) {
        if (y_ + h > kPageH - kMargin) newPage();
    }
    void newPage() {
        cairo_show_page(cr_);
        y_ = kMargin;
    }
    void text(const std::string& s, double x) {
        cairo_move_to(cr_, x, y_ + size_);
        cairo_show_text(cr_, s.c_str());
    }
    // A paragraph wrapped to the text width.
    void paragraph(const std::string& s, double size) {
        font(size);
        std::string line, word;
        auto flush = [&] {
            need(size * 1.4);
            text(line, kMargin);
            y_ += size * 1.4;
            line.clear();
        };
        std::istringstream words(s);
        while (words >> word) {
            const std::string next = line.empty() ? word : line + " " + word;
            if (!line.empty() && width(next) > kPageW - 2 * kMargin) {
                flush();
                line = word;
            } else {
                line = next;
            }
        }
        if (!line.empty()) flush();
        y_ += size * 0.4;
    }
    // A heading with at least `following` points of what comes after it
    // on the same page.
    void heading(const std::string& s, double following = 30) {
        need(28 + following);
        y_ += 8;
        font(13, true);
        text(s, kMargin);
        y_ += 20;
    }
    void table(const ReportTable& t) {
        const double avail = kPageW - 2 * kMargin;
        double size = 8.5;
        std::vector<double> w;
        for (;;) {
            font(size);
            w.assign(t.columns.size(), 0);
            for (std::size_t c = 0; c < t.columns.size(); ++c) {
                font(size, true);
                w[c] = width(t.columns[c]);
                font(size);
                for (const auto& r : t.rows) w[c] = std::max(w[c], width(c < r.size() ? r[c] : ""));
                w[c] += 8;
            }
            double total = 0;
            for (double x : w) total += x;
            if (total <= avail || size <= 5.5) break;
            size -= 0.5;
        }
        const double row = size * 1.6;
        std::function<void(const std::vector<std::string>&, bool)> line = [&](const std::vector<std::string>& cells,
                                                                              bool bold) {
            // A table that goes on over a page break repeats its header.
            if (y_ + row > kPageH - kMargin) {
                newPage();
                if (!bold) line(t.columns, true);
            }
            font(size, bold);
            double x = kMargin;
            for (std::size_t c = 0; c < w.size(); ++c) {
                const std::string cell = c < cells.size() ? cells[c] : "";
                const bool right = c < t.numeric.size() && t.numeric[c];
                text(cell, right ? x + w[c] - 8 - width(cell) : x);
                x += w[c];
            }
            y_ += row;
            cairo_set_line_width(cr_, bold ? 0.8 : 0.3);
            cairo_set_source_rgb(cr_, 0.6, 0.6, 0.6);
            cairo_move_to(cr_, kMargin, y_ - size * 0.35);
            cairo_line_to(cr_, x, y_ - size * 0.35);
            cairo_stroke(cr_);
            cairo_set_source_rgb(cr_, 0, 0, 0);
        };
        line(t.columns, true);
        for (const auto& r : t.rows) line(r, false);
        y_ += 6;
    }
    void preformatted(const std::string& s) {
        std::vector<std::string> lines;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) {
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
            lines.push_back(l);
        }
        while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        double size = 7.5;
        font(size, false, true);
        std::size_t longest = 0;
        for (const auto& l : lines) longest = std::max(longest, l.size());
        if (longest > 0) size = std::min(size, (kPageW - 2 * kMargin) / (0.61 * static_cast<double>(longest)));
        font(size, false, true);
        // A short block is kept on one page.
        if (lines.size() <= 30) need(size * 1.25 * static_cast<double>(lines.size()));
        for (const auto& l : lines) {
            need(size * 1.25);
            text(l, kMargin);
            y_ += size * 1.25;
        }
        y_ += 6;
    }
    void plot(const ReportPlot& p) {
        const double w = kPageW - 2 * kMargin, scale = w / kPlotWidth, h = kPlotHeight * scale;
        need(h + 10);
        cairo_save(cr_);
        cairo_translate(cr_, kMargin, y_);
        cairo_scale(cr_, scale, scale);
        // The plot paints its own background: only within its frame.
        cairo_rectangle(cr_, 0, 0, kPlotWidth, kPlotHeight);
        cairo_clip(cr_);
        drawPlot(cr_, p.curve, p.title, p.marks);
        cairo_restore(cr_);
        y_ += h + 10;
    }
    double& y() { return y_; }

private:
    cairo_t* cr_;
    double y_ = kMargin;
    double size_ = 10;
};

}  // namespace

void writeReportPdf(const Report& report, const fs::path& pdf) {
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), kPageW, kPageH);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw std::runtime_error("cannot write " + pdf.string());
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, report.title.c_str());
    cairo_t* cr = cairo_create(surface);
    {
        PdfPage page(cr);
        // A long title is set smaller, so that it stays on the page.
        page.font(16, true);
        const double wide = page.width(report.title);
        if (wide > kPageW - 2 * kMargin) page.font(std::max(9.0, 16 * (kPageW - 2 * kMargin) / wide), true);
        page.text(report.title, kMargin);
        page.y() += 24;
        page.paragraph(report.subtitle, 11);
        for (const auto& [k, v] : report.facts) {
            page.font(9, true);
            page.text(k + ":", kMargin);
            page.font(9);
            page.text(v, kMargin + 100);
            page.y() += 13;
        }
        page.y() += 4;
        for (const auto& s : report.sections) {
            // The heading stays with the start of its section: a few lines
            // of its paragraph, or the header and first rows of its table.
            double following = !s.text.empty() ? 40 : s.table ? 60 : 40;
            if (s.text.empty() && !s.table && !s.preformatted.empty()) {
                // A short preformatted block is kept whole: with its heading.
                const auto lines = static_cast<double>(std::count(s.preformatted.begin(), s.preformatted.end(), '\n'));
                if (lines <= 30) following = lines * 7.5 * 1.25 + 6;
            }
            page.heading(s.heading, following);
            if (!s.text.empty()) page.paragraph(s.text, 9);
            if (s.table) page.table(*s.table);
            if (!s.preformatted.empty()) page.preformatted(s.preformatted);
        }
        if (!report.plots.empty())
            page.heading(report.plots.size() > 1 ? "Plots" : "Plot",
                         kPlotHeight * (kPageW - 2 * kMargin) / kPlotWidth + 10);
        for (const auto& p : report.plots) page.plot(p);
    }
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t finished = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + pdf.string() + ": " +
                                 cairo_status_to_string(status != CAIRO_STATUS_SUCCESS ? status : finished));
}

// ---- HTML ----------------------------------------------------------------

namespace {

std::string base64(std::string_view in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += abc[(v >> 18) & 63], out += abc[(v >> 12) & 63], out += abc[(v >> 6) & 63], out += abc[v & 63];
    }
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += abc[(v >> 18) & 63], out += abc[(v >> 12) & 63], out += "==";
    } else if (i + 2 == in.size()) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += abc[(v >> 18) & 63], out += abc[(v >> 12) & 63], out += abc[(v >> 6) & 63], out += '=';
    }
    return out;
}

}  // namespace

std::string reportHtml(const Report& report) {
    std::string h =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
    h += "<title>" + xmlEscaped(report.title) + "</title>\n";
    h += "<style>\n"
         "body { font-family: 'DejaVu Sans', sans-serif; max-width: 60em; margin: 2em auto; color: #111; }\n"
         "table { border-collapse: collapse; margin: 0.5em 0 1em; font-size: 0.9em; }\n"
         "th, td { border-bottom: 1px solid #bbb; padding: 0.2em 0.8em; text-align: left; }\n"
         "td.n { text-align: right; font-variant-numeric: tabular-nums; }\n"
         "pre { font-size: 0.8em; background: #f6f6f6; padding: 0.6em; overflow-x: auto; }\n"
         "td.pass { color: #16632a; font-weight: bold; } td.fail { color: #b00; font-weight: bold; }\n"
         "img { max-width: 100%; }\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>" + xmlEscaped(report.title) + "</h1>\n<p>" + xmlEscaped(report.subtitle) +
         "</p>\n<table class=\"facts\">\n";
    for (const auto& [k, v] : report.facts)
        h += "<tr><th>" + xmlEscaped(k) + "</th><td>" + xmlEscaped(v) + "</td></tr>\n";
    h += "</table>\n";
    for (const auto& s : report.sections) {
        h += "<h2>" + xmlEscaped(s.heading) + "</h2>\n";
        if (!s.text.empty()) h += "<p>" + xmlEscaped(s.text) + "</p>\n";
        if (s.table) {
            h += "<table>\n<tr>";
            for (const auto& c : s.table->columns) h += "<th>" + xmlEscaped(c) + "</th>";
            h += "</tr>\n";
            for (const auto& r : s.table->rows) {
                h += "<tr>";
                for (std::size_t c = 0; c < r.size(); ++c) {
                    std::string cls;
                    if (c < s.table->numeric.size() && s.table->numeric[c]) cls = "n";
                    if (r[c] == "PASS") cls = "pass";
                    if (r[c] == "FAIL") cls = "fail";
                    h += (cls.empty() ? "<td>" : "<td class=\"" + cls + "\">") + xmlEscaped(r[c]) + "</td>";
                }
                h += "</tr>\n";
            }
            h += "</table>\n";
        }
        if (!s.preformatted.empty()) h += "<pre>" + xmlEscaped(s.preformatted) + "</pre>\n";
    }
    for (const auto& p : report.plots) {
        const std::string png = plotPng(p.curve, p.title, p.marks);
        if (png.empty()) continue;
        h += "<p><img alt=\"" + xmlEscaped(p.title) + "\" src=\"data:image/png;base64," + base64(png) + "\"/></p>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

void writeReports(const Report& report, const fs::path& dir) {
    // The PDF goes to a temporary name first and replaces report.pdf whole.
    const fs::path tmp = dir / ".report.pdf.tmp";
    writeReportPdf(report, tmp);
    std::error_code ec;
    fs::rename(tmp, dir / "report.pdf", ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + (dir / "report.pdf").string());
    }
    writeFile(dir / "report.html", reportHtml(report));
}

}  // namespace plumehost
