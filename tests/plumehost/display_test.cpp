// What the host shows of a run: the results in machine-readable form and
// against the published schema, the controlling maximum, the plots (the
// maxima inside the axes, read from the SVG's coordinates), plausibility
// warnings, units in scenarios, the messages of the checks and inventories
// saved by spreadsheets. End-to-end cases run the built plumehost in fresh
// temporary folders.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/core/csv.h"
#include "host/core/scenario.h"
#include "host/core/units.h"
#include "host/output/plot.h"
#include "host/sweep/sweep.h"
#include "host_run.h"

// The helpers at the top are a schema checker that collects errors in a vector and string searches
// that cut shapes and texts out of an SVG. The Display fixture gives each test its own folder and
// starts the program there as a child process, and the test then reads back the files the program
// left. run() has to come before curve() or expectRingsInside(), unless the test calls host() with
// the same output name, because both read from that folder. The plain TEST cases call the library
// directly and start no process. A global environment releases the drawing resources once after
// the last test.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// ---- a small JSON Schema validator: the keywords docs/result.schema.json
// uses (type, enum, const, properties, required, additionalProperties,
// items, minimum, maximum, anyOf, $ref to #/$defs/...).

bool hasType(const json& v, const std::string& t) {
    if (t == "object") return v.is_object();
    if (t == "array") return v.is_array();
    if (t == "string") return v.is_string();
    if (t == "integer")
        return v.is_number_integer() || (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>());
    if (t == "number") return v.is_number();
    if (t == "boolean") return v.is_boolean();
    if (t == "null") return v.is_null();
    return false;
}

void validate(const json& schema, const json& v, const json& root, const std::string& at,
              std::vector<std::string>& errors) {
    if (schema.contains("$ref")) {
        const std::string ref = schema["$ref"];
        const std::string prefix = "#/$defs/";
        if (ref.rfind(prefix, 0) != 0 || !root["$defs"].contains(ref.substr(prefix.size()))) {
            errors.push_back(at + ": unknown $ref " + ref);
            return;
        }
        validate(root["$defs"][ref.substr(prefix.size())], v, root, at, errors);
    }
    if (schema.contains("type")) {
        bool ok = false;
        if (schema["type"].is_array()) {
            for (const auto& t : schema["type"]) ok = ok || hasType(v, t);
        } else {
            ok = hasType(v, schema["type"]);
        }
        if (!ok) {
            errors.push_back(at + ": is not of type " + schema["type"].dump() + ": " + v.dump().substr(0, 80));
            return;
        }
    }
    if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), v) == schema["enum"].end())
        errors.push_back(at + ": " + v.dump() + " is not one of " + schema["enum"].dump());
    if (schema.contains("const") && v != schema["const"]) errors.push_back(at + ": is not " + schema["const"].dump());
    if (v.is_number() && schema.contains("minimum") && v.get<double>() < schema["minimum"].get<double>())
        errors.push_back(at + ": below the minimum");
    if (v.is_number() && schema.contains("maximum") && v.get<double>() > schema["maximum"].get<double>())
        errors.push_back(at + ": above the maximum");
    if (v.is_object()) {
        if (schema.contains("required"))
            for (const auto& k : schema["required"])
                if (!v.contains(k.get<std::string>())) errors.push_back(at + ": lacks " + k.get<std::string>());
        for (const auto& [k, item] : v.items()) {
            if (schema.contains("properties") && schema["properties"].contains(k))
                validate(schema["properties"][k], item, root, at + "." + k, errors);
            else if (schema.contains("additionalProperties") && schema["additionalProperties"] == false)
                errors.push_back(at + ": has the member " + k + " that the schema does not name");
            else if (schema.contains("additionalProperties") && schema["additionalProperties"].is_object())
                validate(schema["additionalProperties"], item, root, at + "." + k, errors);
        }
    }
    if (v.is_array() && schema.contains("items"))
        for (std::size_t i = 0; i < v.size(); ++i)
            validate(schema["items"], v[i], root, at + "[" + std::to_string(i) + "]", errors);
    if (schema.contains("anyOf")) {
        bool any = false;
        std::vector<std::string> all;
        for (const auto& s : schema["anyOf"]) {
            std::vector<std::string> e;
            validate(s, v, root, at, e);
            if (e.empty()) any = true;
            all.insert(all.end(), e.begin(), e.end());
        }
        if (!any) {
            errors.push_back(at + ": matches none of anyOf");
            errors.insert(errors.end(), all.begin(), all.end());
        }
    }
}

std::vector<std::string> schemaErrors(const json& v) {
    // Read and parsed once, at the first call, and shared by the later ones. The same object is
    // passed below as the schema to apply and as the root for references.
    static const json schema = json::parse(readBytes(fs::path(PLUMEHOST_DOCS) / "result.schema.json"));
    std::vector<std::string> errors;
    validate(schema, v, schema, "result", errors);
    return errors;
}

// ---- the plot: shapes by their class, read from the SVG

struct Rect {
    double x, y, w, h;
    bool holds(double px, double py) const {
        return px >= x - 0.01 && px <= x + w + 0.01 && py >= y - 0.01 && py <= y + h + 0.01;
    }
};

// Returns NaN when the attribute is missing or is not a plain number. The space before the name
// keeps x from matching inside cx. The character class has no plus sign, so a value written as
// 1e+05 gives NaN too.
double attr(const std::string& element, const std::string& name) {
    const std::regex re(" " + name + "=\"([-0-9.e]+)\"");
    std::smatch m;
    if (!std::regex_search(element, m, re)) return NAN;
    return std::stod(m[1]);
}

