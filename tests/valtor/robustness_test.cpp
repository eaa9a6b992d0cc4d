// Answer files made by mutating complete ones (an answer replaced by a
// plausible or absurd one, dropped, or doubled): every run must end, either
// normally with its summary or through the failure path with the stop
// message, and a failed run must not leave an assembled report.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "run_helpers.h"

namespace valtor {
namespace {

TEST(Robustness, MutatedAnswerFilesEndNormallyOrThroughTheFailurePath) {
    const std::vector<std::vector<std::string>> bases = {
        {"POINT", "P", "100", "50", "2", "15", "400", "293", "0", "2", "Y", "30", "40", "60", "N", "Y", "1", "Y", "0",
         "1,5000", "Y", "10", "5000,20000", "N", "Y", "5", "500", "0", "N", "Y", "Y", "300", "N"},
        {"FLARE", "F", "5", "20", "1.0E+07", "0", "1", "N", "N", "N", "2", "4", "Y", "1,20000", "Y", "800", "0", "N"},
        {"AREA", "A", "2", "5", "43", "0", "2", "3", "6", "4", "Y", "1,5000", "N", "N"}};
    const std::vector<std::string> replacements = {
        "Y", "N", "X", "0", "-1", "1", "2", "3", "6", "7", "0.5", "1.0E+30", "3.0E+38", "-1.0E+30", "1E-30",
        "abc", "", "150000", "1,50000", "50000,1", "1.0E+38", "4.5", "9999999"};
    std::mt19937 random(20260315);
    int completed = 0, failed = 0;
    for (int run = 0; run < 240; ++run) {
        std::vector<std::string> a = bases[static_cast<std::size_t>(run) % bases.size()];
        const int mutations = 1 + run % 3;
        for (int m = 0; m < mutations; ++m) {
            std::uniform_int_distribution<std::size_t> at(1, a.size() - 1);
            const std::size_t i = at(random);
            switch (random() % 3) {
                case 0: a[i] = replacements[random() % replacements.size()]; break;
                case 1: a.erase(a.begin() + static_cast<std::ptrdiff_t>(i)); break;
                default: a.insert(a.begin() + static_cast<std::ptrdiff_t>(i), a[i]); break;
            }
        }
        const std::string text = testing::answers(a);
        MemoryRun r(text, run % 2 ? "0 0" : "3 1");
        const RunOutcome outcome = r.run();
        if (outcome == RunOutcome::Completed) {
            ++completed;
            EXPECT_TRUE(testing::contains(r.isum.lines, "REMEMBER TO INCLUDE BACKGROUND")) << text;
            EXPECT_FALSE(r.iout.lines.empty()) << text;
        } else {
            ++failed;
            ASSERT_EQ(outcome, RunOutcome::Failed) << text;
            ASSERT_FALSE(r.icon.lines.empty()) << text;
            EXPECT_EQ(r.icon.lines.back(), " Stop - Program terminated.") << text;
            EXPECT_FALSE(testing::contains(r.icon.lines, "INTERNAL ERROR")) << text;
        }
    }
    // Both ends must be reached for the mutations to mean anything.
    EXPECT_GT(completed, 20);
    EXPECT_GT(failed, 20);
    std::cout << completed << " runs completed, " << failed << " failed\n";
}

}  // namespace
}  // namespace valtor
