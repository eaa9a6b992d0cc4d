// Averaging periods, limits, the stack-height solver, levels of concern and
// zones: hand-worked values, the checks of the new scenario tables, and
// runs through the in-process engine.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/analysis/assess.h"
#include "host/analysis/run.h"
#include "host/analysis/solve.h"
#include "host/core/files.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/output/plot.h"
#include "host/report/report.h"
#include "host/sweep/sweep.h"
#include "host/sweep/sweep_assess.h"

namespace plumehost {
namespace {

// The font caches that drawing fills are freed at the end, as the program
// does, so that the leak checker sees only what the code under test keeps.
class FontCaches : public ::testing::Environment {
public:
    void TearDown() override { releasePlotResources(); }
};
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

using nlohmann::ordered_json;

template <class T>
T scenarioOf(const std::string& text) {
    Parsed p = parseScenario(text, "test.toml");
    std::string problems;
    for (const auto& q : p.problems) problems += describe(q) + "\n";
    EXPECT_TRUE(p.scenario) << problems;
    return std::get<T>(*p.scenario);
}

ValtorScenario valtorTemplate(const std::string& extra = "") {
    return scenarioOf<ValtorScenario>(*scenarioTemplate("valtor") + extra);
}

RunReport runInMemory(const Scenario& s) {
    RunOptions o;
    o.echo = false;
    o.plots = false;
    RunReport r = runScenario(s, {}, o);
    EXPECT_TRUE(r.ok) << r.message;
    return r;
}

// ---- checks of the tables

struct TableCase {
    const char* name;
    const char* model;  // "valtor", "puff" or "ktl": the template the table is appended to
    const char* text;
    const char* field;
    const char* message;
};

class BadTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BadTable, IsRefusedWithTheFieldAndWhatIsAllowed) {
    const TableCase& c = GetParam();
    Parsed p = parseScenario(*scenarioTemplate(c.model) + c.text, "s.toml");
    EXPECT_FALSE(p.scenario);
    bool found = false;
    std::string all;
    for (const auto& q : p.problems) {
        all += describe(q) + "\n";
        if (q.field == c.field && q.message.find(c.message) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << "wanted " << c.field << " ... " << c.message << "\ngot:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(
    Permit, BadTable,
    ::testing::Values(
        TableCase{"LimitsWithoutPeriod", "valtor", "\n[limits]\nunit = \"ug/m3\"\n", "limits", "gives no limit"},
        TableCase{"LimitUnknownPeriod", "valtor", "\n[limits]\n2h = 100.0\n", "limits.2h",
                  "is not an averaging period"},
        TableCase{"LimitZero", "valtor", "\n[limits]\n1h = 0.0\n", "limits.1h", "= 0: must be greater than 0 ug/m3"},
        TableCase{"LimitNegative", "valtor", "\n[limits]\n24h = -5\n", "limits.24h", "greater than 0"},
        TableCase{"LimitNotANumber", "valtor", "\n[limits]\n24h = \"high\"\n", "limits.24h", "must be a number"},
        TableCase{"PpmWithoutWeight", "valtor", "\n[limits]\nunit = \"ppm\"\n1h = 0.5\n", "limits.unit",
                  "needs molecular_weight"},
        TableCase{"UnknownUnit", "valtor", "\n[limits]\nunit = \"mg/m3\"\n1h = 0.5\n", "limits.unit",
                  "must be \"ug/m3\" or \"ppm\""},
        TableCase{"WeightNotPositive", "valtor", "\n[limits]\nunit = \"ppm\"\nmolecular_weight = 0\n1h = 0.5\n",
                  "limits.molecular_weight", "greater than 0"},
        TableCase{"RatioAboveOne", "valtor", "\n[averaging]\n24h = 1.5\n", "averaging.24h", "at most 1"},
        TableCase{"RatioForOneHour", "valtor", "\n[averaging]\n1h = 0.9\n", "averaging.1h", "is 1 by definition"},
        TableCase{"RatioMisspelt", "valtor", "\n[averaging]\n8hr = 0.7\n", "averaging.8hr", "is not a field"},
        TableCase{"ConcernInValtor", "valtor", "\n[concern]\nlevels = [1.0]\n", "concern", "puff and ktl"},
        TableCase{"LimitsInPuff", "puff", "\n[limits]\n1h = 1.0\n", "limits", "valtor scenarios only"},
        TableCase{"ConcernWithoutLevels", "puff", "\n[concern]\nunit = \"ug/m3\"\n", "concern.levels", "is missing"},
        TableCase{"ConcernLevelZero", "ktl", "\n[concern]\nlevels = [100.0, 0.0]\n", "concern.levels[2]",
                  "greater than 0"},
        TableCase{"ConcernPpmWithoutWeight", "puff", "\n[concern]\nunit = \"ppm\"\nlevels = [3.0]\n", "concern.unit",
                  "needs molecular_weight"},
        TableCase{"LatitudeOutOfRange", "valtor", "\n[location]\nlatitude = 91.0\nlongitude = 0.0\n",
                  "location.latitude", "from -90 to 90"},
        TableCase{"LongitudeMissing", "ktl", "\n[location]\nlatitude = 10.0\n", "location.longitude", "is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Permit, TablesAreReadWithTheirDefaultsAndConversions) {
    const ValtorScenario v = valtorTemplate(
        "\n[averaging]\n24h = 0.3\n[limits]\nunit = \"ppm\"\nmolecular_weight = 64.07\n1h = 0.5\n");
    ASSERT_TRUE(v.averaging && v.limits);
    EXPECT_EQ(v.averaging->ratio, (std::array<double, 5>{1.0, 0.9, 0.7, 0.3, 0.08}));
    // 0.5 ppm of MW 64.07 at 25 C, 1 atm: 0.5 * 1000 * 64.07 / 24.45 = 1310.2249 ug/m3.
    EXPECT_NEAR(*v.limits->ugm3[0], 1310.2249, 1e-3);
    EXPECT_FALSE(v.limits->ugm3[1]);
    // KTL takes the pollutant's molecular weight for ppm by default:
    // 10 ppm of MW 70 = 10 * 1000 * 70 / 24.45 = 28629.85 ug/m3.
    const KtlScenario k = scenarioOf<KtlScenario>(*scenarioTemplate("ktl") +
                                                  "\n[concern]\nunit = \"ppm\"\nlevels = [10.0]\n");
    ASSERT_TRUE(k.concern);
    EXPECT_NEAR(k.concern->ugm3[0], 28629.85, 0.01);
    EXPECT_NEAR(ppmFromUgPerM3(28629.85, 70.0), 10.0, 1e-5);
}

// ---- hand-worked estimates and limits

TEST(Permit, EstimatesScaleTheOneHourMaximaAndLeaveComplexTerrainAt24Hours) {
    ValtorScenario v = valtorTemplate("\n[limits]\n1h = 5000.0\n3h = 6000.0\n24h = 2000.0\nannual = 80.0\n");
    const ordered_json maxima = ordered_json::parse(R"({
        "simple_terrain": {"concentration_ug_m3": 1690.0, "distance_m": 340.0},
        "complex_terrain": {"concentration_ug_m3": 3000.0, "distance_m": 2000.0, "averaging": "24-hour"},
        "building_cavity_1": {"concentration_ug_m3": 6410.0, "cavity_length_m": 74.0},
        "building_cavity_2": {"concentration_ug_m3": 0.0, "cavity_length_m": 39.0}})");
    const PermitResult r = assessPermit(v, maxima);
    ASSERT_EQ(r.periods.size(), 5u);
    struct Want {
        double estimate;
        const char* procedure;
    };
    // 1h: the cavity; 3h: 6410 * 0.9; 8h: 6410 * 0.7; 24h: complex terrain
    // 3000 unscaled beats 6410 * 0.4 = 2564; annual: 6410 * 0.08, complex
    // terrain not counted.
    const Want want[5] = {{6410.0, "building_cavity_1"},
                          {5769.0, "building_cavity_1"},
                          {4487.0, "building_cavity_1"},
                          {3000.0, "complex_terrain"},
                          {512.8, "building_cavity_1"}};
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(r.periods[i].estimate) << i;
        EXPECT_NEAR(*r.periods[i].estimate, want[i].estimate, 1e-9) << i;
        EXPECT_EQ(r.periods[i].procedure, want[i].procedure) << i;
    }
    // 1h: 6410 / 5000 = 1.282, fails; allowable 100 * 5000 / 6410 = 78.0031 g/s.
    EXPECT_EQ(r.periods[0].pass, false);
    EXPECT_NEAR(*r.periods[0].ratioToLimit, 1.282, 1e-12);
    EXPECT_NEAR(*r.periods[0].allowableQ, 78.0031201, 1e-6);
    // 3h: 5769 / 6000 = 0.9615, passes; allowable 104.004 g/s.
    EXPECT_EQ(r.periods[1].pass, true);
    EXPECT_NEAR(*r.periods[1].allowableQ, 104.0041601, 1e-6);
    EXPECT_FALSE(r.periods[2].limit);
    EXPECT_FALSE(r.periods[2].pass);
    // 24h: 3000 / 2000 = 1.5, allowable 66.667 g/s.
    EXPECT_NEAR(*r.periods[3].allowableQ, 66.6666667, 1e-6);
    // annual: 512.8 / 80 = 6.41.
    EXPECT_NEAR(*r.periods[4].ratioToLimit, 6.41, 1e-12);

    // A complex-terrain-only run has no 1-hour estimate at all; a zero
    // estimate complies at any rate.
    const PermitResult onlyComplex = assessPermit(
        v, ordered_json::parse(
               R"({"complex_terrain": {"concentration_ug_m3": 10.0}, "x": {"concentration_ug_m3": 0.0}})"));
    EXPECT_FALSE(onlyComplex.periods[1].estimate && *onlyComplex.periods[1].estimate > 0);
    const PermitResult zero = assessPermit(v,
                                           ordered_json::parse(R"({"simple_terrain": {"concentration_ug_m3": 0.0}})"));
    EXPECT_EQ(zero.periods[0].pass, true);
    EXPECT_FALSE(zero.periods[0].allowableQ);
}

// Every procedure's result is proportional to Q, which the allowable
// emission rate relies on: each maximum of scenarios that exercise every
// procedure, at Q and at 7.3 Q, within the four printed digits.
TEST(Permit, EveryValtorProcedureIsProportionalToTheEmissionRate) {
    const std::string flare = R"(model = "valtor"
title = "FLARE"
[source]
type = "flare"
Q = 40.0
HSTK = 30.0
H = 5.0e6
ZR = 0.0
IOPT = 2
[building]
HB = 20.0
HL = 30.0
HW = 50.0
[complex_terrain]
terrain = [[150.0, 3000.0], [200.0, 6000.0]]
continue_simple = true
[meteorology]
IMET = 1
[[automated]]
XMIN = 100.0
XMAX = 20000.0
[[discrete]]
distances = [800.0]
[fumigation]
XS = 500.0
)";
    const std::string area = R"(model = "valtor"
title = "AREA"
[source]
type = "area"
Q = 3.0
HS = 5.0
S = 40.0
ZR = 1.5
IOPT = 1
[meteorology]
IMET = 2
IST = 4
[[automated]]
XMIN = 10.0
XMAX = 10000.0
)";
    ValtorScenario low = valtorTemplate();  // a 20 m stack: both cavities filled
    low.HS = 20.0f;
    std::vector<ValtorScenario> cases = {valtorTemplate(), low, scenarioOf<ValtorScenario>(flare),
                                         scenarioOf<ValtorScenario>(area)};
    std::set<std::string> seen;
    for (ValtorScenario v : cases) {
        const ordered_json a = runInMemory(v).result["maxima"];
        const RunReport rb = runInMemory([&] {
            ValtorScenario w = v;
            w.Q = v.Q * 7.3f;
            return w;
        }());
        const ordered_json b = rb.result["maxima"];
        ASSERT_EQ(a.size(), b.size()) << v.title;
        for (const auto& [proc, m] : a.items()) {
            const double ca = m["concentration_ug_m3"].get<double>();
            const double cb = b[proc]["concentration_ug_m3"].get<double>();
            if (ca > 0) seen.insert(proc);
            if (ca == 0) {
                EXPECT_EQ(cb, 0) << v.title << " " << proc;
                continue;
            }
            // Each value is printed to four digits: the ratio holds to 1e-3.
            EXPECT_NEAR(cb / ca, 7.3, 7.3 * 1e-3) << v.title << " " << proc << ": " << ca << " and " << cb;
            // The distance of the maximum does not move.
            if (m.contains("distance_m")) {
                EXPECT_EQ(m["distance_m"], b[proc]["distance_m"]) << v.title << " " << proc;
            }
        }
    }
    for (const char* proc : {"simple_terrain", "complex_terrain", "building_cavity_1", "building_cavity_2",
                             "inversion_breakup_fumigation", "shoreline_fumigation"})
        EXPECT_TRUE(seen.count(proc)) << proc << " was not exercised";
}

// ---- the stack-height solver

// A model of known shape: high below 20 m, a dip that complies from 30 to
// 40 m, a downwash jump back above the limit from 40 to 47.25 m, then
// falling.
HeightEstimate shaped(double h) {
    double c;
    if (h < 20) c = 900;
    else if (h < 30) c = 900 - (h - 20) * 50;  // 900 .. 400
    else if (h < 40) c = 300;
    else c = 600 - (h - 40) * 20;  // 600 at 40 m, the limit 455 at 47.25 m
    return {c, "shaped", ""};
}

TEST(Solve, FindsTheLowestHeightAboveEveryExceedanceWhereBisectionIsFooled) {
    const HeightSolution s = solveHeight(shaped, 1.0, 100.0, 1.0, 455.0);
    ASSERT_TRUE(s.answer);
    EXPECT_DOUBLE_EQ(*s.answer, 47.3);  // 47.25 exceeds? 455 at 47.25; 47.3 gives 454: complies
    ASSERT_EQ(s.crossings.size(), 3u);
    EXPECT_DOUBLE_EQ(s.crossings[0].failing, 28.9);
    EXPECT_DOUBLE_EQ(s.crossings[0].passing, 29.0);
    EXPECT_FALSE(s.crossings[1].upward);
    EXPECT_DOUBLE_EQ(s.crossings[1].passing, 39.9);
    EXPECT_DOUBLE_EQ(s.crossings[1].failing, 40.0);
    EXPECT_DOUBLE_EQ(s.crossings[2].failing, 47.2);
    // Every evaluation at or above the answer complies; the one just below
    // does not.
    for (const auto& p : s.points)
        if (p.height >= *s.answer) {
            EXPECT_TRUE(p.pass) << p.height;
        }
    // Bisection over the range lands in the dip, below the jump.
    const auto naive = naiveBisection(shaped, 1.0, 100.0, 455.0);
    ASSERT_TRUE(naive);
    EXPECT_DOUBLE_EQ(*naive, 29.0);
    EXPECT_GT(*shaped(45.0).estimate, 455.0);
}

TEST(Solve, SaysWhenNothingInRangeCompliesAndWhenEverythingDoes) {
    EXPECT_FALSE(solveHeight(shaped, 1.0, 45.0, 1.0, 455.0).answer);
    const HeightSolution all = solveHeight(shaped, 1.0, 60.0, 2.5, 1000.0);
    ASSERT_TRUE(all.answer);
    EXPECT_DOUBLE_EQ(*all.answer, 1.0);
    EXPECT_TRUE(all.crossings.empty());
    // A failed run counts as not complying.
    auto failing = [](double h) -> HeightEstimate {
        if (h > 50 && h < 51.2) return {std::nullopt, "", "the model failed"};
        return {100.0, "x", ""};
    };
    const HeightSolution f = solveHeight(failing, 1.0, 60.0, 0.5, 200.0);
    ASSERT_TRUE(f.answer);
    EXPECT_DOUBLE_EQ(*f.answer, 51.2);
    // The grid rounds to the 0.1 m lattice.
    const HeightSolution r = solveHeight(failing, 1.04, 59.96, 0.33, 200.0);
    EXPECT_DOUBLE_EQ(r.from, 1.0);
    EXPECT_DOUBLE_EQ(r.to, 60.0);
    EXPECT_DOUBLE_EQ(r.step, 0.4);
}

// The bundled downwash case through the engine: above HS = HB + 0.5 BL =
// 52.5 m the Schulman-Scire regime ends and the 1-hour maximum jumps from
// about 2600 to 5000 ug/m3; the 4000 ug/m3 limit is met again only from
// 57.8 m. Bisection over 1..137.5 m reports 47.2 m, where the estimate
// complies but 53 m above it does not.
TEST(Solve, DownwashJumpThroughTheEngine) {
    Parsed p = loadScenario(std::string(PLUMEHOST_EXAMPLES) + "/valtor-downwash-jump.toml");
    ASSERT_TRUE(p.scenario);
    const auto& v = std::get<ValtorScenario>(*p.scenario);
    const HeightRange range = defaultHeightRange(v);
    EXPECT_DOUBLE_EQ(range.from, 1.0);
    EXPECT_DOUBLE_EQ(range.to, 137.5);
    const HeightModel model = valtorHeightModel(v, Period::Hour1);
    const HeightSolution s = solveHeight(model, range.from, range.to, 1.0, 4000.0);
    ASSERT_TRUE(s.answer);
    EXPECT_DOUBLE_EQ(*s.answer, 57.8);
    EXPECT_LE(*model(57.8).estimate, 4000.0);
    EXPECT_GT(*model(57.7).estimate, 4000.0);
    const double below = *model(52.5).estimate, above = *model(52.6).estimate;
    EXPECT_LT(below, 3000.0);
    EXPECT_GT(above, 5000.0);
    const auto naive = naiveBisection(model, range.from, range.to, 4000.0);
    ASSERT_TRUE(naive);
    EXPECT_DOUBLE_EQ(*naive, 47.2);
    EXPECT_GT(*model(53.0).estimate, 4000.0);
}

// ---- levels of concern

TEST(Concern, InterpolatesLogLogBetweenTheBracketingDistances) {
    const std::vector<CurvePoint> pts = {{100, 1000}, {1000, 10}, {2000, 0}};
    // log-log between (100, 1000) and (1000, 10): level 100 is half way:
    // 316.2278 m, kept to the centimetre.
    auto d = concernDistance(pts, 100.0);
    EXPECT_EQ(d.reach, Reach::Within);
    EXPECT_DOUBLE_EQ(d.distance, 316.23);
    // Exceeded at the last point with a positive value, 0 beyond: the next distance.
    d = concernDistance(pts, 5.0);
    EXPECT_EQ(d.reach, Reach::Within);
    EXPECT_DOUBLE_EQ(d.distance, 2000.0);
    EXPECT_EQ(concernDistance(pts, 2000.0).reach, Reach::NotExceeded);
    // Exactly at a point counts as exceeded there.
    d = concernDistance({{100, 50}, {200, 10}}, 50.0);
    EXPECT_DOUBLE_EQ(d.distance, 100.0);
    d = concernDistance({{100, 50}, {200, 10}}, 1.0);
    EXPECT_EQ(d.reach, Reach::Beyond);
    EXPECT_DOUBLE_EQ(d.distance, 200.0);
    // The farthest exceedance counts, past a dip.
    d = concernDistance({{10, 500}, {30, 50}, {100, 400}, {300, 40}}, 100.0);
    // log-log between (100, 400) and (300, 40): 193.756 m, to the centimetre.
    const double exact = std::exp(std::log(100.0) + std::log(4.0) / std::log(10.0) * std::log(3.0));
    EXPECT_NEAR(d.distance, exact, 0.005);
    EXPECT_DOUBLE_EQ(d.distance, std::round(d.distance * 100.0) / 100.0);
}

// The PUFF template's 1-minute table (PUFF.OUT): 5.0 km 2.263E-02, 7.0 km
// 1.289E-02 g/m**3. For 0.02 g/m**3: t = ln(0.02/0.02263) /
// ln(0.01289/0.02263) = 0.219511, x = 5000 * 1.4**t = 5383.3 m. The
// instantaneous row ends at 30 km with 5.892E-04: 500 ug/m3 is still
// exceeded there.
TEST(Concern, PuffDistancesFromTheModelsOwnTable) {
    const PuffScenario p = scenarioOf<PuffScenario>(*scenarioTemplate("puff") +
                                                    "\n[concern]\nlevels = [20000.0, 500.0, 5.0e6]\n");
    const RunReport r = runInMemory(p);
    const ordered_json& loc = r.result["levels_of_concern"];
    ASSERT_EQ(loc["levels"].size(), 3u);
    EXPECT_NEAR(loc["levels"][0]["distances"]["1_min"]["distance_m"].get<double>(), 5383.3, 0.2);
    EXPECT_EQ(loc["levels"][1]["distances"]["instantaneous"]["beyond_last_distance"], true);
    EXPECT_EQ(loc["levels"][1]["distances"]["instantaneous"]["distance_m"], 30000.0);
    EXPECT_EQ(loc["levels"][2]["distances"]["instantaneous"]["exceeded"], false);
    EXPECT_TRUE(loc["levels"][2]["distances"]["instantaneous"]["distance_m"].is_null());
    ASSERT_EQ(r.assessment.concernDistances.size(), 15u);
}

TEST(Concern, KtlUsesTheWorstCaseAtTheReceptors) {
    const KtlScenario k = scenarioOf<KtlScenario>(*scenarioTemplate("ktl") + "\n[concern]\nlevels = [1.0]\n");
    const RunReport r = runInMemory(k);
    const auto& rec = r.result["receptors"];
    ASSERT_FALSE(rec.empty());
    // Pick a level between the 2nd and 3rd receptors and check by hand.
    const double x1 = rec[1]["distance_m"], c1 = rec[1]["concentration_ug_m3"];
    const double x2 = rec[2]["distance_m"], c2 = rec[2]["concentration_ug_m3"];
    ASSERT_GT(c1, c2);
    const double level = std::sqrt(c1 * c2);  // half way in log: the geometric mean distance
    KtlScenario k2 = k;
    k2.concern->given = k2.concern->ugm3 = {level};
    const RunReport r2 = runInMemory(k2);
    ASSERT_EQ(r2.assessment.concernDistances.size(), 1u);
    EXPECT_NEAR(r2.assessment.concernDistances[0].distance, std::sqrt(x1 * x2), 0.005 + 1e-6 * x2);
}

// ---- runs for the maxima alone

// A run for its maxima (a sweep's row, a sample, a solver's step) gives
// every member of result.json that a whole run gives, bit for bit, but the
// series, the curve and the plots, and no file of the run.
TEST(MaximaRun, HoldsWhatTheWholeRunHoldsButTheSeries) {
    const std::string ex = PLUMEHOST_EXAMPLES;
    const auto toConsole = [](std::string text) {
        const auto at = text.find("outputOption   = 2");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, 18, "outputOption   = 0");
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"valtor point, averaging and limits", *scenarioTemplate("valtor") + "\n[limits]\n1h = 100.0\n24h = 5.0\n"},
        {"valtor flare, complex terrain", *readFile(ex + "/valtor-flare-complex.toml")},
        {"valtor area", *readFile(ex + "/valtor-area.toml")},
        {"valtor downwash jump, located", *readFile(ex + "/valtor-downwash-jump.toml")},
        {"puff, levels of concern", *scenarioTemplate("puff") + "\n[concern]\nlevels = [20000.0, 500.0]\n"},
        {"ktl, levels of concern", *scenarioTemplate("ktl") + "\n[concern]\nlevels = [1.0]\n"},
        {"ktl to the console", toConsole(*readFile(ex + "/ktl-vent.toml"))},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Parsed p = parseScenario(text, "test.toml");
        ASSERT_TRUE(p.scenario) << (p.problems.empty() ? "" : describe(p.problems.front()));
        RunOptions o;
        o.echo = false;
        o.plots = false;
        const RunReport whole = runScenario(*p.scenario, {}, o);
        o.parts = ResultParts::Maxima;
        const RunReport maxima = runScenario(*p.scenario, {}, o);
        ASSERT_TRUE(whole.ok) << whole.message;
        ASSERT_TRUE(maxima.ok) << maxima.message;
        ordered_json expected = whole.result;
        for (const char* k : {"series", "cases", "curve", "plots"}) expected.erase(k);
        EXPECT_EQ(maxima.result.dump(), expected.dump());
        EXPECT_TRUE(maxima.files.empty());
        EXPECT_TRUE(maxima.console.empty());
        ASSERT_EQ(maxima.results.tables.size(), whole.results.tables.size());
        for (std::size_t i = 0; i < whole.results.tables.size(); ++i)
            EXPECT_EQ(maxima.results.tables[i].points.size(), whole.results.tables[i].points.size());
    }
}

