// Scenario checks: every bad field is named with its value and what is
// allowed, and a good scenario passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/scenario.h"
#include "host/core/templates.h"

namespace plumehost {
namespace {

// A complete point-source scenario; cases below append or replace lines.
const std::string kPointHead = R"(model = "valtor"
title = "CHECKS"
)";
// The leading newline puts [source] on a line of its own after whatever comes before it. Cases
// edit these lines through replaced(), so a change of spelling or spacing here makes those cases
// throw. Several expected messages quote these values: HS = 30 is the "release height of 30 m" of
// the terrain cases, and IOPT = 2 makes the source rural, which fumigation needs.
const std::string kPointSource = R"(
[source]
type = "point"
Q = 100
HS = 30
DS = 1
VS = 10
TS = 400
TA = 293
ZR = 0
IOPT = 2
)";
// IMET = 1 needs neither IST nor UINP, so this table is complete as it stands. It ends with a
// newline, so a case can append another table header directly to it.
const std::string kFullMet = "\n[meteorology]\nIMET = 1\n";

// Joins the parts in the order TOML needs. A key belongs to the last table header above it, so
// top-level keys such as simple_terrain must come through head, before [source] opens; given in
// tail they would land in whichever table was open last. tail holds the tables that follow the
// source.
std::string point(const std::string& head, const std::string& source, const std::string& tail) {
    return kPointHead + head + source + tail;
}

// Leaves out title and windSpeeds, which every case using it appends. TOML refuses a key defined
// twice, so a line added here for either one would turn those cases into syntax errors. There is
// no table header in the text, so appended keys stay at the top level.
const std::string kKtl = R"(model = "ktl"
emissionRate = 1
exitVelocity = 10
stackDiameter = 0.5
exitTemperature = 250
stackHeight = 10
pollutantVolPercent = 100
exhaustMolWeight = 70
exhaustMassFlow = 1
pollutantMolWeight = 70
releaseDuration = 60
averagingTime = 60
receptorDistances = [100, 500]
ambientTemps = [293, 293, 293, 293, 293, 293]
ruralFlag = 1
)";

// One document with one problem it must produce. The document may produce others too, because the
// check looks for a match among all of them.
struct BadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits only, as GoogleTest requires.
    const char* name;
    std::string text;
    // Compared for equality with the problem's full dotted path. List entries count from 1, as in
    // "automated[2].HTER" for the second pass.
    const char* field;    // the field the problem names
    // Searched for in the whole line that describe() gives, so it may cover the value as well as
    // the rule, as "= 0: must be greater than 0 g/s" does.
    const char* message;  // a part of what it says
};

// Changes the first occurrence only and works on its own copy, so the shared constants stay as
// they are for the other cases. Calls can be nested to put several faults into one document.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    // Without this throw, a pattern that no longer matches would leave the document unchanged, and
    // the case would check something other than its name says.
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return s.replace(at, from.size(), to);
}

// Holds no state; it exists to tie the table of cases to the test body below.
class BadScenario : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenario, IsRejectedWithTheFieldValueAndWhatIsAllowed) {
    const BadCase& c = GetParam();
    // The second argument is the name that problems report as their place, not a file to open: the
    // text itself is passed in.
    Parsed p = parseScenario(c.text, "bad.toml");
    EXPECT_FALSE(p.scenario.has_value());
    bool found = false;
    std::string all;
    for (const auto& pr : p.problems) {
        all += describe(pr) + "\n";
        // Field and message must match in the same problem. Checking them separately would let the
        // right field with a wrong message pass beside the right message on another field.
        if (pr.field == c.field && describe(pr).find(c.message) != std::string::npos) found = true;
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" test. It holds for every problem, not only the expected one, so that none is
        // reported without the file it came from.
        EXPECT_EQ(pr.where.rfind("bad.toml", 0), 0u) << describe(pr);
    }
    // Prints all the problems that were found, since a mismatch is usually a changed wording or
    // path that is easiest to see in the full list.
    EXPECT_TRUE(found) << "expected a problem with " << c.field << " saying '" << c.message << "'; got:\n" << all;
}

