// The automated and discrete distance procedures: which distances are
// computed, the terrain passes and their rules, the progress line, the
// refined maximum, the plot file and the table capacities.
#include <gtest/gtest.h>

#include <string>

#include "run_helpers.h"

namespace valtor {
namespace {

using testing::answers;
using testing::contains;
using testing::join;
using testing::kRuralStack;
using testing::rowDistances;

constexpr const char* kMaxLine = "MAXIMUM 1-HR CONCENTRATION AT OR BEYOND";

// A whole number in an F<w>.0 field: right-justified digits and the point.
std::string whole(int v, std::size_t w) {
    std::string s = std::to_string(v) + ".";
    return std::string(w - s.size(), ' ') + s;
}

// Terrain-summary lines: 8X, F6.0, 7X, F7.0, then 5X, F7.0 or 9X, "--".
std::string rangeLine(int h, int xmin, int xmax) {
    return std::string(8, ' ') + whole(h, 6) + std::string(7, ' ') + whole(xmin, 7) + std::string(5, ' ') +
           whole(xmax, 7);
}
std::string discreteLine(int h, int x) {
    return std::string(8, ' ') + whole(h, 6) + std::string(7, ' ') + whole(x, 7) + std::string(9, ' ') + "--";
}

struct RangeCase {
    const char* range;
    std::vector<float> distances;  // empty: check the count only
    std::size_t count;
};

class AutomatedRange : public ::testing::TestWithParam<RangeCase> {};

// Test listings show the range, not the case's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.range; }

TEST_P(AutomatedRange, ComputesTheDistancesInsideTheRange) {
    const RangeCase& c = GetParam();
    MemoryRun run(join({{"AUTO", "P"}, kRuralStack, {"N", "1", "Y", c.range, "N", "N", "N"}}), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    auto xs = rowDistances(run.idet.lines, "-------  ----------", kMaxLine);
    EXPECT_EQ(xs.size(), c.count);
    if (!c.distances.empty()) {
        EXPECT_EQ(xs, c.distances);
    }
    EXPECT_EQ(run.state.GN, static_cast<float>(c.count));
}

INSTANTIATE_TEST_SUITE_P(Cases, AutomatedRange,
                         ::testing::Values(RangeCase{"1,50000", {}, 51},
                                           RangeCase{"250,5000",
                                                     {250,  300,  400,  500,  600,  700,  800,  900,  1000, 1100, 1200,
                                                      1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300,
                                                      2400, 2500, 2600, 2700, 2800, 2900, 3000, 3500, 4000, 4500, 5000},
                                                     33},
                                           RangeCase{"5000,100", {5000}, 1}, RangeCase{"-20,150", {1, 100}, 2}));

// Simple elevated terrain over three passes: a lower terrain height and a
// range starting before the previous one ended are read again, a height
// above the stack is used as the stack height.
TEST(AutomatedPasses, EnforceRisingTerrainAndAdvancingRanges) {
    MemoryRun run(join({{"PASSES", "P"},
                        kRuralStack,
                        {"Y", "1", "Y", "10", "1,1000", "Y", "5", "20", "500,2000", "2000,3000", "Y", "80", "3000,5000",
                         "N", "N", "N", "N"}}),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    const auto& dat = run.idat.lines;
    // Echo of the three passes: height, range, answer; the rejected values are absent.
    EXPECT_TRUE(contains(dat, "     1.00, 1000.00"));
    EXPECT_FALSE(contains(dat, "   500.00, 2000.00"));
    EXPECT_TRUE(contains(dat, "  2000.00, 3000.00"));
    EXPECT_TRUE(contains(dat, "       50.000000"));  // 80 m terrain above the 50 m stack
    EXPECT_FALSE(contains(dat, "       5.000000"));
    ASSERT_EQ(run.state.NTER, 3);
    EXPECT_EQ(run.state.THT[0], 10.0f);
    EXPECT_EQ(run.state.THT[1], 20.0f);
    EXPECT_EQ(run.state.THT[2], 50.0f);
    EXPECT_EQ(run.state.TXMIN[2], 3000.0f);
    EXPECT_EQ(run.state.TXMAX[2], 5000.0f);
    // Plot points: 11 + 11 + 5 distances, sorted in "GRAPH.FIL".
    EXPECT_EQ(run.state.GN, 27.0f);
    const auto& g = run.igrf.lines;
    ASSERT_EQ(g.size(), 5u + 2u * 27u + 2u);
    EXPECT_EQ(g[1], "   27.00    ");
    EXPECT_EQ(g[2], "   1.000    ");  // the first distance computed
    for (std::size_t i = 1; i < 27; ++i)
        EXPECT_LE(std::stof(g[5 + 2 * (i - 1) + 1]), std::stof(g[5 + 2 * i + 1])) << "point " << i;
    // The terrain summary lists each pass with its range.
    EXPECT_TRUE(contains(run.idet.lines, rangeLine(50, 3000, 5000)));
    EXPECT_TRUE(contains(run.idet.lines, rangeLine(10, 1, 1000)));
    // Every pass has its own heading and maximum row.
    std::size_t headings = 0;
    for (const auto& l : run.idet.lines) headings += l.find(kMaxLine) != std::string::npos;
    EXPECT_EQ(headings, 3u);
}

TEST(AutomatedMaximum, RefinedMaximumIsAtLeastThePassMaximumAndFeedsTheSummary) {
    MemoryRun run(join({{"MAX", "P"}, kRuralStack, {"N", "1", "Y", "1,50000", "N", "N", "N"}}), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    const auto& det = run.idet.lines;
    const std::size_t m = testing::indexOf(det, kMaxLine);
    ASSERT_LT(m + 1, det.size());
    float tableMax = 0.0f;
    for (std::size_t i = 0; i < m; ++i)
        if (det[i].size() == 78 && det[i][7] == '.' && det[i].find("E") == std::string::npos)
            tableMax = std::max(tableMax, std::stof(det[i].substr(10, 10)));
    ASSERT_GT(tableMax, 0.0f);
    const float refined = std::stof(det[m + 1].substr(10, 10));
    EXPECT_GE(refined, tableMax);
    EXPECT_EQ(run.state.XSIMP, std::stof(det[m + 1].substr(1, 7)));
    EXPECT_NE(run.state.XSIMP, 800.0f);  // the search moved off the table distance
    EXPECT_TRUE(contains(run.isum.lines, " SIMPLE TERRAIN  "));
    // "GRAPH.FIL" carries the maximum and its distance after the count and first distance.
    EXPECT_EQ(std::stof(run.igrf.lines[4]), run.state.XSIMP);
}

// A building whose scale length makes every distance of the range lie
// within 3 scale lengths: every row is "NA", no search, a zero maximum.
TEST(AutomatedMaximum, AllZeroPassGivesTheUnrefinedZeroRow) {
    MemoryRun run(join({{"NA", "P", "100", "50", "2", "15", "400", "293", "0", "2", "Y", "50", "100", "100", "N"},
                        {"N", "1", "Y", "1,100", "N", "N", "N"}}),
                  "0 0");
    auto outcome = run.run();
    ASSERT_NE(outcome, RunOutcome::Failed) << (run.icon.lines.empty() ? "" : run.icon.lines[0]);
    const auto& det = run.idet.lines;
    const std::size_t m = testing::indexOf(det, kMaxLine);
    ASSERT_LT(m + 1, det.size());
    EXPECT_EQ(det[m + 1].substr(0, 30), "      1.   .0000        0     ");
    EXPECT_EQ(det[m + 1].substr(76), "  ");
    EXPECT_EQ(det[m - 2].substr(76), "NA");
    EXPECT_EQ(run.state.CSIMP, 0.0f);
}

struct ProgressCase {
    const char* name;
    const char* distnum;
    std::vector<std::string> distances;  // from the automated question on
    std::vector<std::int32_t> shown;     // every percentage of the console, in order
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Progress, StaysBelow100UntilTheClosingLine) {
    const ProgressCase& c = GetParam();
    MemoryRun run(join({{"PROGRESS", "P"}, kRuralStack, {"N", "1"}}) + answers(c.distances), c.distnum);
    ASSERT_EQ(run.run(), RunOutcome::Completed) << c.name;
    std::vector<std::int32_t> shown;
    for (const auto& l : run.icon.lines)
        if (l.size() == 45 && l[0] == '+' && l.substr(34) == " % Complete") shown.push_back(std::stoi(l.substr(31, 3)));
    EXPECT_EQ(shown, c.shown) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Progress,
    ::testing::Values(
        // The total counts every automated distance beyond XMIN (51) and the
        // 2 announced discrete ones, whatever XMAX: 1/53 .. 5/53.
        ProgressCase{
            "automated then discrete", "2 0", {"Y", "1,200", "Y", "300", "400", "0", "N", "N"}, {2, 4, 6, 8, 9, 100}},
        // Nothing sets the total without automated distances: the announced counts stand in.
        ProgressCase{"discrete only, announced", "4 0", {"N", "Y", "300", "400", "0", "N", "N"}, {25, 50, 100}},
        ProgressCase{"discrete only, nothing announced", "0 0", {"N", "Y", "300", "400", "0", "N", "N"}, {99, 99, 100}},
        // A partial range never reaches 99: no closing line from the automated distances.
        ProgressCase{"automated only, partial range", "0 0", {"Y", "1,200", "N", "N", "N"}, {2, 4, 6}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Progress, FullAutomatedRangeClosesAt100WithoutDiscreteDistances) {
    MemoryRun run(join({{"PROGRESS", "P"}, kRuralStack, {"N", "1", "Y", "1,50000", "N", "N", "N"}}), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    std::vector<std::int32_t> shown;
    for (const auto& l : run.icon.lines)
        if (l.size() == 45 && l[0] == '+') shown.push_back(std::stoi(l.substr(31, 3)));
    ASSERT_EQ(shown.size(), 52u);
    EXPECT_EQ(shown[49], 98);  // 50/51
    EXPECT_EQ(shown[50], 99);  // 51/51, held below 100
    EXPECT_EQ(shown[51], 100);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

TEST(DiscreteDistances, ListEndsBelowOneAndDistancesBeyondRangeAreReadAgain) {
    MemoryRun run(join({{"DISC", "P"}, kRuralStack, {"N", "1", "N", "Y", "100", "150000", "500", "0.5", "N", "N"}}),
                  "2 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_EQ(rowDistances(run.idet.lines, "-------  ----------", "DWASH=   MEANS"), (std::vector<float>{100, 500}));
    const auto& dat = run.idat.lines;
    EXPECT_TRUE(contains(dat, "      100.000000"));
    EXPECT_TRUE(contains(dat, "      500.000000"));
    EXPECT_TRUE(contains(dat, "    5.000000E-01"));
    EXPECT_FALSE(contains(dat, "150000"));
    EXPECT_FALSE(contains(dat, "1.500000E+05"));
    // Flat terrain: no terrain summary; two entries all the same.
    EXPECT_EQ(run.state.NTER, 2);
    EXPECT_EQ(run.state.TXMAX[0], 0.0f);
    EXPECT_FALSE(contains(run.idet.lines, "SUMMARY OF TERRAIN HEIGHTS"));
    EXPECT_EQ(run.igrf.lines.size(), 2u);
}

TEST(DiscreteDistances, TerrainSummaryEndsEachDiscreteLineWithDashes) {
    MemoryRun run(join({{"DISC", "P"},
                        kRuralStack,
                        {"Y", "1", "N", "Y", "30", "800", "0", "Y", "10", "900", "0", "N", "N", "N"}}),
                  "2 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    // A lower height than the previous pass is accepted here.
    EXPECT_TRUE(contains(run.idet.lines, discreteLine(30, 800)));
    EXPECT_TRUE(contains(run.idet.lines, discreteLine(10, 900)));
}

// More than 76 plot points and more than 50 terrain entries: the tables
// keep their first entries and the report says what was left out.
TEST(Capacities, ExtraPlotPointsAndTerrainEntriesAreNotStoredButReported) {
    std::string text = answers({"CAPACITY", "P"}) + answers(kRuralStack) + answers({"Y", "1", "Y", "0", "1,50000"});
    // 51 points in the first pass, then 30 passes of one distance each.
    for (int i = 0; i < 30; ++i) text += answers({"Y", "0", "50000,50000"});
    text += answers({"N", "N", "N", "N"});
    MemoryRun run(text, "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_EQ(run.state.GN, 76.0f);
    EXPECT_EQ(run.igrf.lines.size(), 5u + 2u * 76u + 2u);
    EXPECT_EQ(run.igrf.lines[1], "   76.00    ");
    EXPECT_EQ(run.context.plotPointsDropped, 81 - 76);
    EXPECT_TRUE(contains(run.idet.lines, "GRAPH.FIL HOLDS THE FIRST 76 DISTANCES;    5 LATER DISTANCES NOT PLOTTED"));
    EXPECT_EQ(run.state.NTER, 31);

    std::string many = answers({"MANY", "P"}) + answers(kRuralStack) + answers({"Y", "1", "N", "Y", "0"});
    for (int i = 1; i <= 53; ++i) many += answers({std::to_string(100 * i)});
    many += answers({"0", "N", "N", "N"});
    MemoryRun discrete(many, "53 0");
    ASSERT_EQ(discrete.run(), RunOutcome::Completed);
    EXPECT_EQ(discrete.state.NTER, 50);
    EXPECT_EQ(discrete.context.terrainEntriesDropped, 3);
    EXPECT_TRUE(contains(discrete.idet.lines, discreteLine(0, 5000)));
    EXPECT_FALSE(contains(discrete.idet.lines, discreteLine(0, 5100)));
    EXPECT_TRUE(contains(discrete.idet.lines, "THE SUMMARY HOLDS THE FIRST 50 ENTRIES;    3 LATER ENTRIES NOT LISTED"));
    // Every distance still has its table row.
    EXPECT_EQ(rowDistances(discrete.idet.lines, "-------  ----------", "DWASH=   MEANS").size(), 53u);
}

}  // namespace
}  // namespace valtor
