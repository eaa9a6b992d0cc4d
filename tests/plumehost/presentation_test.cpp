// What a practitioner hands on: the human names of the fields, the plots'
// layout, the report's blocks, the messages, the zones and the templates.
#include <cairo.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/analysis/run.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/output/field_names.h"
#include "host/output/plot.h"
#include "host/report/report.h"
#include "host_run.h"

namespace {

using plumehost::fieldName;
using testsupport::readBytes;
namespace fs = std::filesystem;

// ---- field names ------------------------------------------------------------

TEST(FieldNames, EveryKeyIsOnceAndIndicesAreDropped) {
    std::set<std::string_view> seen;
    for (const auto& f : plumehost::kFieldNames) {
        EXPECT_TRUE(seen.insert(f.key).second) << "twice: " << f.key;
        EXPECT_FALSE(f.name.empty()) << f.key;
    }
    struct Case {
        const char* path;
        const char* key;
        const char* name;
        const char* unit;
        bool inert;
    };
    for (const Case& c : {Case{"source.Q", "source.Q", "emission rate", "g/s", false},
                          Case{"case[2].source.QMASS", "case.source.QMASS", "mass released", "g", false},
                          Case{"automated[1].XMAX", "automated.XMAX", "last automated distance", "m", false},
                          Case{"case[1].meteorology.UWIND", "case.meteorology.UWIND", "wind speed", "m/s", true},
                          Case{"case[3].receptors", "case.receptors", "receptors", "km, m, m", true},
                          Case{"case[1].CCRIT", "case.CCRIT", "critical concentration", "g/m3", true}}) {
        const auto f = fieldName(c.path);
        ASSERT_TRUE(f) << c.path;
        EXPECT_EQ(f->key, c.key);
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->unit, c.unit);
        EXPECT_EQ(f->inert, c.inert) << c.path;
    }
    EXPECT_FALSE(fieldName("no.such"));
    EXPECT_FALSE(fieldName("source.Hs")) << "names are matched as written";
}

// ---- plots: the SVG read back, text measured with cairo's ink extents -------

struct Box {
    double x0, y0, x1, y1;
};
struct Pt {
    double x, y;
};

bool overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// A segment through the inside of a box (sampled every 0.25 px: exact
// enough for boxes of text).
bool through(Pt a, Pt b, const Box& r) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const int n = std::max(1, static_cast<int>(len * 4));
    for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n, x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        if (x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1) return true;
    }
    return false;
}

double num(const std::string& e, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(e, m, std::regex(" " + name + "=\"([-0-9.e]+)\""))) return NAN;
    return std::stod(m[1]);
}

std::string unescaped(std::string s) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    return s;
}

struct Layout {
    std::vector<std::pair<std::string, Box>> texts;
    std::vector<std::pair<Pt, Pt>> lines;  // curves, levels, answers, leaders
    std::vector<Box> markers;
    std::vector<Box> bands;
    Box area{};
};