// Finds elements by a literal beginning, so the class has to be the first attribute, written
// exactly as in start. The closing quote in start matters: class="mark" does not match a longer
// class that begins with mark. The elements must close themselves with "/>", which is left out of
// the returned text.
std::vector<std::string> elements(const std::string& svg, const std::string& start) {
    std::vector<std::string> out;
    for (std::size_t at = 0; (at = svg.find(start, at)) != std::string::npos;) {
        const auto end = svg.find("/>", at);
        out.push_back(svg.substr(at, end - at));
        // The search goes on from the end of this element. If no "/>" was found, end is npos, the
        // next find fails and the loop stops.
        at = end;
    }
    return out;
}

Rect plotArea(const std::string& svg) {
    const auto r = elements(svg, "<rect class=\"plot-area\"");
    // None or several such rectangles give NaN, which no position test accepts, so the tests fail
    // instead of measuring against an arbitrary one.
    if (r.size() != 1) return {NAN, NAN, NAN, NAN};
    return {attr(r[0], "x"), attr(r[0], "y"), attr(r[0], "width"), attr(r[0], "height")};
}

// The centres of the maximum's rings.
std::vector<std::pair<double, double>> rings(const std::string& svg) {
    std::vector<std::pair<double, double>> out;
    for (const auto& e : elements(svg, "<circle class=\"maximum\"")) out.emplace_back(attr(e, "cx"), attr(e, "cy"));
    return out;
}

// Every text of the SVG, in order.
std::vector<std::string> texts(const std::string& svg) {
    std::vector<std::string> out;
    // Matches only text elements that have an attribute and hold no nested tag; entities stay
    // encoded as in the file. The regex needs a name of its own because the iterators keep a
    // pointer to it.
    const std::regex re("<text [^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// The part must lie within a single text element; a label split over two elements is not found.
bool anyText(const std::string& svg, const std::string& part) {
    for (const auto& t : texts(svg))
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// Every point of a polyline of the given class.
std::vector<std::vector<std::pair<double, double>>> polylines(const std::string& svg, const std::string& cls) {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const auto& e : elements(svg, "<polyline class=\"" + cls + "\"")) {
        const auto a = e.find("points=\"") + 8;
        std::istringstream in(e.substr(a, e.find('"', a) - a));
        std::vector<std::pair<double, double>> pts;
        for (std::string p; in >> p;)
            pts.emplace_back(std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1)));
        out.push_back(pts);
    }
    return out;
}

using testsupport::HostRun;

class Display : public ::testing::Test {
protected:
    // The variable goes into this process's environment, replacing a value that was already there,
    // before the test starts its first command. TearDown leaves it set.
    void SetUp() override {
        dir_ = testsupport::freshTempDir("plumehost-display-");
        ::setenv("PLUME_FIXED_TIME", "2024-03-05 14:07:09", 1);
    }
    void TearDown() override {
        // HasFailure also counts failed EXPECT checks, so the files of a test that ran to its end
        // with a failure are still there to look at.
        if (HasFailure()) std::cerr << "test folder kept: " << dir_ << "\n";
        else fs::remove_all(dir_);
    }

    HostRun host(std::vector<std::string> args) {
        args.insert(args.begin(), PLUMEHOST_PROGRAM);
        return testsupport::runHost(args, dir_);
    }

    // Runs the scenario text in "<name>" and returns its result.json.
    json run(const std::string& name, const std::string& text, std::vector<std::string> extra = {}) {
        // The name serves twice: "tall" is written as tall.toml and its results go to the folder
        // tall. The extra arguments come after the standard ones.
        writeBytes(dir_ / (name + ".toml"), text);
        std::vector<std::string> args = {"run", name + ".toml", "--out", name};
        args.insert(args.end(), extra.begin(), extra.end());
        last_ = host(args);
        // A function that returns a value cannot use ASSERT, so a failed run is recorded here with
        // its output and the code still goes on to read the result.
        EXPECT_EQ(last_.status, 0) << last_.out << last_.err;
        return json::parse(readBytes(dir_ / name / "result.json"));
    }

    // The plot's maxima all lie inside its axes.
    void expectRingsInside(const std::string& name, std::size_t count = 1) {
        const std::string svg = readBytes(dir_ / name / "plot.svg");
        const Rect area = plotArea(svg);
        // Without this check a missing plot area would show up only as rings that seem to lie
        // outside. An ASSERT leaves just this helper; the test that called it carries on.
        ASSERT_FALSE(std::isnan(area.x)) << name;
        const auto r = rings(svg);
        // The count is checked before the positions, because a loop over no rings would pass.
        ASSERT_EQ(r.size(), count) << name;
        for (const auto& [x, y] : r) EXPECT_TRUE(area.holds(x, y)) << name << ": ring at " << x << "," << y;
        // The other marks (fumigation, cavity, touchdown) too.
        for (const auto& e : elements(svg, "<polygon class=\"mark\"")) {
            // Every corner of a mark is tested, not just its centre, so a symbol that sticks out
            // over an axis fails. A plot without such marks passes.
            const auto at = e.find("points=\"") + 8;
            std::istringstream in(e.substr(at, e.find('"', at) - at));
            for (std::string p; in >> p;)
                EXPECT_TRUE(area.holds(std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1))))
                    << name << ": a mark's corner at " << p;
        }
    }

    std::vector<std::map<std::string, std::string>> curve(const std::string& name) {
        // Each row becomes a map from column name to cell, so the tests do not depend on the order
        // of the columns. Cells keep their text, which is why tests can compare with "2000"
        // directly. A row shorter than the header lacks the last keys, and at() then throws.
        const auto t = plumehost::parseCsv(readBytes(dir_ / name / "curve.csv"));
        std::vector<std::map<std::string, std::string>> out;
        for (const auto& r : t.rows) {
            std::map<std::string, std::string> m;
            for (std::size_t i = 0; i < t.header.size() && i < r.size(); ++i) m[t.header[i]] = r[i];
            out.push_back(m);
        }
        return out;
    }

    fs::path dir_;
    // Set only by run(); a direct call of host() leaves it unchanged.
    HostRun last_;
};

