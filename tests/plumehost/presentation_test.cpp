// What a practitioner hands on: the human names of the fields, the plots'
// layout, the report's blocks, the messages, the zones and the templates.
#include <cairo.h>
#include <gtest/gtest.h>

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
#include "run_dir.h"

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

// The font caches that drawing filled are freed at the end, for the leak
// checker.
class FreePlotResources : public ::testing::Environment {
public:
    void TearDown() override { plumehost::releasePlotResources(); }
};
const auto* const kFreePlotResources = ::testing::AddGlobalTestEnvironment(new FreePlotResources);

}  // namespace