Layout layoutOf(const std::string& svg) {
    Layout out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const std::regex text("<text ([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
        const std::string attrs = " " + (*it)[1].str(), s = unescaped((*it)[2]);
        const double x = num(attrs, "x"), y = num(attrs, "y");
        cairo_set_font_size(cr, num(attrs, "font-size"));
        cairo_text_extents_t e;
        cairo_text_extents(cr, s.c_str(), &e);
        Box b{x + e.x_bearing, y + e.y_bearing, x + e.x_bearing + e.width, y + e.y_bearing + e.height};
        if (attrs.find("rotate(-90") != std::string::npos)
            b = {x + e.y_bearing, y - e.x_bearing - e.width, x + e.y_bearing + e.height, y - e.x_bearing};
        out.texts.push_back({s, b});
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    auto elements = [&](const std::string& start) {
        std::vector<std::string> v;
        for (std::size_t at = 0; (at = svg.find(start, at)) != std::string::npos; at += start.size())
            v.push_back(" " + svg.substr(at, svg.find("/>", at) - at));
        return v;
    };
    auto points = [](const std::string& e) {
        const auto a = e.find("points=\"") + 8;
        std::istringstream in(e.substr(a, e.find('"', a) - a));
        std::vector<Pt> pts;
        for (std::string p; in >> p;)
            pts.push_back({std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1))});
        return pts;
    };
    for (const char* cls : {"series", "leader"})
        for (const auto& e : elements(std::string("<polyline class=\"") + cls + "\"")) {
            const auto p = points(e);
            for (std::size_t i = 0; i + 1 < p.size(); ++i) out.lines.push_back({p[i], p[i + 1]});
        }
    for (const char* cls : {"level", "answer"})
        for (const auto& e : elements(std::string("<line class=\"") + cls + "\""))
            out.lines.push_back({{num(e, "x1"), num(e, "y1")}, {num(e, "x2"), num(e, "y2")}});
    for (const char* cls : {"point", "maximum"})
        for (const auto& e : elements(std::string("<circle class=\"") + cls + "\"")) {
            const double r = num(e, "r");
            out.markers.push_back({num(e, "cx") - r, num(e, "cy") - r, num(e, "cx") + r, num(e, "cy") + r});
        }
    for (const auto& e : elements("<polygon class=\"mark\"")) {
        Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& p : points(e))
            b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
        out.markers.push_back(b);
    }
    for (const auto& e : elements("<rect class=\"band\""))
        out.bands.push_back({num(e, "x"), num(e, "y"), num(e, "x") + num(e, "width"), num(e, "y") + num(e, "height")});
    const auto a = elements("<rect class=\"plot-area\"");
    if (!a.empty())
        out.area = {num(a[0], "x"), num(a[0], "y"), num(a[0], "x") + num(a[0], "width"),
                    num(a[0], "y") + num(a[0], "height")};
    return out;
}

// No two texts share a pixel; no curve, level, answer or leader runs
// through a text; no text covers a point or mark; every text is on the
// canvas.
void expectClear(const std::string& svg, const std::string& name) {
    const Layout l = layoutOf(svg);
    ASSERT_GT(l.texts.size(), 5u) << name;
    for (std::size_t i = 0; i < l.texts.size(); ++i) {
        const auto& [s, b] = l.texts[i];
        EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= plumehost::kPlotWidth && b.y1 <= plumehost::kPlotHeight)
            << name << ": off the canvas: " << s;
        for (std::size_t j = i + 1; j < l.texts.size(); ++j)
            EXPECT_FALSE(overlap(b, l.texts[j].second))
                << name << ": \"" << s << "\" on \"" << l.texts[j].first << "\"";
        for (const auto& [p, q] : l.lines)
            EXPECT_FALSE(through(p, q, b)) << name << ": a line through \"" << s << "\" (" << p.x << "," << p.y << ")-("
                                           << q.x << "," << q.y << ")";
        for (const auto& m : l.markers) EXPECT_FALSE(overlap(b, m)) << name << ": \"" << s << "\" on a mark";
    }
}

// A scenario's run in a fresh folder; its plot.svg.
class Plots : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::freshTempDir("plumehost-presentation-"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string svgOf(const std::string& name, const std::string& toml) {
        const auto parsed = plumehost::parseScenario(toml, name + ".toml");
        EXPECT_TRUE(parsed.scenario) << name << ": " << (parsed.problems.empty() ? "" : describe(parsed.problems[0]));
        if (!parsed.scenario) return {};
        const fs::path run = dir_ / name;
        fs::create_directories(run);
        plumehost::RunOptions o;
        o.echo = false;
        const auto report = plumehost::runScenario(*parsed.scenario, run, o);
        EXPECT_TRUE(report.ok) << name << ": " << report.message;
        if (!fs::exists(run / "plot.svg")) return {};
        // Kept in the build folder, to be looked at.
        fs::create_directories(PLUMEHOST_PICTURES);
        fs::copy_file(run / "plot.png", fs::path(PLUMEHOST_PICTURES) / (name + ".png"),
                      fs::copy_options::overwrite_existing);
        return readBytes(run / "plot.svg");
    }
    fs::path dir_;
};

std::string example(const std::string& name) { return readBytes(fs::path(PLUMEHOST_EXAMPLES) / (name + ".toml")); }