// The automated distances end at 150 m from a 300 m stack, and the only point farther out is the
// discrete one at 2000 m. The test relies on the overall maximum falling on that point.
constexpr const char* kTallStack = R"(model = "valtor"
title = "TALL STACK, SHORT AUTOMATED RANGE"
[source]
type = "point"
Q = 100
HS = 300
DS = 5
VS = 20
TS = 450
TA = 293
ZR = 0
IOPT = 2
[meteorology]
IMET = 1
[[automated]]
XMIN = 1
XMAX = 150
[[discrete]]
distances = [2000]
)";

// ---- results ----------------------------------------------------------

TEST_F(Display, ValtorDiscreteDistancesAreASeriesOfTheirOwnAndTheirMaximumIsOnThePlot) {
    const json r = run("tall", kTallStack);
    const json& m = r["maxima"]["simple_terrain"];
    EXPECT_EQ(m["series"], "discrete");
    EXPECT_EQ(m["distance_m"], 2000.0);
    ASSERT_EQ(r["series"]["discrete"].size(), 1u);
    const json& d = r["series"]["discrete"][0];
    EXPECT_EQ(d["terrain_height_m"], 0.0);
    ASSERT_EQ(d["points"].size(), 1u);
    EXPECT_EQ(d["points"][0]["concentration_ug_m3"], m["concentration_ug_m3"]) << "the same value in every member";
    // curve.csv holds it as its own series, with the same digits.
    bool found = false;
    for (const auto& row : curve("tall"))
        if (row.at("series") == "discrete")
            found = row.at("distance_m") == "2000" &&
                    std::stod(row.at("concentration_ug_m3")) == m["concentration_ug_m3"].get<double>();
    EXPECT_TRUE(found);
    // The maximum at 2000 m is inside the axes (the automated distances end
    // at 150 m), with the discrete distance drawn as a marker.
    expectRingsInside("tall");
    const std::string svg = readBytes(dir_ / "tall" / "plot.svg");
    EXPECT_TRUE(anyText(svg, "discrete distances, terrain 0 m"));
    EXPECT_TRUE(anyText(svg, "2000 m")) << "the distance axis reaches the discrete distance";
}

TEST_F(Display, PassesMeetingAtOneDistanceAreSeparateSeriesWithTheirTerrainHeights) {
    // The first pass ends where the second begins, at 2000 m, but on terrain 100 m higher. Joined
    // into one curve, the two would have two values at the same distance.
    const json r = run("passes", R"(model = "valtor"
title = "TWO PASSES MEETING AT 2000 M"
simple_terrain = true
[source]
type = "point"
Q = 100
HS = 150
DS = 3
VS = 10
TS = 420
TA = 293
ZR = 0
IOPT = 2
[meteorology]
IMET = 1
[[automated]]
HTER = 0
XMIN = 1
XMAX = 2000
[[automated]]
HTER = 100
XMIN = 2000
XMAX = 50000
)");
    ASSERT_EQ(r["series"]["automated"].size(), 2u);
    EXPECT_EQ(r["series"]["automated"][1]["terrain_height_m"], 100.0);
    // Both passes hold 2000 m, each once, with their own terrain height.
    std::map<std::string, int> at2000;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& row : curve("passes")) {
        if (row.at("series") != "automated") continue;
        // insert reports false when the pair is already there. The pass is part of the key, since
        // 2000 m may occur once in each.
        EXPECT_TRUE(seen.insert({row.at("pass"), row.at("distance_m")}).second) << "no point twice in a pass";
        if (row.at("distance_m") == "2000") ++at2000[row.at("terrain_height_m")];
    }
    // Indexing a map creates a missing entry as 0, so a pass without the distance fails here as 0
    // against 1.
    EXPECT_EQ(at2000["0"], 1);
    EXPECT_EQ(at2000["100"], 1);
    // Two lines, none of them going back in distance.
    const std::string svg = readBytes(dir_ / "passes" / "plot.svg");
    const auto lines = polylines(svg, "series");
    ASSERT_EQ(lines.size(), 2u);
    // The comparison is strict, so a repeated x fails as well as one that goes back.
    for (const auto& l : lines)
        for (std::size_t i = 1; i < l.size(); ++i) EXPECT_GT(l[i].first, l[i - 1].first);
    EXPECT_TRUE(anyText(svg, "automated pass 2, terrain 100 m"));
    expectRingsInside("passes");
}