// Breaks two rules at once, and two cases share it, each looking for one of them. The second pass
// lowers the terrain from 10 m to 5 m, and it starts at 2000 m although the first pass runs to
// 3000 m.
const std::string kTwoPasses = R"(
[[automated]]
HTER = 10
XMIN = 1
XMAX = 3000
[[automated]]
HTER = 5
XMIN = 2000
XMAX = 5000
)";

INSTANTIATE_TEST_SUITE_P(
    Table, BadScenario,
    ::testing::Values(
        BadCase{"MissingQ", point("", replaced(kPointSource, "Q = 100\n", ""), kFullMet), "source.Q", "is missing"},
        BadCase{"ZeroQ", point("", replaced(kPointSource, "Q = 100", "Q = 0"), kFullMet), "source.Q",
                "= 0: must be greater than 0 g/s"},
        BadCase{"TextForANumber", point("", replaced(kPointSource, "HS = 30", "HS = \"tall\""), kFullMet), "source.HS",
                "= \"tall\": must be a number at least 0 m"},
        BadCase{"ZeroKelvin", point("", replaced(kPointSource, "TS = 400", "TS = 0"), kFullMet), "source.TS",
                "greater than 0 K"},
        BadCase{"IoptThree", point("", replaced(kPointSource, "IOPT = 2", "IOPT = 3"), kFullMet), "source.IOPT",
                "= 3: must be one of 1, 2"},
        BadCase{"UnknownType", point("", replaced(kPointSource, "\"point\"", "\"stack\""), kFullMet), "source.type",
                "\"point\", \"flare\" or \"area\""},
        BadCase{"Misspelt", point("", replaced(kPointSource, "ZR = 0", "ZR = 0\nQQ = 5"), kFullMet), "source.QQ",
                "is not a field"},
        BadCase{"BuildingWithoutHW", point("", kPointSource, kFullMet + "[building]\nHB = 20\nHL = 30\n"),
                "building.HW", "is missing"},
        BadCase{"TerrainGoesDown", point("simple_terrain = true\n", kPointSource, kFullMet + kTwoPasses),
                "automated[2].HTER", "must not be below the previous pass's terrain height of 10 m"},
        BadCase{"RangesOverlap", point("simple_terrain = true\n", kPointSource, kFullMet + kTwoPasses),
                "automated[2].XMIN", "must not be below the previous pass's XMAX of 3000 m"},
        BadCase{"TerrainAboveStack",
                point("simple_terrain = true\n", kPointSource,
                      kFullMet + "[[automated]]\nHTER = 40\nXMIN = 1\nXMAX = 100\n"),
                "automated[1].HTER", "above the release height of 30 m"},
        BadCase{"TerrainOnFlatGround",
                point("", kPointSource, kFullMet + "[[automated]]\nHTER = 5\nXMIN = 1\nXMAX = 100\n"),
                "automated[1].HTER", "simple_terrain = true"},
        BadCase{"XmaxBelowXmin", point("", kPointSource, kFullMet + "[[automated]]\nXMIN = 500\nXMAX = 100\n"),
                "automated[1].XMAX", "must not be below XMIN = 500 m"},
        BadCase{"TooManyPlotPoints",
                // 51 distances in the first pass and one more in each of 26
                // passes at 50000 m make 77.
                point(
                    "simple_terrain = true\n", kPointSource,
                    kFullMet +
                        [] {
                            std::string s = "[[automated]]\nHTER = 0\nXMIN = 1\nXMAX = 50000\n";
                            for (int i = 0; i < 26; ++i) s += "[[automated]]\nHTER = 0\nXMIN = 50000\nXMAX = 50000\n";
                            return s;
                        }()),
                "automated", "computes 77 distances in all; the plot data hold at most 76"},
        BadCase{"DiscreteTooFar", point("", kPointSource, kFullMet + "[[discrete]]\ndistances = [500, 150000]\n"),
                "discrete[1].distances[2]", "from 1 to 100000 m"},
        BadCase{"WindTooHighForClassF", point("", kPointSource, "\n[meteorology]\nIMET = 3\nIST = 6\nUINP = 5\n"),
                "meteorology.UINP", "= 5: must be from 1 to 4 m/s for class 6"},
        BadCase{"UrbanClassF",
                point("", replaced(kPointSource, "IOPT = 2", "IOPT = 1"), "\n[meteorology]\nIMET = 2\nIST = 6\n"),
                "meteorology.IST", "urban runs have no class F"},
        BadCase{"ClassWithFullMeteorology", point("", kPointSource, "\n[meteorology]\nIMET = 1\nIST = 4\n"),
                "meteorology.IST", "only with IMET = 2 or 3"},
        BadCase{"UrbanFumigation",
                point("", replaced(kPointSource, "IOPT = 2", "IOPT = 1"), kFullMet + "[fumigation]\nXS = 100\n"),
                "fumigation", "only for rural (IOPT = 2)"},
        BadCase{"AreaWithBuilding",
                kPointHead + "[source]\ntype = \"area\"\nQ = 1\nHS = 0\nS = 43\nZR = 0\nIOPT = 2\n" + kFullMet +
                    "[building]\nHB = 1\nHL = 1\nHW = 1\n",
                "building", "point and flare sources only"},
        BadCase{"ComplexTerrainBelowStack",
                point("", kPointSource, kFullMet + "[complex_terrain]\nterrain = [[20, 1000]]\n"),
                "complex_terrain.terrain[1]", "above the release height of 30 m"},
        BadCase{"QuestionsAfterComplexTerrainEnds",
                point("", kPointSource,
                      kFullMet + "[complex_terrain]\nterrain = [[50, 1000]]\ncontinue_simple = false\n"),
                "meteorology", "continue_simple = false"},
        BadCase{"TitleTooLong",
                replaced(point("", kPointSource, kFullMet), "\"CHECKS\"", "\"" + std::string(80, 'T') + "\""), "title",
                "at most 79"},
        BadCase{"UnknownModel", "model = \"gauss\"\ntitle = \"X\"\n", "model", "\"valtor\", \"puff\" or \"ktl\""},
        BadCase{"NotToml", "model = \"valtor\n", "", "is not valid TOML"},
        BadCase{"KtlTenWinds", kKtl + "title = \"T\"\nwindSpeeds = [1,2,3,4,5,6,7,8,9,10]\n", "windSpeeds",
                "has 10 values; it must be a list of 1 to 9 numbers"},
        BadCase{"KtlThirtyOneReceptors",
                replaced(
                    kKtl, "receptorDistances = [100, 500]",
                    "receptorDistances = [" +
                        [] {
                            std::string s;
                            for (int i = 1; i <= 31; ++i) s += std::to_string(i * 10) + (i < 31 ? "," : "");
                            return s;
                        }() +
                        "]") +
                    "title = \"T\"\nwindSpeeds = [1]\n",
                "receptorDistances", "has 31 values"},
        BadCase{"KtlTitleComma", kKtl + "title = \"VENT, NORTH\"\nwindSpeeds = [1]\n", "title", "without commas"},
        BadCase{"KtlReportOutsideTheRun", kKtl + "title = \"T\"\nwindSpeeds = [1]\noutputFileName = \"../KTL.OUT\"\n",
                "outputFileName", "plain file name"},
        // KTL drops the blanks after the name, so the host would look for
        // a file that is not there.
        BadCase{"KtlReportNameEndsInBlanks",
                kKtl + "title = \"T\"\nwindSpeeds = [1]\noutputFileName = \"DENSE.RPT   \"\n", "outputFileName",
                "not ending with a blank"},
        BadCase{"KtlReportOverInput", kKtl + "title = \"T\"\nwindSpeeds = [1]\noutputFileName = \"ktlin.dat\"\n",
                "outputFileName", "would replace a file of the run"},
        BadCase{"KtlFiveTemperatures",
                replaced(kKtl, "[293, 293, 293, 293, 293, 293]", "[293, 293, 293, 293, 293]") +
                    "title = \"T\"\nwindSpeeds = [1]\n",
                "ambientTemps", "a list of 6 numbers"},
        BadCase{
            "PuffDminBeforeTheLastCase",
            "model = \"puff\"\ntitle = \"P\"\n[[case]]\nDMIN = 1\n[case.source]\nQMASS = 1\nHREL = 0\nSR0 = 0\nSZ0 = "
            "0\n[[case]]\nISEL = 1\n",
            "case[1].DMIN", "last case only"},
        BadCase{"PuffNoSource", "model = \"puff\"\ntitle = \"P\"\n[[case]]\nISEL = 1\n", "case", "no case gives"},
        BadCase{"PuffIselMissing",
                "model = \"puff\"\ntitle = \"P\"\n[[case]]\n[case.source]\nQMASS = 1\nHREL = 0\nSR0 = 0\nSZ0 = 0\n",
                "case[1].ISEL", "is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Scenario, ReportsEveryProblemOfAFileWithItsLine) {
    // Three faults in two tables: Q and DS in the source, IMET in the meteorology. Finding all of
    // them shows that reading goes on after the first fault, both within a table and into the next
    // one.
    const std::string text = point("", replaced(replaced(kPointSource, "Q = 100", "Q = -1"), "DS = 1", "DS = -2"),
                                   "\n[meteorology]\nIMET = 4\n");
    Parsed p = parseScenario(text, "f.toml");
    // Fatal on a mismatch, because the lines below index the list up to 2.
    ASSERT_EQ(p.problems.size(), 3u);
    EXPECT_EQ(describe(p.problems[0]), "f.toml:6: source.Q = -1: must be greater than 0 g/s");
    EXPECT_EQ(p.problems[1].field, "source.DS");
    EXPECT_EQ(p.problems[2].field, "meteorology.IMET");
}

TEST(Scenario, AFaultySourceDoesNotFaultTheTerrainAgainstIt) {
    // With HS missing the release height is unknown: only HS is reported,
    // not the terrain height or fumigation measured against it.
    const std::string text = point("simple_terrain = true\n", replaced(kPointSource, "HS = 30\n", ""),
                                   kFullMet + "[[automated]]\nHTER = 10\nXMIN = 1\nXMAX = 100\n[fumigation]\n");
    Parsed p = parseScenario(text, "f.toml");
    ASSERT_EQ(p.problems.size(), 1u) << describe(p.problems.back());
    EXPECT_EQ(p.problems[0].field, "source.HS");
}

// Whole VALTOR documents with many faults: every problem, in the order the
// model asks its questions (source, building, complex terrain, simple
// terrain, meteorology, passes, fumigation, hardcopy), misspellings of a
// table after its own fields and those of the top table last.
struct ManyFaults {
    // Used as the test name, under the same rules as in BadCase.
    const char* name;
    std::string text;
    // The complete lines from describe(), in the order they must appear, with nothing left out.
    std::vector<std::string> problems;
};

class ValtorFaults : public ::testing::TestWithParam<ManyFaults> {};

TEST_P(ValtorFaults, AreReportedInTheOrderOfTheQuestions) {
    const ManyFaults& c = GetParam();
    Parsed p = parseScenario(c.text, "v.toml");
    EXPECT_FALSE(p.scenario.has_value());
    std::vector<std::string> got;
    // Turns each problem into its printed line, so that place, path, value, wording and order can
    // be checked in one comparison.
    for (const auto& pr : p.problems) got.push_back(describe(pr));
    // Stricter than BadScenario: one problem extra, missing, reworded or out of place fails the
    // case. This is what proves that follow-on faults are kept back, as with the unknown source
    // type, where the bad simple_terrain, HB and IMET must not appear.
    EXPECT_EQ(got, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValtorFaults,
    ::testing::Values(
        // An area source: the tables of point and flare sources, simple terrain and
        // fumigation refused, list entries that are not tables, the misspelling last.
        ManyFaults{
            "AreaSourceTakesNoBuildingTerrainOrFumigation",
            R"(model = "valtor"
title = "AREA"
simple_terrain = true
colour = "red"
automated = [{XMIN = 1, XMAX = 100}, 5]
discrete = ["far"]
[source]
type = "area"
Q = 1
HS = 2
S = 20
ZR = 0
IOPT = 2
[building]
HB = 1
HL = 1
HW = 1
[complex_terrain]
terrain = [[50, 1000]]
[meteorology]
IMET = 2
IST = 4
UINP = 3
[fumigation]
)",
            {"v.toml:14: building = a table of HB, HL, HW: applies to point and flare sources only",
             "v.toml:18: complex_terrain = a table of terrain: applies to point and flare sources only",
             "v.toml:3: simple_terrain = true: area sources are computed over flat terrain only",
             "v.toml:23: meteorology.UINP = 3: is used only with IMET = 3",
             "v.toml:5: automated[2] must be a table with XMIN and XMAX in m",
             "v.toml:6: discrete[1] must be a table with distances = [...] in m",
             "v.toml:24: fumigation = a table of nothing: is computed only for rural (IOPT = 2) point and flare sources released at 10 m or higher (this source: IOPT = 2, release height 2 m)",
             "v.toml:4: colour is not a field of this scenario (check the spelling)"}},
        // A flare given point fields: its release height is then not trusted, so
        // terrain pairs are checked for their form and distance only.
        ManyFaults{
            "FlareWithPointFieldsAndBadTerrainPairs",
            R"(model = "valtor"
title = "FLARE"
[source]
type = "flare"
Q = 10
HSTK = 30
H = 1e6
DS = 2
TS = 400
ZR = 0
IOPT = 2
[complex_terrain]
terrain = [[80], [5, 100], [500, 0.5], [500, 2000], "high"]
steep = true
[meteorology]
IMET = 1
IST = 4
UINP = 5
[fumigation]
XS = 0
)",
            {"v.toml:8: source.DS = 2: does not apply to a flare source (it is a field of point sources; a flare source takes Q, HSTK, H, ZR and IOPT)",
             "v.toml:9: source.TS = 400: does not apply to a flare source (it is a field of point sources; a flare source takes Q, HSTK, H, ZR and IOPT)",
             "v.toml:13: complex_terrain.terrain[1] = [80]: must be a pair [HTER, X] of numbers in m",
             "v.toml:13: complex_terrain.terrain[3] = [500, 0.5]: distance must be from 1 to 100000 m",
             "v.toml:13: complex_terrain.terrain[5] = \"high\": must be a pair [HTER, X] of numbers in m",
             "v.toml:14: complex_terrain.steep is not a field of this scenario (check the spelling)",
             "v.toml:17: meteorology.IST = 4: is used only with IMET = 2 or 3",
             "v.toml:18: meteorology.UINP = 5: is used only with IMET = 3"}},
        // The other faults would only follow from the unknown source.
        ManyFaults{"AnUnknownSourceTypeIsTheOnlyProblem",
                   R"(model = "valtor"
title = "UNKNOWN SOURCE"
simple_terrain = "yes"
[source]
type = "volume"
Q = -1
[building]
HB = -1
[meteorology]
IMET = 7
)",
                   {"v.toml:5: source.type = \"volume\": must be \"point\", \"flare\" or \"area\""}},
        // An urban run: no class F, terrain heights over flat ground, one entry
        // too many in the terrain summary, no fumigation.
        ManyFaults{
            "UrbanPassesAndTooManyTerrainEntries",
            R"(model = "valtor"
title = "PASSES"
[source]
type = "point"
Q = 100
HS = 30
DS = 1
VS = 10
TS = 400
TA = 293
ZR = 0
IOPT = 1
[building]
HB = 20
HL = 30
HW = 40
width = 5
[meteorology]
IMET = 3
IST = 6
UINP = 2
wind = 3
[[automated]]
XMIN = 1
XMAX = 1000
step = 10
[[discrete]]
HTER = 5
distances = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50]
[[discrete]]
distances = [500, 0.5]
[fumigation]
XS = 100
)",
            {"v.toml:17: building.width is not a field of this scenario (check the spelling)",
             "v.toml:20: meteorology.IST = 6: must be a whole number from 1 to 5 (1 = A .. 5 = E; urban runs have no class F)",
             "v.toml:22: meteorology.wind is not a field of this scenario (check the spelling)",
             "v.toml:26: automated[1].step is not a field of this scenario (check the spelling)",
             "v.toml:28: discrete[1].HTER = 5: is asked only over simple elevated terrain (simple_terrain = true)",
             "v.toml:31: discrete[2].distances[2] = 0.5: must be from 1 to 100000 m",
             "v.toml:27: discrete = [a table of HTER, distances, a table of distances]: gives 51 terrain-summary entries with the automated passes; the model holds at most 50",
             "v.toml:32: fumigation = a table of XS: is computed only for rural (IOPT = 2) point and flare sources released at 10 m or higher (this source: IOPT = 1, release height 30 m)"}},
        // Every later question refused; hardcopy is still read.
        ManyFaults{
            "ComplexTerrainThatEndsTheRun",
            R"(model = "valtor"
title = "STOPS"
simple_terrain = false
hardcopy = "yes"
[source]
type = "point"
Q = 100
HS = 30
DS = 1
VS = 10
TS = 400
TA = 293
ZR = 0
IOPT = 2
[complex_terrain]
terrain = [[50, 1000]]
continue_simple = false
[meteorology]
IMET = 1
[[automated]]
XMIN = 1
XMAX = 100
[[discrete]]
distances = [500]
[fumigation]
)",
            {"v.toml:3: simple_terrain = false: is not asked: complex_terrain.continue_simple = false ends the run after complex terrain",
             "v.toml:18: meteorology = a table of IMET: is not asked: complex_terrain.continue_simple = false ends the run after complex terrain",
             "v.toml:20: automated = [a table of XMAX, XMIN]: is not asked: complex_terrain.continue_simple = false ends the run after complex terrain",
             "v.toml:23: discrete = [a table of distances]: is not asked: complex_terrain.continue_simple = false ends the run after complex terrain",
             "v.toml:25: fumigation = a table of nothing: is not asked: complex_terrain.continue_simple = false ends the run after complex terrain",
             "v.toml:4: hardcopy = \"yes\": must be true or false"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The field records of a complete point source, in the order of the
// checks: a form built from them asks the questions in the model's order.
TEST(Scenario, FieldRecordsFollowTheOrderOfTheQuestions) {
    Parsed p = parseScenario(point("simple_terrain = true\n", kPointSource,
                                   "[building]\nHB = 20\nHL = 30\nHW = 40\n" + kFullMet +
                                       "[[automated]]\nHTER = 0\nXMIN = 1\nXMAX = 1000\n"
                                       "[[discrete]]\nHTER = 5\ndistances = [500]\n[fumigation]\nXS = 300\n"),
                             "v.toml");
    ASSERT_TRUE(p.scenario.has_value()) << (p.problems.empty() ? "" : describe(p.problems[0]));
    std::string paths;
    for (const auto& f : p.fields) paths += f.path + " ";
    EXPECT_EQ(paths,
              "model title source source.type source.Q source.HS source.DS source.VS source.TS source.TA source.ZR "
              "source.IOPT building building.HB building.HL building.HW complex_terrain simple_terrain meteorology "
              "meteorology.IMET automated automated[1].HTER automated[1].XMIN automated[1].XMAX discrete "
              "discrete[1].HTER discrete[1].distances fumigation fumigation.XS hardcopy averaging limits location "
              "report uncertainty ");
}

// The tables beyond the model run describe their fields as the model's
// tables do, so that a form can be built from them: [limits] its periods
// as one group in the table's unit, [averaging] what an empty ratio
// stands for, [concern] its list of levels, [location] its ranges.
TEST(Scenario, AssessmentTablesDescribeTheirFields) {
    Parsed v = parseScenario(point("", kPointSource,
                                   kFullMet + "[averaging]\n\"24h\" = 0.5\n[limits]\nunit = \"ppm\"\n"
                                              "molecular_weight = 64.07\n\"1h\" = 0.5\n[location]\nlatitude = 45\n"
                                              "longitude = 7\n"),
                             "v.toml");
    ASSERT_TRUE(v.scenario.has_value()) << (v.problems.empty() ? "" : describe(v.problems[0]));
    auto field = [](const Parsed& p, const std::string& path) {
        for (const auto& f : p.fields)
            if (f.path == path) return f;
        ADD_FAILURE() << path << " is not described";
        return FieldInfo{};
    };
    for (const char* period : {"1h", "3h", "8h", "24h", "annual"}) {
        const FieldInfo f = field(v, std::string("limits.") + period);
        EXPECT_EQ(f.group, "period") << period;
        EXPECT_EQ(f.unit, "ppm") << period;
        EXPECT_EQ(f.kind, "real");
        EXPECT_TRUE(f.minExclusive);
        EXPECT_EQ(f.present, std::string(period) == "1h");
    }
    EXPECT_EQ(field(v, "averaging.3h").fallback, "0.9");
    EXPECT_EQ(field(v, "averaging.24h").fallback, "0.4");
    EXPECT_TRUE(field(v, "averaging.24h").present);
    EXPECT_EQ(field(v, "limits.molecular_weight").unit, "g/mol");
    const FieldInfo lat = field(v, "location.latitude");
    EXPECT_EQ(lat.min, -90.0);
    EXPECT_EQ(lat.max, 90.0);
    EXPECT_TRUE(lat.required);
    EXPECT_EQ(field(v, "uncertainty").kind, "table");

    Parsed k = parseScenario(std::string(*scenarioTemplate("ktl")) +
                                 "\n[concern]\nlevels = [3.0, 20.0]\nunit = \"ppm\"\n",
                             "k.toml");
    ASSERT_TRUE(k.scenario.has_value()) << (k.problems.empty() ? "" : describe(k.problems[0]));
    const FieldInfo levels = field(k, "concern.levels");
    EXPECT_EQ(levels.kind, "reals");
    EXPECT_EQ(levels.unit, "ppm");
    EXPECT_EQ(levels.maxCount, 10u);
    // KTL converts ppm with the pollutant's molecular weight when none is given.
    EXPECT_EQ(field(k, "concern.molecular_weight").fallback, "70");
}

TEST(Scenario, EveryTemplateIsAValidScenario) {
    // A fatal check leaves the whole test, so a template that fails also keeps the models after it
    // from being checked.
    for (const char* m : {"valtor", "puff", "ktl"}) {
        auto t = scenarioTemplate(m);
        // Must come before *t is read: an unknown name gives an empty result, as the last check of
        // this test shows.
        ASSERT_TRUE(t) << m;
        Parsed p = parseScenario(*t, m);
        std::string all;
        for (const auto& pr : p.problems) all += describe(pr) + "\n";
        ASSERT_TRUE(p.scenario) << all;
        // Closes the circle: the template returned for a name must itself select that model, so
        // two templates swapped by mistake would fail here even though both are valid.
        EXPECT_EQ(modelName(*p.scenario), m);
    }
    EXPECT_FALSE(scenarioTemplate("gauss"));
}

TEST(Scenario, FlareReleaseHeightDecidesFumigationAsTheModelDoes) {
    // HSTK 5 m and H 1.0E+07 cal/s give an effective height of about 15.1 m,
    // so fumigation is asked; with H = 0 the height is 5 m and it is not.
    const std::string flare = kPointHead +
                              "[source]\ntype = \"flare\"\nQ = 10\nHSTK = 5\nH = 1.0e7\nZR = 0\nIOPT = 2\n" + kFullMet +
                              "[fumigation]\n";
    Parsed hot = parseScenario(flare, "flare.toml");
    ASSERT_TRUE(hot.scenario);
    EXPECT_NEAR(std::get<ValtorScenario>(*hot.scenario).releaseHeight(), 15.1f, 0.05f);
    Parsed cold = parseScenario(replaced(flare, "H = 1.0e7", "H = 0"), "flare.toml");
    ASSERT_FALSE(cold.scenario);
    EXPECT_EQ(cold.problems.at(0).field, "fumigation");
}

}  // namespace
}  // namespace plumehost