// ---- zones

TEST(Zones, CirclesHaveTheRadiusOfTheirDistance) {
    const ValtorScenario v = valtorTemplate("\n[location]\nlatitude = 60.17\nlongitude = 24.94\n");
    const RunReport r = runInMemory(v);
    ASSERT_TRUE(r.assessment.location);
    const auto& zones = r.assessment.zones;
    ASSERT_FALSE(zones.empty());
    const ordered_json gj = ordered_json::parse(zonesGeoJson(*v.location, v.title, zones));
    ASSERT_EQ(gj["features"].size(), zones.size() + 1);
    EXPECT_EQ(gj["features"][0]["geometry"]["type"], "Point");
    for (std::size_t i = 1; i < gj["features"].size(); ++i) {
        const auto& f = gj["features"][i];
        const double radius = f["properties"]["radius_m"];
        const auto& ringPts = f["geometry"]["coordinates"][0];
        ASSERT_EQ(ringPts.front(), ringPts.back());
        for (const auto& pt : ringPts) {
            const double d = haversine(60.17, 24.94, pt[1].get<double>(), pt[0].get<double>());
            EXPECT_NEAR(d, radius, radius * 0.005);
            // Written to 1e-7 degree, the same on every machine.
            for (const double v : {pt[0].get<double>(), pt[1].get<double>()}) EXPECT_EQ(v, std::round(v * 1e7) / 1e7);
        }
    }
    // The simple-terrain maximum at 340 m is one of them, with its value.
    bool simple = false;
    for (const auto& z : zones)
        if (z.procedure == "simple_terrain") simple = z.radius == 340.0 && std::fabs(z.value - 1690.159) < 1e-9;
    EXPECT_TRUE(simple);

    // KML: every coordinate of every ring, lon,lat,0.
    const std::string kml = zonesKml(*v.location, v.title, zones);
    std::size_t rings = 0, at = 0;
    while ((at = kml.find("<coordinates>\n", at)) != std::string::npos) {
        at += 14;
        const std::size_t end = kml.find("</coordinates>", at);
        std::istringstream lines(kml.substr(at, end - at));
        const double radius = zones[rings].radius;
        int n = 0;
        for (std::string line; std::getline(lines, line);) {
            double lon, lat;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,0", &lon, &lat), 2) << line;
            EXPECT_NEAR(haversine(60.17, 24.94, lat, lon), radius, radius * 0.005);
            ++n;
        }
        EXPECT_EQ(n, 73);
        ++rings;
    }
    EXPECT_EQ(rings, zones.size());
}

