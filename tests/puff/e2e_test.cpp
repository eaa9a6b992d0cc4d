// End-to-end runs of the built program. Every folder under cases/ holds the
// input files of one run (IPUF.DAT, unless the run is to find none) and
// expected/ with every file the run leaves behind, "stdout" (the console
// bytes) and "screen.txt" (the display rows as the display image holds
// them, trailing blanks removed) and "exit_status" (the exit status and a
// line end). Every failed run must leave ERROR.OUT; the stop code ends with
// a normal status and leaves it too.
//
// Each run takes place in a fresh temporary directory, which is kept, and
// named, when the run differs from the expectation. With PUFF_E2E_UPDATE=1
// in the environment the harness writes the actual files into expected/
// instead of comparing (for reviewing a new case, never to make one pass).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display_rows.h"
#include "run_dir.h"
#include "textdisplay/console.h"

namespace fs = std::filesystem;
namespace ts = testsupport;

namespace {

const fs::path kCases = PUFF_CASES_DIR;
const char* const kProgram = PUFF_PROGRAM;
constexpr const char* kFixedTime = "2026-03-04 05:06:07";

// Runs the program in `dir` with standard output into `out`; its exit
// status, 128 + the signal when one ended it, -1 when it could not start.
int runProgram(const fs::path& dir, const fs::path& out) {
    ts::RunSpec spec;
    spec.program = kProgram;
    spec.dir = dir;
    spec.stdoutFile = out;
    spec.setEnv = {{"PLUME_FIXED_TIME", kFixedTime}};
    const ts::RunResult run = ts::runProgram(spec);
    if (!run.started) {
        ADD_FAILURE() << run.describe();
        return -1;
    }
    if (run.timedOut) ADD_FAILURE() << run.describe();
    return run.exited() ? run.exitStatus : 128 + (run.timedOut ? 9 : run.signal);
}

// The display rows held by the display image, trailing blanks removed and
// trailing empty rows dropped.
std::string screenText(const fs::path& image) {
    auto rows = ts::displayRows(image);
    if (!rows) return "(no display image)\n";
    while (!rows->empty() && rows->back().empty()) rows->pop_back();
    std::string text;
    for (const auto& r : *rows) text += r + "\n";
    return text;
}

class PuffRun : public testing::TestWithParam<std::string> {};

TEST_P(PuffRun, LeavesExactlyTheExpectedFiles) {
    const fs::path caseDir = kCases / GetParam();
    const fs::path expected = caseDir / "expected";

    const fs::path work = ts::freshTempDir("puff-e2e-" + GetParam() + "-");
    const fs::path runDir = work / "run";
    fs::create_directory(runDir);

    // Inputs: every file of the case folder.
    ts::copyInputs(caseDir, runDir);

    const int status = runProgram(runDir, work / "stdout");
    ASSERT_NE(status, -1) << "cannot start " << kProgram;

    // What the run leaves: every file but the case file and the display
    // image, plus the console bytes and the display rows.
    ts::Files actual = ts::collectOutputs(runDir, {"IPUF.DAT", textdisplay::kImageFile});
    actual["stdout"] = ts::readBytes(work / "stdout");
    actual["exit_status"] = std::to_string(status) + "\n";
    actual["screen.txt"] = screenText(runDir / textdisplay::kImageFile);

    if (const char* update = std::getenv("PUFF_E2E_UPDATE"); update && std::string(update) == "1") {
        fs::remove_all(expected);
        fs::create_directory(expected);
        for (const auto& [name, bytes] : actual) ts::writeBytes(expected / name, bytes);
        fs::remove_all(work);
        GTEST_SKIP() << "expected files written for " << GetParam();
    }

    bool same = true;
    for (const std::string& problem : ts::compareFiles(ts::readFiles(expected), actual)) {
        ADD_FAILURE() << problem;
        same = false;
    }
    if (status != 0 && !actual.count("ERROR.OUT")) {
        ADD_FAILURE() << "exit status " << status << " without the failure marker";
        same = false;
    }

    if (same) {
        fs::remove_all(work);
    } else {
        ADD_FAILURE() << "actual output kept in " << work;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PuffRun, testing::ValuesIn(ts::caseNames(kCases)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

namespace {

// An output that cannot be created: the run must fail and keep the marker,
// whatever it managed to write before. (Writes that fail on a full disk are
// tested on a run directory that refuses them, in the unit tests.)
TEST(PuffOutputFaults, FailedCreationLeavesTheMarker) {
    const std::string input = ts::readBytes(kCases / "single_case" / "IPUF.DAT");
    const fs::path work = ts::freshTempDir("puff-e2e-no-graph-");
    const fs::path runDir = work / "run";
    fs::create_directory(runDir);
    ts::writeBytes(runDir / "IPUF.DAT", input);
    fs::create_directory(runDir / "GRAPH.FIL");

    const int status = runProgram(runDir, work / "stdout");
    const std::string out = ts::readBytes(work / "stdout");
    EXPECT_NE(status, 0);
    EXPECT_TRUE(fs::exists(runDir / "ERROR.OUT"));
    EXPECT_NE(out.find("ERROR CREATING GRAPH.FIL"), std::string::npos) << ts::visible(out);
    if (!HasFailure()) fs::remove_all(work);
    else ADD_FAILURE() << "actual output kept in " << work;
}

// An output that is a symbolic link (to a device, here) is replaced by a
// file of the run's own; nothing is written through the link.
TEST(PuffOutputFaults, AnOutputLinkIsReplacedNotWrittenThrough) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string input = ts::readBytes(kCases / "single_case" / "IPUF.DAT");
    const fs::path work = ts::freshTempDir("puff-e2e-link-");
    const fs::path runDir = work / "run";
    fs::create_directory(runDir);
    ts::writeBytes(runDir / "IPUF.DAT", input);
    fs::create_symlink("/dev/full", runDir / "PUFF.OUT");

    EXPECT_EQ(runProgram(runDir, work / "stdout"), 0);
    EXPECT_FALSE(fs::is_symlink(runDir / "PUFF.OUT"));
    EXPECT_EQ(ts::readBytes(runDir / "PUFF.OUT"), ts::readBytes(kCases / "single_case" / "expected" / "PUFF.OUT"));
    if (!HasFailure()) fs::remove_all(work);
    else ADD_FAILURE() << "actual output kept in " << work;
}

}  // namespace
