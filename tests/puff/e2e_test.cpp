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
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textdisplay/console.h"
#include "textdisplay/display.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCases = PUFF_CASES_DIR;
const char* const kProgram = PUFF_PROGRAM;
constexpr const char* kFixedTime = "2026-03-04 05:06:07";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kCases))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the program in `dir` with standard output into `out`; its exit status.
int runProgram(const fs::path& dir, const fs::path& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (fd < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(fd, STDOUT_FILENO);
        dup2(null, STDIN_FILENO);
        setenv("PLUME_FIXED_TIME", kFixedTime, 1);
        execl(kProgram, kProgram, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The display rows held by the display image, trailing blanks removed and
// trailing empty rows dropped.
std::string screenText(const fs::path& image) {
    textdisplay::Display d;
    if (!textdisplay::loadImage(image.string(), d)) return "(no display image)\n";
    std::vector<std::string> rows;
    for (int r = 1; r <= textdisplay::kRows; ++r) {
        std::string row = d.rowText(r);
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    return text;
}

std::string visible(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == '\r') out += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20) out += "\\x" + std::to_string(int(c));
        else out += c;
    }
    return out;
}

// "" when equal, else the first differing line of the two texts.
std::string firstDifference(const std::string& want, const std::string& got) {
    if (want == got) return "";
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) return "files differ in their last line end";
        if (!ha || !hb || la != lb) {
            return "line " + std::to_string(n) + "\n  expected: " + (ha ? visible(la) : "(end)") +
                   "\n  actual:   " + (hb ? visible(lb) : "(end)");
        }
    }
}

class PuffRun : public testing::TestWithParam<std::string> {};

TEST_P(PuffRun, LeavesExactlyTheExpectedFiles) {
    const fs::path caseDir = kCases / GetParam();
    const fs::path expected = caseDir / "expected";

    std::string tmpl = (fs::temp_directory_path() / ("puff-e2e-" + GetParam() + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path work = tmpl;
    const fs::path runDir = work / "run";
    fs::create_directory(runDir);

    // Inputs: every file of the case folder.
    std::set<std::string> inputs;
    for (const auto& e : fs::directory_iterator(caseDir)) {
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), runDir / e.path().filename());
        inputs.insert(e.path().filename().string());
    }

    const int status = runProgram(runDir, work / "stdout");
    ASSERT_NE(status, 127) << "cannot start " << kProgram;

    // What the run leaves: every file but the case file and the display
    // image, plus the console bytes and the display rows.
    std::map<std::string, std::string> actual;
    for (const auto& e : fs::directory_iterator(runDir)) {
        const std::string name = e.path().filename().string();
        if (name == "IPUF.DAT" || name == textdisplay::kImageFile) continue;
        actual[name] = readFile(e.path());
    }
    actual["stdout"] = readFile(work / "stdout");
    actual["exit_status"] = std::to_string(status) + "\n";
    actual["screen.txt"] = screenText(runDir / textdisplay::kImageFile);

    if (const char* update = std::getenv("PUFF_E2E_UPDATE"); update && std::string(update) == "1") {
        fs::remove_all(expected);
        fs::create_directory(expected);
        for (const auto& [name, bytes] : actual) writeFile(expected / name, bytes);
        fs::remove_all(work);
        GTEST_SKIP() << "expected files written for " << GetParam();
    }

    std::map<std::string, std::string> want;
    for (const auto& e : fs::directory_iterator(expected))
        want[e.path().filename().string()] = readFile(e.path());

    bool same = true;
    for (const auto& [name, bytes] : want) {
        const auto it = actual.find(name);
        if (it == actual.end()) {
            ADD_FAILURE() << name << ": expected, but the run did not leave it";
            same = false;
            continue;
        }
        const std::string diff = firstDifference(bytes, it->second);
        if (!diff.empty()) {
            ADD_FAILURE() << name << " differs at " << diff;
            same = false;
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (!want.count(name)) {
            ADD_FAILURE() << name << ": left by the run, but not expected";
            same = false;
        }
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

INSTANTIATE_TEST_SUITE_P(Cases, PuffRun, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

namespace {

// Output files that cannot be written: the run must fail and keep the
// marker, whatever it managed to write before.
TEST(PuffOutputFaults, FailedWritesAndCreationsLeaveTheMarker) {
    struct Row {
        const char* name;
        const char* blocked;  // output file made unwritable
        bool fullDisk;        // a link to /dev/full, else a directory
        const char* message;
    };
    const Row rows[] = {
        {"full_report", "PUFF.OUT", true, "ERROR WRITING PUFF.OUT"},
        {"full_graph", "GRAPH.FIL", true, "ERROR WRITING GRAPH.FIL"},
        {"no_graph", "GRAPH.FIL", false, "ERROR CREATING GRAPH.FIL"},
    };
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string input = readFile(kCases / "single_case" / "IPUF.DAT");
    for (const Row& r : rows) {
        std::string tmpl =
            (fs::temp_directory_path() / (std::string("puff-e2e-") + r.name + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        const fs::path work = tmpl;
        const fs::path runDir = work / "run";
        fs::create_directory(runDir);
        writeFile(runDir / "IPUF.DAT", input);
        if (r.fullDisk) fs::create_symlink("/dev/full", runDir / r.blocked);
        else fs::create_directory(runDir / r.blocked);

        const int status = runProgram(runDir, work / "stdout");
        const std::string out = readFile(work / "stdout");
        EXPECT_NE(status, 0) << r.name;
        EXPECT_TRUE(fs::exists(runDir / "ERROR.OUT")) << r.name;
        EXPECT_NE(out.find(r.message), std::string::npos) << r.name << ": " << visible(out);
        if (!HasFailure()) fs::remove_all(work);
        else ADD_FAILURE() << "actual output kept in " << work;
    }
}

}  // namespace