TEST_F(Display, AMaximumBetweenGridPointsAndKtlsTouchdownAreMarkedWithANote) {
    // Grid points at 1 and 100 m only; the model's search finds the maximum
    // between them.
    const json r = run("coarse", R"(model = "valtor"
title = "COARSE GRID"
[source]
type = "point"
Q = 100
HS = 5
DS = 0.5
VS = 5
TS = 300
TA = 293
ZR = 0
IOPT = 2
[meteorology]
IMET = 1
[[automated]]
XMIN = 1
XMAX = 100
)");
    const double x = r["maxima"]["simple_terrain"]["distance_m"];
    EXPECT_GT(x, 1.0);
    EXPECT_LT(x, 100.0);
    expectRingsInside("coarse");
    EXPECT_TRUE(anyText(readBytes(dir_ / "coarse" / "plot.svg"),
                        "refined by the model's search between the computed distances"));

    // KTL: the template's maximum is at the fenceline; its touchdown is
    // marked and inside the axes.
    ASSERT_EQ(host({"new", "ktl", "-o", "k.toml"}).status, 0);
    ASSERT_EQ(host({"run", "k.toml", "--out", "k"}).status, 0);
    const json k = json::parse(readBytes(dir_ / "k" / "result.json"));
    EXPECT_GT(k["maxima"]["offsite"]["touchdown_distance_m"].get<double>(), 0.0);
    const std::string svg = readBytes(dir_ / "k" / "plot.svg");
    EXPECT_TRUE(anyText(svg, "touchdown:"));
    const Rect area = plotArea(svg);
    const auto marks = elements(svg, "<polygon class=\"mark\"");  // the legend's are not marks
    ASSERT_FALSE(marks.empty());
    for (const auto& e : marks) {
        const auto a = e.find("points=\"") + 8;
        std::istringstream in(e.substr(a, e.find('"', a) - a));
        for (std::string p; in >> p;)
            EXPECT_TRUE(area.holds(std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1)))) << p;
    }
    expectRingsInside("k");
}

TEST_F(Display, ReceptorsAreSortedNoPointRepeatsAndTicksReadAsNumbers) {
    ASSERT_EQ(host({"new", "ktl", "-o", "k.toml"}).status, 0);
    std::string k = readBytes(dir_ / "k.toml");
    k = std::regex_replace(k, std::regex("receptorDistances *= *\\[[^\\]]*\\]"),
                           "receptorDistances = [500, 100, 2000]");
    const json r = run("ktl", k);
    std::vector<double> xs;
    for (const auto& row : curve("ktl")) xs.push_back(std::stod(row.at("distance_m")));
    EXPECT_EQ(xs, (std::vector<double>{100, 500, 2000}));
    EXPECT_EQ(r["receptors"][0]["index"], 2) << "the receptor given second is the nearest";
    for (const auto& l : polylines(readBytes(dir_ / "ktl" / "plot.svg"), "series"))
        for (std::size_t i = 1; i < l.size(); ++i) EXPECT_GT(l[i].first, l[i - 1].first);

    ASSERT_EQ(host({"new", "puff", "-o", "p.toml"}).status, 0);
    ASSERT_EQ(host({"run", "p.toml", "--out", "p"}).status, 0);
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& row : curve("p"))
        EXPECT_TRUE(seen.insert({row.at("sampling_time"), row.at("distance_m")}).second) << row.at("distance_m");
    const std::string svg = readBytes(dir_ / "p" / "plot.svg");
    EXPECT_TRUE(anyText(svg, "10 000"));
    for (const auto& t : texts(svg)) EXPECT_EQ(t.find("e+0"), std::string::npos) << t;
    // The maximum's label covers no line: its box holds no point of one.
    expectRingsInside("p");
}

TEST_F(Display, PuffGivesFiveSampingTimesInUgM3AndKtlItsReceptorsInEveryOutputMode) {
    ASSERT_EQ(host({"new", "puff", "-o", "p.toml"}).status, 0);
    ASSERT_EQ(host({"run", "p.toml", "--out", "p"}).status, 0);
    const json p = json::parse(readBytes(dir_ / "p" / "result.json"));
    ASSERT_EQ(p["series"]["sampling_times"].size(), 5u);
    int selected = 0;
    for (const auto& s : p["series"]["sampling_times"]) {
        EXPECT_EQ(s["points"].size(), 12u);
        // A bool adds 0 or 1, so the sum counts the selected sampling times, of which there must
        // be exactly one.
        selected += s["selected"].get<bool>();
    }
    EXPECT_EQ(selected, 1);
    // Whatever maxima the model reports, each must give its concentration in ug/m3, and none may
    // also carry the g/m3 or kilometre members.
    for (const auto& [key, m] : p["maxima"].items()) {
        EXPECT_TRUE(m.contains("concentration_ug_m3")) << key;
        EXPECT_FALSE(m.contains("concentration_g_m3")) << key;
        EXPECT_FALSE(m.contains("distance_km")) << key;
    }
    const std::string svg = readBytes(dir_ / "p" / "plot.svg");
    EXPECT_EQ(polylines(svg, "series").size(), 5u);
    EXPECT_TRUE(anyText(svg, "(selected)"));

    // KTL with the report on the console: the receptors are all there, and
    // the offsite maximum at a receptor has the receptor's own value.
    ASSERT_EQ(host({"new", "ktl", "-o", "k.toml"}).status, 0);
    std::string k = readBytes(dir_ / "k.toml");
    // The line break at the start of the pattern ties it to the beginning of a line, so a setting
    // that is commented out is not touched.
    k = std::regex_replace(k, std::regex("\noutputOption *= *[0-9]"), "\noutputOption = 0");
    // Covers a template without an active line for the option. In TOML a key placed after a table
    // header belongs to that table, so appending works only while the end of the template is still
    // at top level.
    if (k.find("outputOption = 0") == std::string::npos) k += "outputOption = 0\n";
    const json r = run("console", k);
    ASSERT_EQ(r["receptors"].size(), 5u);
    const json& off = r["maxima"]["offsite"];
    // Stays false if no receptor lies at the distance of the maximum, so the check requires a
    // match in distance as well as in value.
    bool same = false;
    for (const auto& rec : r["receptors"])
        if (rec["distance_m"] == off["distance_m"]) same = rec["concentration_ug_m3"] == off["concentration_ug_m3"];
    EXPECT_TRUE(same) << off;

    // A release that is not dense says so, in the model's words.
    std::string light = readBytes(dir_ / "k.toml");
    // Gas density goes with molecular weight over temperature. Weights of 2, against about 29 for
    // air, together with a high exit temperature make the release clearly lighter than air.
    light = std::regex_replace(light, std::regex("\nexitTemperature *= *[0-9.]+"), "\nexitTemperature = 600.0");
    light = std::regex_replace(light, std::regex("\npollutantMolWeight *= *[0-9.]+"), "\npollutantMolWeight = 2.0");
    light = std::regex_replace(light, std::regex("\nexhaustMolWeight *= *[0-9.]+"), "\nexhaustMolWeight = 2.0");
    const json n = run("light", light);
    EXPECT_FALSE(n["maxima"]["offsite"]["dense"].get<bool>());
    EXPECT_EQ(n["maxima"]["offsite"]["note"], "Treat as neutrally-buoyant for all stabilities and wind speeds");
    EXPECT_NE(last_.out.find("Treat as neutrally-buoyant"), std::string::npos) << last_.out;
}