TEST(Zones, CirclesCrossTheAntimeridianAndStayOnTheSphere) {
    const Location at{-16.5, 179.99};
    const std::vector<Zone> zones = {{"maximum", "simple_terrain", 10.0, 20000.0, false, ""}};
    const ordered_json gj = ordered_json::parse(zonesGeoJson(at, "T", zones));
    for (const auto& pt : gj["features"][1]["geometry"]["coordinates"][0]) {
        EXPECT_LE(std::fabs(pt[0].get<double>()), 180.0);
        EXPECT_NEAR(haversine(at.latitude, at.longitude, pt[1], pt[0]), 20000.0, 100.0);
    }
}

// ---- reports

std::filesystem::path tempDir(const std::string& name) {
    const auto d = std::filesystem::temp_directory_path() /
                   ("plumehost-permit-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The standard output of a command of fixed words on paths the test made.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
    return out;
}

// The text of an XHTML page, and whether it is well-formed.
struct Page {
    bool wellFormed = false;
    std::string text;
    std::vector<std::string> sources;  // src and href attributes
};
Page parsePage(const std::string& html) {
    Page page;
    // The doctype line is not XML: parse from the root element.
    const std::string body = html.substr(html.find("<html"));
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &page);
    XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int n) { static_cast<Page*>(d)->text.append(s, n); });
    XML_SetStartElementHandler(p, [](void* d, const XML_Char*, const XML_Char** atts) {
        auto* page = static_cast<Page*>(d);
        page->text += ' ';
        for (int i = 0; atts[i]; i += 2)
            if (std::string(atts[i]) == "src" || std::string(atts[i]) == "href") page->sources.push_back(atts[i + 1]);
    });
    page.wellFormed = XML_Parse(p, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return page;
}