namespace plumehost {
namespace {

TEST(Scenario, BundledExamplesAreValid) {
    std::size_t n = 0;
    // PLUMEHOST_EXAMPLES must be defined by the build as the path of the examples directory.
    // Subdirectories are not entered, and a path that cannot be opened throws, which fails the
    // test.
    for (const auto& e : std::filesystem::directory_iterator(PLUMEHOST_EXAMPLES)) {
        if (e.path().extension() != ".toml") continue;
        ++n;
        // Goes through loadScenario with a path, so reading from disk is covered too, unlike in
        // the tests that hand over text.
        Parsed p = loadScenario(e.path().string());
        // ADD_FAILURE does not stop the test, so one run lists every problem of every example.
        for (const auto& pr : p.problems) ADD_FAILURE() << describe(pr);
    }
    // Without a minimum, an empty or wrong directory would pass, because the loop would have
    // nothing to fail on. Removing examples may mean lowering this number.
    EXPECT_GE(n, 5u);
}

}  // namespace
}  // namespace plumehost

namespace plumehost {
namespace {

// A problem line shows what the user wrote, but never all of an enormous
// value: text is escaped and cut, lists and tables are summarised.
TEST(ProblemLines, ShowEnormousValuesInBrief) {
    std::string list = "[";
    for (int i = 0; i < 200000; ++i) list += (i ? ", " : "") + std::to_string(i % 7);
    list += "]";
    const std::string doc = "model = \"ktl\"\ntitle = \"" + std::string(100000, 'T') +
                            "\\u001b[2J\"\nwindSpeeds = " + list + "\n[\"bad\\nkey\"]\nx = 1\n";
    const Parsed p = readScenario(toml::parse(doc), "big.toml");
    ASSERT_FALSE(p.scenario);
    std::size_t longest = 0;
    bool sawList = false, sawTitle = false;
    for (const auto& problem : p.problems) {
        const std::string line = describe(problem);
        longest = std::max(longest, line.size());
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line.substr(0, 200);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line.substr(0, 200);
        if (problem.field == "windSpeeds") {
            sawList = true;
            EXPECT_NE(line.find("[0, 1, 2, 3, 4, and 199,995 more]"), std::string::npos) << line;
        }
        if (problem.field == "title") {
            sawTitle = true;
            // 100,000 letters, the escape and "[2J": 100,004 characters, 60 shown.
            EXPECT_NE(line.find("... (99,944 more characters)"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(sawList);
    EXPECT_TRUE(sawTitle);
    EXPECT_LT(longest, 400u);
}

}  // namespace
}  // namespace plumehost