TEST_F(Display, TheControllingMaximumIsInResultJsonResultsCsvAndOnTheConsole) {
    ASSERT_EQ(host({"new", "valtor", "-o", "v.toml"}).status, 0);
    const HostRun h = host({"run", "v.toml", "--out", "v"});
    ASSERT_EQ(h.status, 0) << h.err;
    const json r = json::parse(readBytes(dir_ / "v" / "result.json"));
    EXPECT_EQ(r["controlling"]["procedure"], "building_cavity_1");
    EXPECT_EQ(r["controlling"]["concentration_ug_m3"], r["maxima"]["building_cavity_1"]["concentration_ug_m3"]);
    // Shows that the cavity value controls because it is the larger of the two, not because it is
    // the only one.
    EXPECT_GT(r["controlling"]["concentration_ug_m3"].get<double>(),
              r["maxima"]["simple_terrain"]["concentration_ug_m3"].get<double>());
    // The figure follows from the template that new writes, so a change to the template's values
    // changes it here and in the sweep check below.
    EXPECT_NE(h.out.find("Controlling maximum: 6410.3096 ug/m3 (building_cavity_1)"), std::string::npos) << h.out;
    expectRingsInside("v");
    EXPECT_TRUE(anyText(readBytes(dir_ / "v" / "plot.svg"), "controlling"));

    // The row overrides nothing, so the sweep has to arrive at the same maximum as the single run.
    writeBytes(dir_ / "inv.csv", "id,scenario\nrow1,v.toml\n");
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "s"}).status, 0);
    const auto t = plumehost::parseCsv(readBytes(dir_ / "s" / "results.csv"));
    const auto col = [&](const std::string& name) {
        // For a missing column this is the number of columns, which the assertion below catches
        // before the value is used as an index.
        return std::find(t.header.begin(), t.header.end(), name) - t.header.begin();
    };
    ASSERT_LT(static_cast<std::size_t>(col("controlling.procedure")), t.header.size());
    EXPECT_EQ(t.rows[0][static_cast<std::size_t>(col("controlling.procedure"))], "building_cavity_1");
    EXPECT_EQ(t.rows[0][static_cast<std::size_t>(col("controlling.concentration_ug_m3"))], "6410.3096");
}

// ---- warnings and units -------------------------------------------------

