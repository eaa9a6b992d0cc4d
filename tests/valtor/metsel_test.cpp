// The meteorology choice: classes and speeds accepted per urban/rural
// option and class, the echo, and the line in the detail report.
#include <gtest/gtest.h>

#include "run_helpers.h"

namespace valtor {
namespace {

using testing::answers;

struct MetCase {
    const char* name;
    const char* iopt;
    std::vector<std::string> choice;  // IMET and its answers
    std::int32_t NSTAB;
    std::vector<std::int32_t> classes;
    bool LSINGLE;
    float UINP;
    std::vector<std::string> echo;  // "VALTOR.DAT" records of the choice
    std::string line;               // the line written to "VALTOR3.OUT"
};

class Meteorology : public ::testing::TestWithParam<MetCase> {};

// Test listings show the case's name, not its bytes.
void PrintTo(const MetCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Meteorology, SelectsClassesAndSpeeds) {
    const MetCase& c = GetParam();
    // A 5 m stack: no fumigation question.
    MemoryRun run(answers({"MET", "P", "3", "5", "1", "2", "300", "290", "0", c.iopt, "N", "N", "N"}) +
                      answers(c.choice) + answers({"N", "N", "N"}),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed) << c.name;
    EXPECT_EQ(run.state.NSTAB, c.NSTAB) << c.name;
    for (std::size_t i = 0; i < c.classes.size(); ++i) EXPECT_EQ(run.state.ISTAB[i], c.classes[i]) << c.name;
    EXPECT_EQ(run.state.LSINGLE, c.LSINGLE) << c.name;
    EXPECT_EQ(run.state.UINP, c.UINP) << c.name;
    // Echo: title, P, 7 source values, IOPT, two letters, simple terrain; then the choice.
    const auto& dat = run.idat.lines;
    ASSERT_GE(dat.size(), 13 + c.echo.size());
    for (std::size_t i = 0; i < c.echo.size(); ++i) EXPECT_EQ(dat[13 + i], c.echo[i]) << c.name;
    EXPECT_TRUE(testing::contains(run.idet.lines, c.line)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Meteorology,
                         ::testing::Values(MetCase{"urban full meteorology has no class F",
                                                   "1",
                                                   {"1"},
                                                   5,
                                                   {1, 2, 3, 4, 5},
                                                   false,
                                                   1.0f,
                                                   {"           1"},
                                                   " *** FULL METEOROLOGY ***"},
                                           MetCase{"rural full meteorology",
                                                   "2",
                                                   {"1"},
                                                   6,
                                                   {1, 2, 3, 4, 5, 6},
                                                   false,
                                                   1.0f,
                                                   {"           1"},
                                                   " *** FULL METEOROLOGY ***"},
                                           MetCase{"out-of-range choice asked again",
                                                   "2",
                                                   {"4", "0", "1"},
                                                   6,
                                                   {1, 2, 3, 4, 5, 6},
                                                   false,
                                                   1.0f,
                                                   {"           1"},
                                                   " *** FULL METEOROLOGY ***"},
                                           MetCase{"urban class 6 read again",
                                                   "1",
                                                   {"2", "6", "5"},
                                                   1,
                                                   {5},
                                                   false,
                                                   1.0f,
                                                   {"           2", "           5"},
                                                   " *** STABILITY CLASS  5 ONLY ***"},
                                           MetCase{"rural accepts class 6",
                                                   "2",
                                                   {"2", "6"},
                                                   1,
                                                   {6},
                                                   false,
                                                   1.0f,
                                                   {"           2", "           6"},
                                                   " *** STABILITY CLASS  6 ONLY ***"},
                                           MetCase{"class F takes at most 4 m/s, never below 1",
                                                   "2",
                                                   {"3", "6", "5", "0.5", "4"},
                                                   1,
                                                   {6},
                                                   true,
                                                   4.0f,
                                                   {"           3", "           6", "        4.000000"},
                                                   " *** 10-METER WIND SPEED OF   4.0 M/S ONLY ***"},
                                           MetCase{"class D takes 20 m/s",
                                                   "2",
                                                   {"3", "4", "20.5", "20"},
                                                   1,
                                                   {4},
                                                   true,
                                                   20.0f,
                                                   {"           3", "           4", "       20.000000"},
                                                   " *** 10-METER WIND SPEED OF  20.0 M/S ONLY ***"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Meteorology, ReadErrorNamesTheFieldInSixColumns) {
    MemoryRun run(answers({"MET", "P", "3", "5", "1", "2", "300", "290", "0", "2", "N", "N", "N", "3", "6", "fast"}),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Failed);
    ASSERT_EQ(run.icon.lines.size(), 2u);
    EXPECT_EQ(run.icon.lines[0], " ERROR READING: UINP  ");
    EXPECT_EQ(run.icon.lines[1], " Stop - Program terminated.");
}

}  // namespace
}  // namespace valtor