// The cases of the plots a reviewer was handed: every template, every
// example, and those where labels met or the shading misled.
std::vector<std::pair<std::string, std::string>> plotCases() {
    std::vector<std::pair<std::string, std::string>> cases;
    for (const char* m : {"valtor", "puff", "ktl"})
        cases.push_back({std::string("template-") + m, *plumehost::scenarioTemplate(m)});
    for (const auto& e : fs::directory_iterator(PLUMEHOST_EXAMPLES))
        if (e.path().extension() == ".toml")
            cases.push_back({"example-" + e.path().stem().string(), readBytes(e.path())});
    // Levels a decade apart and a reach label beside a level line.
    cases.push_back({"puff-levels", example("puff-vessel") + "\n[concern]\nlevels = [2863.0, 8589.0, 57260.0]\n"});
    // Every level beyond the last distance.
    cases.push_back({"puff-all-beyond", example("puff-vessel") + "\n[concern]\nlevels = [1.0, 10.0]\n"});
    // A 20 t chlorine puff, levels in ppm.
    std::string chlorine = std::regex_replace(example("puff-vessel"), std::regex("QMASS *= *[0-9.e]+"),
                                              "QMASS = 2.0e7");
    cases.push_back({"puff-chlorine",
                     chlorine + "\n[concern]\nunit = \"ppm\"\nmolecular_weight = 70.9\nlevels = [0.5, 2.0, 20.0]\n"});
    cases.push_back({"valtor-limits", example("valtor-point") + "\n[limits]\n1h = 1500.0\n24h = 300.0\n"});
    cases.push_back({"ktl-levels", example("ktl-vent") + "\n[concern]\nlevels = [3000.0, 30000.0, 300000.0]\n"});
    return cases;
}

TEST_F(Plots, NoTwoTextsAndNoTextAndLineOverlapInAnyTemplateExampleOrReportedCase) {
    for (const auto& [name, toml] : plotCases()) {
        const std::string svg = svgOf(name, toml);
        if (svg.empty()) continue;  // an uncertainty study's example draws no run plot
        expectClear(svg, name);
    }
}

TEST_F(Plots, CurvesAreDrawnOnlyWhereComputedThroughTheRefinedMaximumOnALogAxisWhenWide) {
    struct Case {
        std::string name, toml;
        bool logY;
        std::vector<std::string> labels;  // texts that must be there
    };
    const std::vector<Case> cases = {
        {"valtor",
         example("valtor-point") + "\n[limits]\n1h = 1500.0\n",
         false,
         {"1-hour limit 1500 \xC2\xB5g/m\xC2\xB3"}},
        {"puff", example("puff-vessel"), true, {"10\xE2\x81\xB6"}},
        {"ktl",
         example("ktl-vent") + "\n[concern]\nunit = \"ppm\"\nlevels = [10.0]\n",
         true,
         {"level of concern 10 ppm"}},
    };
    for (const auto& c : cases) {
        const std::string svg = svgOf(c.name, c.toml);
        const Layout l = layoutOf(svg);
        bool log = false;
        for (const auto& [s, b] : l.texts) log = log || s.rfind("10\xE2\x81", 0) == 0 || s == "10\xC2\xB9";
        EXPECT_EQ(log, c.logY) << c.name << ": decades written as powers of ten";
        for (const auto& want : c.labels) {
            bool found = false;
            for (const auto& [s, b] : l.texts) found = found || s == want;
            EXPECT_TRUE(found) << c.name << ": " << want;
        }
    }
    // VALTOR: the model computed nothing at 1 and 100 m (no class): the
    // curve starts at 200 m, above the axis's foot; the refined maximum
    // is a vertex of the curve.
    const std::string svg = svgOf("valtor-point", example("valtor-point"));
    const Layout l = layoutOf(svg);
    std::smatch ring;
    ASSERT_TRUE(
        std::regex_search(svg, ring, std::regex("<circle class=\"maximum\" cx=\"([0-9.]+)\" cy=\"([0-9.]+)\"")));
    const double rx = std::stod(ring[1]), ry = std::stod(ring[2]);
    bool vertex = false;
    for (const auto& [p, q] : l.lines) {
        EXPECT_LT(std::max(p.y, q.y), l.area.y1 - 1) << "no segment down to a concentration never computed";
        vertex = vertex || (std::fabs(p.x - rx) < 0.01 && std::fabs(p.y - ry) < 0.01);
    }
    EXPECT_TRUE(vertex) << "the refined maximum is on the curve";
}