TEST_F(Display, UnitSlipsAreWarnedOfInCheckRunResultJsonAndResultsCsv) {
    ASSERT_EQ(host({"new", "valtor", "-o", "v.toml"}).status, 0);
    std::string v = readBytes(dir_ / "v.toml");
    // The pattern starts at a line break so that only the field itself matches, and it takes the
    // rest of the line, including a comment after the value.
    v = std::regex_replace(v, std::regex("\nTS +=[^\n]*"), "\nTS = 177");
    v = std::regex_replace(v, std::regex("\nTA +=[^\n]*"), "\nTA = 20");
    writeBytes(dir_ / "celsius.toml", v);
    const HostRun c = host({"check", "celsius.toml"});
    EXPECT_EQ(c.status, 0) << "warnings do not stop anything";
    // Warnings arrive on standard output with status 0, whereas the refusals tested further down
    // use standard error and status 2.
    EXPECT_NE(c.out.find("celsius.toml: warning: source.TS = 177: is below 200 K"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("looks like degrees Celsius"), std::string::npos) << c.out;
    // Writes the same text to celsius.toml again, so check and run judge the same scenario.
    const json r = run("celsius", v);
    std::set<std::string> fields;
    for (const auto& w : r["warnings"]) fields.insert(w["field"]);
    EXPECT_TRUE(fields.count("source.TS") && fields.count("source.TA")) << r["warnings"];
    EXPECT_NE(last_.out.find("warning: source.TS = 177"), std::string::npos);

    // TA above TS.
    std::string swapped = std::regex_replace(readBytes(dir_ / "v.toml"), std::regex("\nTA +=[^\n]*"), "\nTA = 500");
    writeBytes(dir_ / "swapped.toml", swapped);
    EXPECT_NE(host({"check", "swapped.toml"}).out.find("source.TA = 500: is above the stack gas temperature"),
              std::string::npos);

    // KTL: g/s typed as kg/s gives more than pure gas.
    ASSERT_EQ(host({"new", "ktl", "-o", "k.toml"}).status, 0);
    std::string k = std::regex_replace(readBytes(dir_ / "k.toml"), std::regex("\nemissionRate *=[^\n]*"),
                                       "\nemissionRate = 1000.0");
    const json kr = run("kgs", k);
    std::set<std::string> kf;
    for (const auto& w : kr["warnings"]) kf.insert(w["field"]);
    EXPECT_TRUE(kf.count("emissionRate")) << kr["warnings"];
    // This field is a computed maximum, so the warning needs a finished run, while the one on
    // emissionRate concerns the input.
    EXPECT_TRUE(kf.count("maxima.offsite.ppm")) << kr["warnings"];

    // results.csv: the warnings column.
    writeBytes(dir_ / "inv.csv", "id,scenario\nc,celsius.toml\n");
    host({"sweep", "inv.csv", "--out", "s"});
    const auto t = plumehost::parseCsv(readBytes(dir_ / "s" / "results.csv"));
    const auto at = std::find(t.header.begin(), t.header.end(), "warnings") - t.header.begin();
    ASSERT_LT(static_cast<std::size_t>(at), t.header.size());
    // The column names the field and the reason without the value; check writes the same warning
    // as "source.TS = 177: is below 200 K".
    EXPECT_NE(t.rows[0][static_cast<std::size_t>(at)].find("source.TS is below 200 K"), std::string::npos);
}

TEST(Units, ConvertExactlyAndRefuseWhatDoesNotFit) {
    struct Case {
        const char* key;
        const char* text;
        double want;  // NaN: refused
        const char* says;
    };
    // The target unit comes from the field, not from the text. Q is in g/s, so 3.6 kg/h is 3600 g
    // in 3600 s, or 1; emissionRate is in kg/s, so 500 g/s is 0.5. DMIN is in kilometres, making
    // 250 m 0.25, and releaseDuration in minutes, making 1 h 60. Temperatures need an offset too:
    // 177 + 273.15 = 450.15.
    const Case cases[] = {
        {"TS", "177 degC", 450.15, ""},
        {"TS", "350 degF", (350 - 32) * 5.0 / 9 + 273.15, ""},
        {"TA", "293 K", 293, ""},
        {"HS", "150 ft", 45.72, ""},
        {"DS", "36 in", 0.9144, ""},
        {"Q", "20 lb/h", 20 * 453.59237 / 3600, ""},
        {"Q", "3.6 kg/h", 1.0, ""},
        {"H", "5 MW", 5e6 / 4.184, ""},
        {"emissionRate", "500 g/s", 0.5, ""},
        {"DMIN", "250 m", 0.25, ""},
        {"releaseDuration", "1 h", 60, ""},
        {"VS", "36 km/h", 10, ""},
        {"HS", "150 lb/h", NAN, "'lb/h' is a mass rate; HS is a length"},
        {"TS", "177 furlongs", NAN, "unknown unit 'furlongs'"},
    };
    for (const auto& c : cases) {
        // The unit is dereferenced without a test, so every key in the table must be a field that
        // has one. The result holds either the converted number or the text of the refusal.
        const auto r = plumehost::convertToUnit(c.text, *plumehost::fieldUnit(c.key), c.key);
        if (std::isnan(c.want)) {
            ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
            EXPECT_NE(std::get<std::string>(r).find(c.says), std::string::npos) << std::get<std::string>(r);
        } else {
            // The text is fetched only when the assertion fails, since its message is not
            // evaluated otherwise. Fetching it from a result that holds a number would throw.
            ASSERT_TRUE(std::holds_alternative<double>(r)) << c.text << ": " << std::get<std::string>(r);
            // The tolerance scales with the expected value: for 45.72 it is about 5e-11. A fixed
            // one could not suit both 0.25 and more than a million.
            EXPECT_NEAR(std::get<double>(r), c.want, std::fabs(c.want) * 1e-12) << c.text;
        }
    }
}

TEST_F(Display, ValuesWithUnitsAreConvertedOnReadingShownByCheckAndKeptAsWritten) {
    ASSERT_EQ(host({"new", "valtor", "-o", "v.toml"}).status, 0);
    std::string v = readBytes(dir_ / "v.toml");
    // A value with a unit has to be a quoted string, because TOML numbers cannot carry one.
    v = std::regex_replace(v, std::regex("\nTS +=[^\n]*"), "\nTS = \"177 degC\"");
    v = std::regex_replace(v, std::regex("\nHS +=[^\n]*"), "\nHS = \"150 ft\"");
    writeBytes(dir_ / "units.toml", v);
    const HostRun c = host({"check", "--verbose", "units.toml"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("source.TS = \"177 degC\" is 450.15 K"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("source.HS = \"150 ft\" is 45.72 m"), std::string::npos) << c.out;
    ASSERT_EQ(host({"run", "units.toml", "--out", "u"}).status, 0);
    // A byte for byte comparison, so the kept copy must hold "177 degC" and not the converted
    // 450.15.
    EXPECT_EQ(readBytes(dir_ / "u" / "scenario.toml"), v) << "the scenario is kept as written";
    // The model was given the converted values.
    EXPECT_NE(readBytes(dir_ / "u" / "VALTOR.IN").find("450.15"), std::string::npos);
    EXPECT_NE(readBytes(dir_ / "u" / "VALTOR.IN").find("45.72"), std::string::npos);
}

// ---- messages -------------------------------------------------------------

TEST(Messages, SayWhatDoesNotApplyOnOneLineWithTheValueAndTheLimit) {
    const std::string area = R"(model = "valtor"
title = "AREA"
[source]
type = "area"
Q = 1
HS = 0
S = 10
DS = 2
ZR = 0
IOPT = 2
[meteorology]
IMET = 1
[[automated]]
XMIN = 1
XMAX = 100
)";
    struct Case {
        std::string text, field, says;
    };
    // The largest single-precision number is about 3.4e38. 3e39 lies beyond it and is refused as
    // out of range, while 3e38 still fits and is refused because the model's arithmetic could not
    // work with it. The second case also removes DS, leaving only S to complain about. Cases are
    // counted from 1, so the first block is case[1].
    const Case cases[] = {
        {area, "source.DS", "does not apply to an area source (it is a field of point sources"},
        {std::regex_replace(area, std::regex("S = 10\nDS = 2\n"), "S = 3e39\n"), "source.S",
         "= 3e+39: is outside single precision"},
        {R"(model = "puff"
title = "BIG"
[[case]]
ISEL = 1
[case.source]
QMASS = 3e38
HREL = 0
SR0 = 0
SZ0 = 0
)",
         "case[1].source.QMASS", "= 3e+38: is too large for the model's single-precision arithmetic"},
    };
    for (const auto& c : cases) {
        const plumehost::Parsed p = plumehost::parseScenario(c.text, "s.toml");
        EXPECT_FALSE(p.scenario);
        bool found = false;
        for (const auto& pr : p.problems) {
            const std::string line = plumehost::describe(pr);
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            // The field and the wording have to come from the same problem; other problems may
            // stand beside it.
            if (pr.field == c.field && line.find(c.says) != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << c.field << " " << c.says << ": " << (p.problems.empty() ? "" : describe(p.problems[0]));
    }
}

TEST_F(Display, KtlEmissionRatesThatOverflowTheModelAreRefusedByCheck) {
    ASSERT_EQ(host({"new", "ktl", "-o", "k.toml"}).status, 0);
    writeBytes(dir_ / "big.toml", std::regex_replace(readBytes(dir_ / "k.toml"), std::regex("\nemissionRate *=[^\n]*"),
                                                     "\nemissionRate = 3e38"));
    const HostRun c = host({"check", "big.toml"});
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("emissionRate = 3e+38: is too large for the model's single-precision arithmetic"),
              std::string::npos)
        << c.err;
}

// ---- spreadsheet inventories and wrong arguments ------------------------

TEST(Spreadsheet, DialectsAreRecognisedFromTheFirstLine) {
    // The byte order mark is three bytes long, and bom is the number of bytes to skip. A hex
    // escape takes in every hex digit that follows, and here it ends because i is not one; a
    // header starting with a to f would need the literal split in two.
    EXPECT_EQ(plumehost::detectCsvDialect("\xEF\xBB\xBFid,model\n").bom, 3u);
    // The comma in the second line is a decimal comma and must not affect the choice of separator.
    EXPECT_EQ(plumehost::detectCsvDialect("id;model;source.Q\n1;valtor;1,5\n").separator, ';');
    EXPECT_TRUE(plumehost::detectCsvDialect("id;model\n").decimalComma);
    EXPECT_EQ(plumehost::detectCsvDialect("id\tmodel\n").separator, '\t');
    EXPECT_EQ(plumehost::detectCsvDialect("\"a;b\",c\n").separator, ',') << "quoted separators do not count";
    EXPECT_EQ(plumehost::withDecimalPoints("1,5"), "1.5");
    EXPECT_EQ(plumehost::withDecimalPoints("-0,25e3"), "-0.25e3");
    EXPECT_EQ(plumehost::withDecimalPoints("500,5 1000,25"), "500.5 1000.25");
    EXPECT_EQ(plumehost::withDecimalPoints("STACK 1,2"), "STACK 1,2") << "text stays text";
    // With a comma as the separator the semicolon in A;B is ordinary text, so the quotes go
    // together with the mark.
    EXPECT_EQ(plumehost::plainCsv("\xEF\xBB\xBFid;title\nr1;\"A;B\"\n"), "id,title\nr1,A;B\n");
}

TEST_F(Display, SpreadsheetInventoriesRunAndWrongArgumentsAreRefusedBeforeAnythingIsMade) {
    ASSERT_EQ(host({"new", "valtor", "-o", "v.toml"}).status, 0);
    writeBytes(dir_ / "bom.csv", "\xEF\xBB\xBFid,scenario,source.Q\nb1,v.toml,50\n");
    EXPECT_EQ(host({"sweep", "bom.csv", "--out", "bom"}).status, 0) << last_.err;
    writeBytes(dir_ / "semi.csv", "id;scenario;source.Q\ns1;v.toml;50,5\n");
    const HostRun semi = host({"sweep", "semi.csv", "--out", "semi"});
    EXPECT_EQ(semi.status, 0) << semi.out << semi.err;
    const auto t = plumehost::parseCsv(readBytes(dir_ / "semi" / "results.csv"));
    const auto q = std::find(t.header.begin(), t.header.end(), "source.Q") - t.header.begin();
    ASSERT_LT(static_cast<std::size_t>(q), t.header.size());
    EXPECT_EQ(t.rows[0][2], "ok");
    EXPECT_EQ(t.rows[0][static_cast<std::size_t>(q)], "50.5");
    writeBytes(dir_ / "tab.csv", "id\tscenario\nt1\tv.toml\n");
    EXPECT_EQ(host({"sweep", "tab.csv", "--out", "tab"}).status, 0);

    const HostRun toml = host({"sweep", "v.toml", "--out", "nothing"});
    EXPECT_EQ(toml.status, 2);
    EXPECT_NE(toml.err.find("v.toml is a scenario file (TOML); sweep takes an inventory CSV"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "nothing"));
    fs::create_directory(dir_ / "folder");
    const HostRun folder = host({"check", "folder"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("folder is a folder; check and run take scenario files"), std::string::npos)
        << folder.err;
    const HostRun nowhere = host({"run", "v.toml", "--out", "made", "--bin-dir", (dir_ / "no-such").string()});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "made"));
}

// ---- the schema -------------------------------------------------------------

TEST_F(Display, ResultsOfEveryModelAndOfASweepMatchThePublishedSchema) {
    for (const char* model : {"valtor", "puff", "ktl"}) {
        const std::string file = std::string(model) + ".toml";
        ASSERT_EQ(host({"new", model, "-o", file}).status, 0);
        ASSERT_EQ(host({"run", file, "--out", std::string("run-") + model}).status, 0);
        const json r = json::parse(readBytes(dir_ / (std::string("run-") + model) / "result.json"));
        const auto errors = schemaErrors(r);
        EXPECT_TRUE(errors.empty()) << model << ": " << (errors.empty() ? "" : errors[0]);
    }
    // The schema catches what it should: a wrong unit key, a missing member.
    json bad = json::parse(readBytes(dir_ / "run-puff" / "result.json"));
    bad["maxima"]["1_min"]["concentration_g_m3"] = 1.0;
    EXPECT_FALSE(schemaErrors(bad).empty());
    bad = json::parse(readBytes(dir_ / "run-ktl" / "result.json"));
    bad.erase("receptors");
    EXPECT_FALSE(schemaErrors(bad).empty());
    // A failed run.
    writeBytes(dir_ / "inv.csv",
               "id,scenario,source.Q,emissionRate\nv,valtor.toml,50,\np,puff.toml,,\n"
               "k,ktl.toml,,0.5\nhuge,ktl.toml,,3e38\n");
    host({"sweep", "inv.csv", "--out", "s", "--keep-files"});
    for (const char* id : {"v", "p", "k"}) {
        const json r = json::parse(readBytes(dir_ / "s" / id / "result.json"));
        const auto errors = schemaErrors(r);
        EXPECT_TRUE(errors.empty()) << id << ": " << (errors.empty() ? "" : errors[0]);
    }
}

// ---- plots of hand-made curves ---------------------------------------------

TEST(Plot, EveryMarkAndLevelIsInsideTheAxesAndLabelsAreNumbers) {
    using plumehost::Curve;
    struct Case {
        const char* name;
        Curve curve;
    };
    Curve far;
    // The line ends at 100 m with a value of 20, but the maximum lies at 50000 m with 133.3, so
    // both axes have to reach beyond the series to hold it.
    far.series.push_back({"near", {{1, 0}, {50, 10}, {100, 20}}, true, false});
    far.marks.push_back({"max", {50000, 133.3}, true, ""});
    Curve tiny;
    // The values are around 1e-6 while the maximum is 1.858e5, some eleven powers of ten higher,
    // which tests the vertical axis and its labels.
    tiny.series.push_back({"tiny", {{10, 1e-6}, {100, 3e-6}}, true, false});
    tiny.marks.push_back({"max", {30, 1.858e5}, true, "between"});
    Curve plain;
    // Uses the single list of points and the separate maximum in place of series and marks; the
    // plot must show one ring in this form too.
    plain.points = {{10, 5}, {20, 7}, {40, 3}};
    plain.maximum = plumehost::CurvePoint{20, 7};
    for (const auto& c : {Case{"far", far}, Case{"tiny", tiny}, Case{"plain", plain}}) {
        const std::string svg = plumehost::plotSvg(c.curve, c.name);
        const Rect area = plotArea(svg);
        const auto r = rings(svg);
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_TRUE(area.holds(r[0].first, r[0].second)) << c.name;
        for (const auto& t : texts(svg)) EXPECT_EQ(t.find("e+"), std::string::npos) << c.name << ": " << t;
    }
    EXPECT_EQ(plumehost::plotNumber(50000), "50 000");
    // Four digits stay together, while 50000 and 185800 are grouped with a space.
    EXPECT_EQ(plumehost::plotNumber(1690.159), "1690");
    EXPECT_EQ(plumehost::plotNumber(0.0125), "0.0125");
    EXPECT_EQ(plumehost::plotNumber(185800), "185 800");
}

// The font caches that drawing filled are freed at the end, as the
// program frees them, for the leak checker.
class FreePlotResources : public ::testing::Environment {
public:
    void TearDown() override { plumehost::releasePlotResources(); }
};
// The framework takes ownership of the object and deletes it, so it must come from new and not be
// freed here. The variable exists only so that the registration happens during static
// initialisation, before the tests start.
const auto* const kFreePlotResources = ::testing::AddGlobalTestEnvironment(new FreePlotResources);

}  // namespace