TEST(Report, PdfAndHtmlHoldTheInputsLimitsAndVersion) {
    const ValtorScenario v = valtorTemplate(
        "\n[limits]\n1h = 5000.0\n24h = 365.0\n[location]\nlatitude = 45.5\nlongitude = -73.6\n");
    const RunReport run = runInMemory(v);
    const auto dir = tempDir("report");
    writeReports(runReport(v, run), dir);
    ASSERT_TRUE(std::filesystem::exists(dir / "report.pdf"));
    const std::string text = commandOutput("pdftotext -layout '" + (dir / "report.pdf").string() + "' -");
    const std::string html = *readFile(dir / "report.html");
    const Page page = parsePage(html);
    EXPECT_TRUE(page.wellFormed);
    // The same key numbers in both: the title, Q, the maxima, the limit
    // table (6410 / 5000 = 1.282, allowable 78 g/s; 24h 2564 against 365:
    // 7.025, 14.23 g/s), the digest and the version.
    for (const std::string& want :
         {v.title, std::string("source.Q"), std::string("1690."), std::string("6410"), std::string("5000"),
          std::string("1.282"), std::string("78"), std::string("2564"), std::string("7.025"), std::string("14.23"),
          std::string("FAIL"), run.result["input_digest"].get<std::string>(), run.result["version"].get<std::string>(),
          std::string("Averaging periods and limits"), std::string("Zones"), std::string("7510")}) {
        EXPECT_NE(text.find(want), std::string::npos) << "PDF lacks " << want;
        EXPECT_NE(page.text.find(want), std::string::npos) << "HTML lacks " << want;
    }
    // Self-contained: the plot inline, nothing fetched.
    ASSERT_EQ(page.sources.size(), 1u);
    EXPECT_EQ(page.sources[0].rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    // The first page becomes a PNG.
    commandOutput("pdftoppm -png -r 50 -f 1 -l 1 '" + (dir / "report.pdf").string() + "' '" + (dir / "page").string() +
                  "'");
    const auto png = readFile(dir / "page-1.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    std::filesystem::remove_all(dir);
}

TEST(Report, SolverAndLevelsOfConcernAppearWhenAsked) {
    const PuffScenario p = scenarioOf<PuffScenario>(*scenarioTemplate("puff") + "\n[concern]\nlevels = [20000.0]\n");
    const Report puff = runReport(p, runInMemory(p));
    const Page page = parsePage(reportHtml(puff));
    EXPECT_TRUE(page.wellFormed);
    EXPECT_NE(page.text.find("Levels of concern"), std::string::npos);
    EXPECT_NE(page.text.find("5383 m"), std::string::npos);

    Parsed parsed = loadScenario(std::string(PLUMEHOST_EXAMPLES) + "/valtor-downwash-jump.toml");
    const auto& v = std::get<ValtorScenario>(*parsed.scenario);
    Report rep = runReport(v, runInMemory(v));
    auto shapedModel = [](double h) -> HeightEstimate { return {h < 57.8 ? 5000.0 : 3000.0, "x", ""}; };
    addSolveSection(rep, solveHeight(shapedModel, 1, 100, 1, 4000), "1h", false);
    const Page solved = parsePage(reportHtml(rep));
    EXPECT_TRUE(solved.wellFormed);
    EXPECT_NE(solved.text.find("Answer: HS = 57.8 m"), std::string::npos);
    EXPECT_EQ(solved.sources.size(), 2u);
}

// ---- sweeps

TEST(Sweep, LimitColumnsTrailOnlyWhenRowsMayAskAndSurviveAKeptRow) {
    const auto dir = tempDir("sweep");
    writeFile(dir / "base.toml", *scenarioTemplate("valtor"));
    writeFile(dir / "inv.csv",
              "id,scenario,source.HS,limits.1h,limits.24h\n"
              "a,base.toml,50,5000,365\n"
              "b,base.toml,80,,\n");
    SweepOptions o;
    o.outDir = dir / "out";
    o.progress = false;
    o.jobs = 2;
    o.keepFiles = true;
    runSweep(dir / "inv.csv", o);
    const std::string first = *readFile(dir / "out" / "results.csv");
    std::istringstream lines(first);
    std::string header, a, b;
    std::getline(lines, header), std::getline(lines, a), std::getline(lines, b);
    // The five periods' ratios and estimates, then their limits.
    EXPECT_NE(header.find(
                  ",shoreline_fumigation.distance_m,controlling.procedure,controlling.concentration_ug_m3,"
                  "controlling.distance_m,controlling.averaging_time_s,warnings,"
                  "averaging.1h.ratio,averaging.1h.concentration_ug_m3,averaging.1h.procedure,averaging.3h.ratio,"),
              std::string::npos)
        << header;
    const std::string tail =
        "limits.annual.limit_ug_m3,limits.annual.pass,limits.annual.ratio,limits.annual.allowable_emission_g_s";
    EXPECT_EQ(header.substr(header.size() - tail.size()), tail);
    // The estimates have the digits of floats (6410.3096 * 0.9 is the
    // double 5769.27864, the float nearest it 5769.279).
    EXPECT_NE(a.find(",1,6410.3096,building_cavity_1,0.9,5769.279,building_cavity_1,0.7,4487.217,"
                     "building_cavity_1,0.4,2564.1238,building_cavity_1,0.08,512.82477,building_cavity_1,5000,false,"
                     "1.2820619199999999,77.99935279257028,,,,,,,,,365,false,7.024996712328766,14.234882106706394,,,,"),
              std::string::npos)
        << a;
    // b asks for nothing: 35 empty cells after its controlling maximum
    // (shoreline fumigation, 3600 s) and its empty warnings.
    EXPECT_EQ(b.substr(b.size() - 40), "3600" + std::string(36, ',')) << b;
    // A second sweep keeps both rows (their run directories) and writes the same file.
    const SweepSummary again = runSweep(dir / "inv.csv", o);
    EXPECT_EQ(again.reused, 2u);
    EXPECT_EQ(*readFile(dir / "out" / "results.csv"), first);

    // Without the tables the header has no such column.
    writeFile(dir / "plain.csv", "id,scenario\nc,base.toml\n");
    o.outDir = dir / "plain";
    o.keepFiles = false;
    runSweep(dir / "plain.csv", o);
    EXPECT_EQ(readFile(dir / "plain" / "results.csv")->find("limits."), std::string::npos);
    EXPECT_EQ(readFile(dir / "plain" / "results.csv")->find("averaging."), std::string::npos);

    // The summary report ranks a above b by its ratio of 7.02.
    const Report rep = sweepReport(dir / "out" / "results.csv", "inv.csv");
    ASSERT_EQ(rep.sections.size(), 1u);
    const auto& t = *rep.sections[0].table;
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][2], "a");
    EXPECT_EQ(t.rows[0][6], "24h");
    EXPECT_EQ(t.rows[0][7], "7.025");
    EXPECT_EQ(t.rows[0][8], "FAIL");
    EXPECT_EQ(t.rows[1][2], "b");
    EXPECT_EQ(t.rows[1][7], "-");
    ASSERT_EQ(rep.plots.size(), 1u);
    EXPECT_EQ(rep.plots[0].curve.points.size(), 2u);
    EXPECT_TRUE(parsePage(reportHtml(rep)).wellFormed);
    std::filesystem::remove_all(dir);
}