TEST_F(Plots, AReachBeyondTheLastDistanceShadesOnlyToIt) {
    const Layout l = layoutOf(svgOf("beyond", example("puff-vessel") + "\n[concern]\nlevels = [1.0]\n"));
    ASSERT_EQ(l.bands.size(), 1u);
    double lastX = 0;  // the farthest point of the selected series
    for (const auto& [p, q] : l.lines) lastX = std::max({lastX, p.x, q.x});
    EXPECT_LT(l.bands[0].x1, l.area.x1 - 20) << "not the whole axis";
    bool said = false;
    for (const auto& [s, b] : l.texts)
        said = said || s.find("exceeded beyond the last distance, 30 000 m") != std::string::npos;
    EXPECT_TRUE(said);
}

// ---- messages: check, run and the console's headline ------------------------

using testsupport::HostRun;

HostRun host(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), PLUMEHOST_PROGRAM);
    return testsupport::runHost(args, dir);
}

std::string warningsOf(const std::vector<plumehost::Warning>& ws) {
    std::string out;
    for (const auto& w : ws) out += describe(w) + "\n";
    return out;
}

// A scenario with its [[automated]] and [[discrete]] tables cut out (they
// stand together, before [fumigation]).
std::string withoutDistances(std::string toml) {
    const auto a = toml.find("[[automated]]"), b = toml.find("[fumigation]");
    return toml.erase(a, b - a);
}

