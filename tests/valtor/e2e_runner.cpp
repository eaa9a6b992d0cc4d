// Runs the built valtor program on one case folder and compares its output
// files byte for byte with the folder's expected/ files.
//
//   valtor_e2e_runner <valtor> <case folder> <work folder> [--update]
//
// Every file of the case folder (expected/ aside) is copied into a fresh
// work folder; valtor runs there with standard input from VALTOR.IN,
// standard output captured as console.txt and the clock fixed. The exit
// status is kept as exit_status. Every file the run leaves (inputs aside,
// unless expected/ lists them; a supplied "ERROR.OUT" always counts) must
// match expected/, and every expected file must be there. The display image belongs to the display layer and
// is not compared. On a difference the work folder is kept and the first
// differing line of each file is printed. Cases named hardcopy* are
// skipped (status 77) when a print spooler is installed. --update copies the actual
// outputs into expected/ instead (for freezing a checked case).
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "run_dir.h"

namespace fs = std::filesystem;
namespace ts = testsupport;

namespace {

constexpr const char* kFixedTime = "2026-03-15 09:05:07";
constexpr int kTimeoutSeconds = 120;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: valtor_e2e_runner <valtor> <case folder> <work folder> [--update]\n";
        return 2;
    }
    const fs::path exe = fs::absolute(argv[1]);
    const fs::path caseDir = fs::absolute(argv[2]);
    const fs::path work = fs::absolute(argv[3]);
    const bool update = argc > 4 && std::string(argv[4]) == "--update";
    const fs::path expectedDir = caseDir / "expected";

    // A printer copy must not reach a real spooler from a test run.
    if (caseDir.filename().string().rfind("hardcopy", 0) == 0 && access("/usr/bin/lpr", X_OK) == 0) {
        std::cout << caseDir.filename().string() << ": skipped, a print spooler is installed\n";
        return 77;
    }

    ts::freshDir(work);
    std::set<std::string> inputs = ts::copyInputs(caseDir, work);

    ts::RunSpec spec;
    spec.program = exe;
    spec.dir = work;
    if (inputs.count("VALTOR.IN")) spec.stdinFile = work / "VALTOR.IN";
    spec.stdoutFile = work / "console.txt";
    spec.setEnv = {{"PLUME_FIXED_TIME", kFixedTime}};
    spec.unsetEnv = {"TERM"};
    spec.timeLimit = std::chrono::seconds(kTimeoutSeconds);
    const ts::RunResult run = ts::runProgram(spec);
    if (!run.exited()) {
        std::cerr << caseDir.filename().string() << ": valtor " << run.describe() << "; output kept in " << work
                  << "\n";
        return 1;
    }
    ts::writeBytes(work / "exit_status", std::to_string(run.exitStatus) + "\n");

    // The failure marker is compared even when the case supplied one: a
    // successful run must have deleted it.
    const ts::Files expected = ts::readFiles(expectedDir);
    std::set<std::string> ignored = inputs;
    ignored.erase("ERROR.OUT");
    ts::Files actual = ts::collectOutputs(work, ignored, expected, true);
    actual.erase("DISPLAY.IMG");

    if (update) {
        ts::freshDir(expectedDir);
        for (const auto& [name, bytes] : actual) ts::writeBytes(expectedDir / name, bytes);
        std::cout << caseDir.filename().string() << ": expected/ rewritten with " << actual.size() << " files\n";
        return 0;
    }

    const auto problems = ts::compareFiles(expected, actual);
    for (const std::string& problem : problems) std::cerr << problem << "\n";
    if (!problems.empty()) {
        std::cerr << caseDir.filename().string() << ": actual output kept in " << work << "\n";
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