TEST(Sweep, LevelsOfConcernFromACellGiveColumnsPerLevelAndSeries) {
    const auto dir = tempDir("sweep-concern");
    writeFile(dir / "puff.toml", *scenarioTemplate("puff"));
    writeFile(dir / "inv.csv", "id,scenario,concern.levels\np,puff.toml,20000 500\nq,puff.toml,\n");
    SweepOptions o;
    o.outDir = dir / "out";
    o.progress = false;
    runSweep(dir / "inv.csv", o);
    const CsvTable t = parseCsv(*readFile(dir / "out" / "results.csv"));
    ASSERT_EQ(t.rows.size(), 2u);
    std::map<std::string, std::string> p, q;
    for (std::size_t i = 0; i < t.header.size(); ++i) p[t.header[i]] = t.rows[0][i], q[t.header[i]] = t.rows[1][i];
    EXPECT_EQ(p["levels_of_concern.1.level_ug_m3"], "20000");
    EXPECT_NEAR(std::stod(p["levels_of_concern.1.1_min.distance_m"]), 5383.3, 0.2);
    EXPECT_EQ(p["levels_of_concern.2.instantaneous.beyond_last_distance"], "true");
    EXPECT_EQ(p["levels_of_concern.2.instantaneous.distance_m"], "30000");
    EXPECT_TRUE(p.count("levels_of_concern.2.60_min.distance_m"));
    EXPECT_FALSE(p.count("levels_of_concern.3.level_ug_m3"));
    EXPECT_EQ(q["levels_of_concern.1.level_ug_m3"], "");
    std::filesystem::remove_all(dir);
}

