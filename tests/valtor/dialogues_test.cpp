// The source dialogues: range tests and their restart at Q, the IOPT rules,
// building answers, derived flare and area values, and the input page.
#include <gtest/gtest.h>

#include <cmath>

#include "run_helpers.h"

namespace valtor {
namespace {

using testing::answers;
using testing::contains;

// After the source dialogue of a point source of height HS < 10 m (no
// fumigation question): flat terrain, full meteorology, no distances.
constexpr std::string_view kShortTail = "N\r\n1\r\nN\r\nN\r\nN\r\n";

struct PointCase {
    const char* name;
    std::string dialogue;           // answers of POINT, from Q to the complex-terrain answer
    std::vector<std::string> echo;  // expected "VALTOR.DAT" records after "P"
    float Q, TS, TA;
    std::int32_t IOPT;
};

// The plain TEST cases below reuse the suite name without this fixture. They take no parameter,
// and the parameterized ones are registered as Cases/PointDialogue, which keeps the two apart.
class PointDialogue : public ::testing::TestWithParam<PointCase> {};

// Test listings show the case's name, not its bytes.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

TEST_P(PointDialogue, RestartsAtQAndEchoesEveryValueRead) {
    const PointCase& c = GetParam();
    // The whole input is prepared in advance and consumed in order, so a question asked too often
    // or too rarely shifts the later answers and can show up as wrong echoes or values.
    MemoryRun run(answers({"TITLE", "P"}) + c.dialogue + std::string(kShortTail), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed) << c.name;
    const auto& dat = run.idat.lines;
    // At least, not exactly: the list may be shorter than the file. The check also guards the
    // indexing below.
    ASSERT_GE(dat.size(), 2 + c.echo.size()) << c.name;
    EXPECT_EQ(dat[1], "P");
    for (std::size_t i = 0; i < c.echo.size(); ++i) EXPECT_EQ(dat[2 + i], c.echo[i]) << c.name << " echo " << i;
    EXPECT_EQ(run.state.Q, c.Q) << c.name;
    EXPECT_EQ(run.state.TS, c.TS) << c.name;
    EXPECT_EQ(run.state.TA, c.TA) << c.name;
    EXPECT_EQ(run.state.IOPT, c.IOPT) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointDialogue,
    ::testing::Values(
        PointCase{"zero emission rate read again as Q",
                  answers({"0", "7", "5", "1", "2", "300", "290", "0", "1", "N", "N"}),
                  {"  .0000    ", "  7.000    ", "  5.000    ", "  1.000    ", "  2.000    ", "  300.0    ",
                   "  290.0    ", "  .0000    ", "           1", "N", "N"},
                  7.0f,
                  300.0f,
                  290.0f,
                  1},
        PointCase{"negative TA restarts at Q, not at TA",
                  answers({"3", "5", "1", "2", "300", "-1", "4", "5", "1", "2", "310", "280", "0", "2", "N", "N"}),
                  {"  3.000    ", "  5.000    ", "  1.000    ", "  2.000    ", "  300.0    ", " -1.000    ",
                   "  4.000    ", "  5.000    ", "  1.000    ", "  2.000    ", "  310.0    ", "  280.0    ",
                   "  .0000    ", "           2", "N", "N"},
                  4.0f,
                  310.0f,
                  280.0f,
                  2},
        PointCase{"zero stack temperature is rejected like a range failure",
                  answers({"3", "5", "1", "2", "0", "4", "5", "1", "2", "320", "290", "0", "2", "N", "N"}),
                  {"  3.000    ", "  5.000    ", "  1.000    ", "  2.000    ", "  .0000    ", "  4.000    "},
                  4.0f,
                  320.0f,
                  290.0f,
                  2},
        PointCase{"zero ambient temperature is rejected like a range failure",
                  answers({"3", "5", "1", "2", "300", "0", "6", "5", "1", "2", "300", "290", "0", "1", "N", "N"}),
                  {"  3.000    ", "  5.000    ", "  1.000    ", "  2.000    ", "  300.0    ", "  .0000    ",
                   "  6.000    "},
                  6.0f,
                  300.0f,
                  290.0f,
                  1},
        PointCase{"IOPT 3 reads IOPT again, IOPT -1 restarts at Q",
                  answers({"3", "5", "1", "2", "300", "290", "0", "3", "-1", "8", "5", "1", "2", "300", "290", "0", "2",
                           "N", "N"}),
                  {"  3.000    ", "  5.000    ", "  1.000    ", "  2.000    ", "  300.0    ", "  290.0    ",
                   "  .0000    ", "           3", "          -1", "  8.000    "},
                  8.0f,
                  300.0f,
                  290.0f,
                  2}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PointDialogue, BuildingDimensionsAreOrderedAndShownOnThePage) {
    MemoryRun run(answers({"TITLE", "P", "3", "5", "1", "2", "300", "290", "0", "1", "Y", "20", "50", "30", "N"}) +
                      std::string(kShortTail),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_EQ(run.state.HB, 20.0f);
    // The answers come as 50, then 30; the smaller must end in HL and the larger in HW. HWP is the
    // diagonal of the two: sqrt(30 * 30 + 50 * 50) = sqrt(3400) = 58.31.
    EXPECT_EQ(run.state.HL, 30.0f);
    EXPECT_EQ(run.state.HW, 50.0f);
    EXPECT_NEAR(run.state.HWP, 58.31f, 0.005f);
    EXPECT_TRUE(contains(run.ihdr.lines, "    MIN HORIZ BLDG DIM (M) =    30.00"));
    EXPECT_TRUE(contains(run.ihdr.lines, "    MAX HORIZ BLDG DIM (M) =    50.00"));
}

// A building answer that fails its range test sends the dialogue back to
// Q; declining the building afterwards must leave no building behind.
TEST(PointDialogue, DecliningTheBuildingAfterARejectedAnswerLeavesNoBuilding) {
    MemoryRun run(answers({"TITLE", "P", "3", "5", "1", "2",   "300", "290", "0", "1", "Y", "20",
                           "-4",    "3", "5", "1", "2", "300", "290", "0",   "1", "N", "N"}) +
                      std::string(kShortTail),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_EQ(run.state.HB, 0.0f);
    EXPECT_EQ(run.state.HL, 0.0f);
    EXPECT_EQ(run.state.HW, 0.0f);
    EXPECT_EQ(run.state.HWP, 0.0f);
    EXPECT_TRUE(contains(run.ihdr.lines, "    BUILDING HEIGHT (M)    =      .00"));
}

TEST(PointDialogue, ZeroVelocityAndDiameterShowAsEnteredAndAreFloored) {
    MemoryRun run(answers({"TITLE", "P", "3", "5", "0", "0", "300", "290", "0", "1", "N", "N"}) +
                      std::string(kShortTail),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_TRUE(contains(run.ihdr.lines, "    STK EXIT VELOCITY (M/S)=    .0000"));
    EXPECT_TRUE(contains(run.ihdr.lines, "    STK INSIDE DIAM (M)    =      .00"));
    EXPECT_EQ(run.state.VS, 1.0E-05f);
    EXPECT_EQ(run.state.DS, 1.0E-05f);
}

TEST(PageHeader, DateAndTimeEndInColumn76) {
    MemoryRun run(answers({"TITLE", "P", "3", "5", "1", "2", "300", "290", "0", "1", "N", "N"}) +
                      std::string(kShortTail),
                  "0 0");
    // The clock is replaced before the run, so the page carries a fixed time. Its single digits
    // show that the fields are padded with zeros.
    run.context.clock = [] { return platform::LocalTime{2005, 7, 4, 23, 9, 1}; };
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    ASSERT_GE(run.ihdr.lines.size(), 3u);
    // The 1 and 67 blanks fill columns 1 to 68, so the eight characters of the date end in column
    // 76; the time line has 68 blanks instead. The date's order is month, day, year.
    EXPECT_EQ(run.ihdr.lines[0], "1" + std::string(67, ' ') + "07-04-05");
    EXPECT_EQ(run.ihdr.lines[1], std::string(68, ' ') + "23:09:01");
    EXPECT_EQ(run.ihdr.lines[2], "  *** VALTOR-1.2 MODEL RUN ***");
    EXPECT_EQ(run.ihdr.lines[3], "  *** VERSION DATED  91/10 ***");
}

struct FlareCase {
    float H;       // cal/s
    float DS, HS;  // expected derived diameter and release height, m
    // Applies to both derived values. With H = 0 the expected DS is itself only 1.0E-05, so the
    // 0.001 of the other case would accept a plain 0.
    float tolerance;
};

class FlareDialogue : public ::testing::TestWithParam<FlareCase> {};

void PrintTo(const FlareCase& c, std::ostream* os) { *os << "H = " << c.H; }

// Hand values: DS = 9.88E-04 * sqrt(0.45 H), HS = HSTK + 4.56E-03 * H**0.478.
TEST_P(FlareDialogue, DerivesTheStackValuesOfTheFlame) {
    const FlareCase& c = GetParam();
    char h[32];
    std::snprintf(h, sizeof h, "%g", static_cast<double>(c.H));
    MemoryRun run(answers({"FLARE", "F", "10", "5", h, "0", "1", "N", "N"}) + std::string(kShortTail), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_NEAR(run.state.DS, c.DS, c.tolerance);
    EXPECT_NEAR(run.state.HS, c.HS, c.tolerance);
    // The script supplies no answers for these three; they must come out the same for both values
    // of H.
    EXPECT_EQ(run.state.VS, 20.0f);
    EXPECT_EQ(run.state.TS, 1273.0f);
    EXPECT_EQ(run.state.TA, 293.0f);
    EXPECT_EQ(run.idat.lines[2], "   10.00    ");  // 1X, G11.4
    EXPECT_TRUE(contains(run.ihdr.lines, "  *** VERSION DATED  90XXX ***"));
    EXPECT_TRUE(contains(run.ihdr.lines, "    SOURCE TYPE            =    FLARE"));
}

// For H = 0 the flame adds nothing: DS is raised to the floor and HS stays at the 5 m typed. For H
// = 1.0E+07, DS = 9.88E-04 * sqrt(4.5E+06) = 2.0959 and HS = 5 + 10.115 = 15.115.
INSTANTIATE_TEST_SUITE_P(Cases, FlareDialogue,
                         ::testing::Values(FlareCase{0.0f, 1.0E-05f, 5.0f, 1e-7f},
                                           FlareCase{1.0E+07f, 2.0959f, 15.115f, 0.001f}));

TEST(AreaDialogue, SetsTheInitialSpreadAndAsksNoTerrainOrFumigation) {
    // Rural, 20 m high: a point source would be asked the simple-terrain
    // and fumigation questions; the area source goes straight on to IMET.
    MemoryRun run(answers({"AREA", "A", "10", "20", "43", "0", "2", "1", "N", "N", "N"}), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    // A side of 43 m gives 10 m, which is the side divided by 4.3.
    EXPECT_FLOAT_EQ(run.state.SYINIT, 10.0f);
    // FLAT must hold although no terrain question was answered: the 1 after IOPT 2 is meant for
    // IMET, and a terrain question would have taken it.
    EXPECT_TRUE(run.state.FLAT);
    EXPECT_EQ(run.state.FB, 0.0f);
    EXPECT_EQ(run.state.HWP, 0.0f);
    EXPECT_TRUE(contains(run.ihdr.lines, "    LENGTH OF SIDE (M)  =    43.00"));
    EXPECT_TRUE(contains(run.ihdr.lines, "  *** VERSION DATED  90XXX ***"));
}

}  // namespace
}  // namespace valtor