TEST_F(Plots, InputsThatChangeNothingAndConcentrationsBeyondPureGasAreWarnedOf) {
    const std::string puff = example("puff-vessel");
    struct Case {
        std::string name, toml;
        std::vector<std::string> check;  // in check's warnings
        std::vector<std::string> run;    // in the run's warnings (result.json)
        std::vector<std::string> absent;
    };
    const std::string chlorine = std::regex_replace(puff, std::regex("QMASS *= *[0-9.e]+"), "QMASS = 2.0e7");
    const std::vector<Case> cases = {
        {"puff-inert",
         puff,
         {"case[1].meteorology = UWIND 1, ZMIX 320, TSAMP 60, KCAT 2: change no result: PUFF's summary uses its own",
          "case[1].receptors = 3 receptors: change no result", "case[1].CCRIT = 0.002: changes no result"},
         {},
         {}},
        // 20 t of chlorine: 4.6e9 ug/m3 instantaneous, above the pure gas at
        // 25 C (2.9e9), which the molecular weight of [concern] gives.
        {"puff-chlorine",
         chlorine + "\n[concern]\nunit = \"ppm\"\nmolecular_weight = 70.9\nlevels = [20.0]\n",
         {},
         {"maxima.instantaneous.concentration_ug_m3",
          "is more than the pure gas (2.9e+09 ug/m3 of molecular weight "
          "70.9 at 298.1 K)"},
         {}},
        // Without a molecular weight the bound for any gas holds (1e10).
        {"puff-chlorine-unknown", chlorine, {}, {}, {"more than the pure gas", "more than pure gas"}},
        {"valtor-no-distances",
         withoutDistances(example("valtor-point")),
         {"automated = none: no [[automated]] or [[discrete]] distances: the run computes only the building cavity"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto parsed = plumehost::parseScenario(c.toml, c.name + ".toml");
        ASSERT_TRUE(parsed.scenario) << c.name << ": " << (parsed.problems.empty() ? "" : describe(parsed.problems[0]));
        const std::string checked = warningsOf(parsed.warnings);
        for (const auto& w : c.check)
            EXPECT_NE(checked.find(w), std::string::npos) << c.name << ": " << w << "\n" << checked;
        const fs::path run = dir_ / c.name;
        fs::create_directories(run);
        plumehost::RunOptions o;
        o.echo = false;
        o.plots = false;
        const auto r = plumehost::runScenario(*parsed.scenario, run, o);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        const std::string ran = r.result["warnings"].dump();
        for (const auto& w : c.run) EXPECT_NE(ran.find(w), std::string::npos) << c.name << ": " << w << "\n" << ran;
        for (const auto& w : c.absent) EXPECT_EQ(ran.find(w), std::string::npos) << c.name << ": " << w;
    }
    // With no distance and nothing else to compute, check says that nothing
    // would be computed.
    const auto none = plumehost::parseScenario(R"(model = "valtor"
title = "NOTHING"
[source]
type = "area"
Q = 1
HS = 2
S = 10
ZR = 0
IOPT = 2
[meteorology]
IMET = 1
)",
                                               "none.toml");
    ASSERT_TRUE(none.scenario);
    EXPECT_NE(warningsOf(none.warnings).find("the run computes no concentration at all"), std::string::npos)
        << warningsOf(none.warnings);
}

TEST_F(Plots, PuffsHeadlineIsTheSelectedSamplingTimeWithTheHourBesideIt) {
    testsupport::writeBytes(dir_ / "p.toml", example("puff-vessel"));
    const HostRun r = host(dir_, {"run", "p.toml", "--out", "p", "--no-plots"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto at = r.out.find("Maximum: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string first = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(first.find("(1_min, the sampling time the scenario selects)"), std::string::npos) << first;
    EXPECT_NE(first.find("averaging 60 s"), std::string::npos) << first;
    const auto hour = r.out.find("One-hour maximum: ", at);
    ASSERT_NE(hour, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(60_min, what a 1-hour limit is compared with)", hour), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Controlling maximum"), std::string::npos) << r.out;
}

// ---- reports: the blocks a reviewer reads, and the pages they fall on ------

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
    return out;
}

// The text of each page of a PDF.
std::vector<std::string> pdfPages(const fs::path& pdf, bool layout = false) {
    const std::string all = commandOutput(std::string("pdftotext ") + (layout ? "-layout '" : "'") + pdf.string() +
                                          "' -");
    std::vector<std::string> pages;
    std::size_t from = 0;
    for (std::size_t at; (at = all.find('\f', from)) != std::string::npos; from = at + 1)
        pages.push_back(all.substr(from, at - from));
    return pages;
}

// Pages 1 and 2 as PNGs in the build folder, to be looked at.
void keepPages(const fs::path& pdf, const std::string& name) {
    fs::create_directories(PLUMEHOST_PICTURES);
    commandOutput("pdftoppm -png -r 60 -f 1 -l 2 '" + pdf.string() + "' '" +
                  (fs::path(PLUMEHOST_PICTURES) / ("report-" + name)).string() + "'");
}

TEST_F(Plots, ReportsNameTheirConditionsAndAuthorsKeepHeadingsWithContentAndMarkWhatChangesNothing) {
    const std::string info =
        "\n[report]\nfacility = \"Riverside works, boiler 2\"\npollutant = \"SO2\"\nauthor = \"A. Engineer\"\n"
        "notes = \"Screening for the permit application.\"\n";
    struct Case {
        std::string name, toml;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"valtor",
         example("valtor-point") + "\n[limits]\n1h = 1500.0\n" + info,
         {"Facility", "Riverside works, boiler 2", "Pollutant", "SO2", "Author", "A. Engineer", "Notes",
          "Screening for the permit application.", "Controlling conditions", "building_cavity_1", "stability class",
          "F (6)", "SS: Schulman-Scire downwash", "wind speed at stack height", "CRIT WS @10M",
          "CAVITY CONC NOT CALCULATED FOR CRIT WS > 20.0 M/S"}},
        {"puff",
         example("puff-vessel"),
         {"Controlling conditions", "1_min (selected)", "60_min (for 1-hour limits)",
          "wind speed (changes no result *)", "receptors (changes no result *)",
          "* Read and kept by the model but used by none of its results", "Warnings",
          "change no result: PUFF's summary"}},
        {"ktl", example("ktl-vent"), {"Controlling conditions", "offsite", "wind speed"}},
    };
    for (const auto& c : cases) {
        const auto parsed = plumehost::parseScenario(c.toml, c.name + ".toml");
        ASSERT_TRUE(parsed.scenario) << c.name;
        const fs::path run = dir_ / ("report-" + c.name);
        fs::create_directories(run);
        plumehost::RunOptions o;
        o.echo = false;
        const auto r = plumehost::runScenario(*parsed.scenario, run, o);
        ASSERT_TRUE(r.ok) << r.message;
        plumehost::writeReports(plumehost::runReport(*parsed.scenario, r), run);
        keepPages(run / "report.pdf", c.name);
        const auto pages = pdfPages(run / "report.pdf");
        ASSERT_FALSE(pages.empty()) << c.name;
        std::string all;
        for (const auto& p : pages) all += p;
        // pdftotext may break a long cell; compare with line ends as blanks.
        std::string flat = std::regex_replace(all, std::regex("\\s+"), " ");
        for (const auto& w : c.want) EXPECT_NE(flat.find(w), std::string::npos) << c.name << " lacks: " << w;
        const std::string html = readBytes(run / "report.html");
        for (const auto& w : c.want) {
            if (w.find_first_of(">&'") == std::string::npos) {
                EXPECT_NE(html.find(w), std::string::npos) << c.name << " HTML lacks: " << w;
            }
        }
        // No heading ends a page: the last line of every page is not one,
        // and the plot is on the page of its heading.
        for (std::size_t k = 0; k < pages.size(); ++k) {
            std::vector<std::string> lines = testsupport::textLines(pages[k]);
            while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
            if (lines.empty()) continue;
            for (const char* h : {"Inputs", "Controlling conditions", "Warnings", "Model summary", "Plot", "Notes",
                                  "Averaging periods and limits", "Levels of concern", "Zones"})
                EXPECT_NE(lines.back(), h) << c.name << ": page " << k + 1 << " ends with its heading";
            if (pages[k].find("\nPlot\n") != std::string::npos) {
                EXPECT_NE(pages[k].find("Distance from the source"), std::string::npos) << c.name << ": plot apart";
            }
        }
    }
}

TEST_F(Plots, ASweepReportMarksWarnedRowsAndNamesTheFailures) {
    testsupport::writeBytes(dir_ / "v.toml", example("valtor-point") + "\n[limits]\n1h = 1500.0\n");
    testsupport::writeBytes(dir_ / "inv.csv",
                            "id,scenario,title,source.Q,source.HS\n"
                            "base,v.toml,,,\n"
                            "gph,v.toml,LOOKS LIKE G/H,500000,\n"
                            "bad1,v.toml,BAD,-5,\n"
                            "bad2,v.toml,BAD TOO,,-3\n");
    const HostRun r = host(dir_, {"sweep", "inv.csv", "--out", "sw", "--report", "--jobs", "2"});
    ASSERT_NE(r.status, -1) << r.err;
    keepPages(dir_ / "sw" / "report.pdf", "sweep");
    std::string text;
    for (const auto& p : pdfPages(dir_ / "sw" / "report.pdf", true)) text += p;
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    for (const char* want : {"4 rows: 2 ok, 2 not ok (listed under \"Rows not ok\")", "Warnings of the ranked rows",
                             "W1 2 gph source.Q is above 100 kg/s", "Rows not ok", "bad1 invalid",
                             "source.Q = -5: must be greater than 0 g/s", "bad2 invalid"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // The warned row ranks first, marked.
    EXPECT_NE(text.find("1 2 gph ok 32050000 building_cavity_1 1h 21367.699 FAIL W1"), std::string::npos) << text;
}

// ---- zones ----------------------------------------------------------------

TEST_F(Plots, ZonesRunCounterClockwiseNameTheGivenUnitAndShowOneSamplingTime) {
    const std::string located = "\n[location]\nlatitude = 45.5\nlongitude = -73.6\n";
    struct Case {
        std::string name, toml;
        std::size_t circles;
        std::vector<std::string> names;  // every one among the features' names
    };
    const std::vector<Case> cases = {
        // ISEL 2: the 1-minute maximum and its levels only; 0.5 ppm reaches
        // beyond the last distance.
        {"puff",
         example("puff-vessel") + located +
             "\n[concern]\nunit = \"ppm\"\nmolecular_weight = 70.9\nlevels = [0.01, 20.0]\n",
         3,
         {"1_min: maximum 291700 ug/m3 at 50 m", "1_min: 20 ppm exceeded to",
          "1_min: 0.01 ppm exceeded beyond 30000 m, the last distance computed (the reach is farther)"}},
        {"valtor", example("valtor-point") + located, 4, {"simple_terrain: maximum 1690 ug/m3 at 340 m"}},
    };
    for (const auto& c : cases) {
        const auto parsed = plumehost::parseScenario(c.toml, c.name + ".toml");
        ASSERT_TRUE(parsed.scenario) << c.name << ": " << (parsed.problems.empty() ? "" : describe(parsed.problems[0]));
        const fs::path run = dir_ / ("zones-" + c.name);
        fs::create_directories(run);
        plumehost::RunOptions o;
        o.echo = false;
        o.plots = false;
        ASSERT_TRUE(plumehost::runScenario(*parsed.scenario, run, o).ok);
        const auto geo = nlohmann::json::parse(readBytes(run / "zones.geojson"));
        std::size_t circles = 0;
        std::string names;
        for (const auto& f : geo["features"]) {
            if (f["geometry"]["type"] != "Polygon") continue;
            ++circles;
            names += f["properties"]["name"].get<std::string>() + "\n";
            // The shoelace sum of the exterior ring (longitude, latitude) is
            // positive when the ring turns counter-clockwise.
            const auto& ring = f["geometry"]["coordinates"][0];
            double area = 0;
            for (std::size_t i = 0; i + 1 < ring.size(); ++i)
                area += ring[i][0].get<double>() * ring[i + 1][1].get<double>() -
                        ring[i + 1][0].get<double>() * ring[i][1].get<double>();
            EXPECT_GT(area, 0) << c.name << ": clockwise " << f["properties"]["name"];
            EXPECT_EQ(ring.front(), ring.back());
            if (f["properties"].value("beyond_last_distance", false)) {
                EXPECT_EQ(f["properties"]["fill-opacity"], 0) << "an outline, not a filled reach";
            }
        }
        EXPECT_EQ(circles, c.circles) << c.name << "\n" << names;
        for (const auto& n : c.names)
            EXPECT_NE(names.find(n), std::string::npos) << c.name << ": " << n << "\n" << names;
        const std::string kml = readBytes(run / "zones.kml");
        for (const auto& n : c.names) EXPECT_NE(kml.find(n), std::string::npos) << c.name << " KML: " << n;
    }
}

// ---- templates --------------------------------------------------------------

// The template with its optional tables taken in: every commented line
// after "Optional tables" that reads as TOML (a table header or a key).
std::string withOptionalTables(const std::string& t) {
    const auto from = t.find("# ---- Optional tables");
    if (from == std::string::npos) return t;
    std::string out = t.substr(0, from);
    const std::regex toml("^# (\\[[a-z_]+\\]|\"?[A-Za-z0-9_.]+\"? *=.*)$");
    for (const auto& line : testsupport::textLines(t.substr(from))) {
        std::smatch m;
        out += (std::regex_match(line, m, toml) ? m[1].str() : line) + "\n";
    }
    return out;
}

TEST(Templates, MentionEveryOptionalTableAndAreValidWithThemTakenIn) {
    struct Case {
        const char* model;
        std::vector<std::string> tables;
    };
    for (const Case& c : {Case{"valtor", {"[averaging]", "[limits]", "[location]", "[report]", "[uncertainty]"}},
                          Case{"puff", {"[concern]", "[location]", "[report]", "[uncertainty]"}},
                          Case{"ktl", {"[concern]", "[location]", "[report]", "[uncertainty]"}}}) {
        const std::string t = *plumehost::scenarioTemplate(c.model);
        for (const auto& table : c.tables)
            EXPECT_NE(t.find("# " + table), std::string::npos) << c.model << ": " << table;
        const std::string full = withOptionalTables(t);
        const auto parsed = plumehost::parseScenario(full, std::string(c.model) + ".toml");
        std::string problems;
        for (const auto& p : parsed.problems) problems += describe(p) + "\n";
        EXPECT_TRUE(parsed.scenario) << c.model << ":\n" << problems << full;
        if (!parsed.scenario) continue;
        EXPECT_TRUE(plumehost::reportInfoOf(*parsed.scenario)) << c.model << ": [report] read";
    }
    // PUFF's template says which of its inputs change nothing.
    EXPECT_NE(plumehost::scenarioTemplate("puff")->find("read and kept, but changes no result"), std::string::npos);
}

// The font caches that drawing filled are freed at the end, for the leak
// checker.
class FreePlotResources : public ::testing::Environment {
public:
    void TearDown() override { plumehost::releasePlotResources(); }
};
const auto* const kFreePlotResources = ::testing::AddGlobalTestEnvironment(new FreePlotResources);

}  // namespace
