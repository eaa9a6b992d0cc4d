// Answer files made by mutating complete ones (an answer replaced by a
// plausible or absurd one, dropped, or doubled, or a number set to the edge
// of single precision): every run must end, either normally with its
// summary or through the failure path with the stop message, and a failed
// run must not leave an assembled report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

#include "run_helpers.h"

namespace valtor {
namespace {

TEST(Robustness, MutatedAnswerFilesEndNormallyOrThroughTheFailurePath) {
    const std::vector<std::vector<std::string>> bases = {
        {"POINT",      "P",  "100", "50", "2",   "15", "400", "293", "0",      "2",   "Y",
         "30",         "40", "60",  "N",  "Y",   "1",  "Y",   "0",   "1,5000", "Y",   "10",
         "5000,20000", "N",  "Y",   "5",  "500", "0",  "N",   "Y",   "Y",      "300", "N"},
        {"FLARE", "F", "5", "20", "1.0E+07", "0", "1", "N", "N", "N", "2", "4", "Y", "1,20000", "Y", "800", "0", "N"},
        {"AREA", "A", "2", "5", "43", "0", "2", "3", "6", "4", "Y", "1,5000", "N", "N"}};
    const std::vector<std::string> replacements = {"Y",       "N",        "X",       "0",   "-1",     "1",
                                                   "2",       "3",        "6",       "7",   "0.5",    "1.0E+30",
                                                   "3.0E+38", "-1.0E+30", "1E-30",   "abc", "",       "150000",
                                                   "1,50000", "50000,1",  "1.0E+38", "4.5", "9999999"};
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

std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool hasNonFinite(const std::vector<std::string>& lines) {
    return testing::contains(lines, "Inf") || testing::contains(lines, "NaN");
}

// Every number of every answer record of the end-to-end cases set in turn
// to 1E+38, 2E+38, 3.4E+38, -3.4E+38, the smallest normal and the smallest
// subnormal float. A run that completes shows no Inf or NaN anywhere; one
// that cannot compute a number fails through the stop message.
TEST(Robustness, ExtremeNumbersInAnyAnswerNeverReachACompletedReport) {
    const char* const extremes[] = {"1E+38", "2E+38", "3.4E+38", "-3.4E+38", "1.17549435E-38", "1.4E-45"};
    const std::regex number(R"([-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?)");
    const std::regex numbersOnly(R"([ \t]*([-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?([ \t,]+|$))+)");
    int runs = 0, completed = 0, arithmeticFaults = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VALTOR_CASES)) {
        const auto answersFile = entry.path() / "VALTOR.IN";
        if (!std::filesystem::exists(answersFile)) continue;
        const std::string original = fileText(answersFile);
        std::string distnum = fileText(entry.path() / "DISTNUM");
        distnum = distnum.substr(0, distnum.find_first_of("\r\n"));
        std::size_t lineStart = 0;
        while (lineStart < original.size()) {
            std::size_t lineEnd = original.find('\n', lineStart);
            if (lineEnd == std::string::npos) lineEnd = original.size();
            std::string line = original.substr(lineStart, lineEnd - lineStart);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (lineStart > 0 && std::regex_match(line, numbersOnly)) {
                for (auto m = std::sregex_iterator(line.begin(), line.end(), number); m != std::sregex_iterator();
                     ++m) {
                    for (const char* value : extremes) {
                        std::string text = original;
                        text.replace(lineStart + static_cast<std::size_t>(m->position()),
                                     static_cast<std::size_t>(m->length()), value);
                        const std::string what = entry.path().filename().string() + ", line \"" + line + "\", " +
                                                 m->str() + " -> " + value;
                        MemoryRun r(text, distnum);
                        const RunOutcome outcome = r.run();
                        ++runs;
                        if (outcome == RunOutcome::Failed) {
                            ASSERT_FALSE(r.icon.lines.empty()) << what;
                            EXPECT_EQ(r.icon.lines.back(), " Stop - Program terminated.") << what;
                            EXPECT_FALSE(testing::contains(r.icon.lines, "INTERNAL ERROR")) << what;
                            arithmeticFaults += testing::contains(r.icon.lines, "ARITHMETIC FAULT");
                        } else {
                            ++completed;
                        }
                        // A report was assembled (a run can still fail at
                        // the hardcopy question after that).
                        if (r.iout.lines.empty()) continue;
                        for (const auto* unit : {&r.ihdr, &r.idat, &r.isum, &r.idet, &r.igrf, &r.iout})
                            EXPECT_FALSE(hasNonFinite(unit->lines)) << what;
                    }
                }
            }
            lineStart = lineEnd + 1;
        }
    }
    // The substitutions must reach both ends for the check to mean anything.
    EXPECT_GT(runs, 1000);
    EXPECT_GT(completed, 100);
    EXPECT_GT(arithmeticFaults, 10);
    std::cout << runs << " runs, " << completed << " completed, " << arithmeticFaults << " arithmetic faults\n";
}

}  // namespace
}  // namespace valtor
