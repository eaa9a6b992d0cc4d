// Scenario checks: every bad field is named with its value and what is
// allowed, and a good scenario passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plumehost/scenario.h"
#include "plumehost/templates.h"

namespace plumehost {
namespace {

// A complete point-source scenario; cases below append or replace lines.
const std::string kPointHead = R"(model = "valtor"
title = "CHECKS"
)";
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
const std::string kFullMet = "\n[meteorology]\nIMET = 1\n";

std::string point(const std::string& head, const std::string& source, const std::string& tail) {
    return kPointHead + head + source + tail;
}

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

struct BadCase {
    const char* name;
    std::string text;
    const char* field;    // the field the problem names
    const char* message;  // a part of what it says
};

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return s.replace(at, from.size(), to);
}

class BadScenario : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenario, IsRejectedWithTheFieldValueAndWhatIsAllowed) {
    const BadCase& c = GetParam();
    Parsed p = parseScenario(c.text, "bad.toml");
    EXPECT_FALSE(p.scenario.has_value());
    bool found = false;
    std::string all;
    for (const auto& pr : p.problems) {
        all += describe(pr) + "\n";
        if (pr.field == c.field && describe(pr).find(c.message) != std::string::npos) found = true;
        EXPECT_EQ(pr.where.rfind("bad.toml", 0), 0u) << describe(pr);
    }
    EXPECT_TRUE(found) << "expected a problem with " << c.field << " saying '" << c.message << "'; got:\n" << all;
}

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
                point("simple_terrain = true\n", kPointSource, kFullMet + "[[automated]]\nHTER = 40\nXMIN = 1\nXMAX = 100\n"),
                "automated[1].HTER", "above the release height of 30 m"},
        BadCase{"TerrainOnFlatGround", point("", kPointSource, kFullMet + "[[automated]]\nHTER = 5\nXMIN = 1\nXMAX = 100\n"),
                "automated[1].HTER", "simple_terrain = true"},
        BadCase{"XmaxBelowXmin", point("", kPointSource, kFullMet + "[[automated]]\nXMIN = 500\nXMAX = 100\n"),
                "automated[1].XMAX", "must not be below XMIN = 500 m"},
        BadCase{"TooManyPlotPoints",
                // 51 distances in the first pass and one more in each of 26
                // passes at 50000 m make 77.
                point("simple_terrain = true\n", kPointSource, kFullMet + [] {
                    std::string s = "[[automated]]\nHTER = 0\nXMIN = 1\nXMAX = 50000\n";
                    for (int i = 0; i < 26; ++i) s += "[[automated]]\nHTER = 0\nXMIN = 50000\nXMAX = 50000\n";
                    return s;
                }()),
                "automated", "computes 77 distances in all; the plot data hold at most 76"},
        BadCase{"DiscreteTooFar", point("", kPointSource, kFullMet + "[[discrete]]\ndistances = [500, 150000]\n"),
                "discrete[1].distances[2]", "from 1 to 100000 m"},
        BadCase{"WindTooHighForClassF",
                point("", kPointSource, "\n[meteorology]\nIMET = 3\nIST = 6\nUINP = 5\n"), "meteorology.UINP",
                "= 5: must be from 1 to 4 m/s for class 6"},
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
                point("", kPointSource, kFullMet + "[complex_terrain]\nterrain = [[50, 1000]]\ncontinue_simple = false\n"),
                "meteorology", "continue_simple = false"},
        BadCase{"TitleTooLong", replaced(point("", kPointSource, kFullMet), "\"CHECKS\"", "\"" + std::string(80, 'T') + "\""),
                "title", "at most 79"},
        BadCase{"UnknownModel", "model = \"gauss\"\ntitle = \"X\"\n", "model", "\"valtor\", \"puff\" or \"ktl\""},
        BadCase{"NotToml", "model = \"valtor\n", "", "is not valid TOML"},
        BadCase{"KtlTenWinds", kKtl + "title = \"T\"\nwindSpeeds = [1,2,3,4,5,6,7,8,9,10]\n", "windSpeeds",
                "has 10 values; it must be a list of 1 to 9 numbers"},
        BadCase{"KtlThirtyOneReceptors",
                replaced(kKtl, "receptorDistances = [100, 500]",
                         "receptorDistances = [" + [] {
                             std::string s;
                             for (int i = 1; i <= 31; ++i) s += std::to_string(i * 10) + (i < 31 ? "," : "");
                             return s;
                         }() + "]") +
                    "title = \"T\"\nwindSpeeds = [1]\n",
                "receptorDistances", "has 31 values"},
        BadCase{"KtlTitleComma", kKtl + "title = \"VENT, NORTH\"\nwindSpeeds = [1]\n", "title", "without commas"},
        BadCase{"KtlReportOutsideTheRun", kKtl + "title = \"T\"\nwindSpeeds = [1]\noutputFileName = \"../KTL.OUT\"\n",
                "outputFileName", "plain file name"},
        // KTL drops the blanks after the name, so the host would look for
        // a file that is not there.
        BadCase{"KtlReportNameEndsInBlanks", kKtl + "title = \"T\"\nwindSpeeds = [1]\noutputFileName = \"DENSE.RPT   \"\n",
                "outputFileName", "not ending with a blank"},
        BadCase{"KtlReportOverInput", kKtl + "title = \"T\"\nwindSpeeds = [1]\noutputFileName = \"ktlin.dat\"\n",
                "outputFileName", "would replace a file of the run"},
        BadCase{"KtlFiveTemperatures",
                replaced(kKtl, "[293, 293, 293, 293, 293, 293]", "[293, 293, 293, 293, 293]") + "title = \"T\"\nwindSpeeds = [1]\n",
                "ambientTemps", "a list of 6 numbers"},
        BadCase{"PuffDminBeforeTheLastCase",
                "model = \"puff\"\ntitle = \"P\"\n[[case]]\nDMIN = 1\n[case.source]\nQMASS = 1\nHREL = 0\nSR0 = 0\nSZ0 = "
                "0\n[[case]]\nISEL = 1\n",
                "case[1].DMIN", "last case only"},
        BadCase{"PuffNoSource", "model = \"puff\"\ntitle = \"P\"\n[[case]]\nISEL = 1\n", "case", "no case gives"},
        BadCase{"PuffIselMissing",
                "model = \"puff\"\ntitle = \"P\"\n[[case]]\n[case.source]\nQMASS = 1\nHREL = 0\nSR0 = 0\nSZ0 = 0\n",
                "case[1].ISEL", "is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Scenario, ReportsEveryProblemOfAFileWithItsLine) {
    const std::string text = point("", replaced(replaced(kPointSource, "Q = 100", "Q = -1"), "DS = 1", "DS = -2"),
                                   "\n[meteorology]\nIMET = 4\n");
    Parsed p = parseScenario(text, "f.toml");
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

TEST(Scenario, EveryTemplateIsAValidScenario) {
    for (const char* m : {"valtor", "puff", "ktl"}) {
        auto t = scenarioTemplate(m);
        ASSERT_TRUE(t) << m;
        Parsed p = parseScenario(*t, m);
        std::string all;
        for (const auto& pr : p.problems) all += describe(pr) + "\n";
        ASSERT_TRUE(p.scenario) << all;
        EXPECT_EQ(modelName(*p.scenario), m);
    }
    EXPECT_FALSE(scenarioTemplate("gauss"));
}

TEST(Scenario, FlareReleaseHeightDecidesFumigationAsTheModelDoes) {
    // HSTK 5 m and H 1.0E+07 cal/s give an effective height of about 15.1 m,
    // so fumigation is asked; with H = 0 the height is 5 m and it is not.
    const std::string flare = kPointHead + "[source]\ntype = \"flare\"\nQ = 10\nHSTK = 5\nH = 1.0e7\nZR = 0\nIOPT = 2\n" +
                              kFullMet + "[fumigation]\n";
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
    for (const auto& e : std::filesystem::directory_iterator(PLUMEHOST_EXAMPLES)) {
        if (e.path().extension() != ".toml") continue;
        ++n;
        Parsed p = loadScenario(e.path().string());
        for (const auto& pr : p.problems) ADD_FAILURE() << describe(pr);
    }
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
    const std::string doc = "model = \"ktl\"\ntitle = \"" + std::string(100000, 'T') + "\\u001b[2J\"\nwindSpeeds = " +
                            list + "\n[\"bad\\nkey\"]\nx = 1\n";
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