// ---- the command

struct Command {
    int status = -1;
    std::string out;
    std::string lastLine() const {
        std::string t = out;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t.substr(t.rfind('\n') + 1);
    }
};

Command plumehost(const std::string& args) {
    const std::string all = commandOutput(std::string("'") + PLUMEHOST_PROGRAM + "' " + args + " 2>&1; echo \"<$?>\"");
    Command c;
    const auto at = all.rfind('<');
    c.out = all.substr(0, at);
    c.status = std::atoi(all.c_str() + at + 1);
    return c;
}

TEST(SolveCommand, PrintsTheAnswerLastAndSaysWhenNothingComplies) {
    const auto dir = tempDir("command");
    const std::string jump = std::string(PLUMEHOST_EXAMPLES) + "/valtor-downwash-jump.toml";
    Command c = plumehost("solve '" + jump + "' --stack-height --limit 1h --out '" + (dir / "s").string() + "'");
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.lastLine(), "HS = 57.8 m");
    const std::string csv = *readFile(dir / "s" / "solve.csv");
    EXPECT_EQ(csv.rfind("stack_height_m,estimate_ug_m3,procedure,limit_ug_m3,complies,evaluation,failure\n", 0), 0u);
    EXPECT_NE(csv.find("\n57.8,3997.8674,simple_terrain,4000,yes,refine,\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "s" / "solve.png"));

    // Below the jump only: nothing from 1 to 55 m stays compliant up to 55 m.
    c = plumehost("solve '" + jump + "' --stack-height --limit 1h --to 55 --no-plots --out '" + (dir / "n").string() +
                  "'");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.lastLine().rfind("No stack height from 1.0 to 55.0 m keeps the 1h estimate within 4000 ug/m3", 0), 0u)
        << c.lastLine();

    // The template's 24-hour limit of 365 ug/m3 against 2564: 100 * 365 / 2564 = 14.2356 g/s, printed rounded down.
    writeFile(dir / "t.toml", *scenarioTemplate("valtor") + "\n[limits]\n24h = 365.0\n");
    c = plumehost("solve '" + (dir / "t.toml").string() + "' --max-emission --limit 24h");
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.lastLine(), "Q = 14.23 g/s");

    c = plumehost("solve '" + (dir / "t.toml").string() + "' --max-emission --limit 8h");
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.out.find("gives no 8h limit in [limits]"), std::string::npos) << c.out;
    c = plumehost("solve '" + (dir / "t.toml").string() + "' --stack-height --max-emission --limit 24h");
    EXPECT_EQ(c.status, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plumehost
