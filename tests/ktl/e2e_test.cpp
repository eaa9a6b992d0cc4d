// End-to-end runs of the built ktl program. Each folder of cases/ holds the
// files a host would leave in the run directory (KTLIN.DAT, ERROR.OUT) and
// expected/ with every file that must be there after the run, byte for
// byte; expected/stdout is what the program writes to its standard output
// and expected/display.txt the 25 rows of the text display it leaves
// (trailing blanks dropped), read from the display image.
// An optional file "status" holds the expected exit status (default 0).
// The run directory is kept under the build tree for inspection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "textdisplay/console.h"

namespace fs = std::filesystem;

namespace {

const fs::path kProgram = KTL_PROGRAM;
const fs::path kCases = KTL_CASES;
const fs::path kMessages = KTL_MESSAGES;
const fs::path kWork = KTL_WORK;
constexpr const char* kFixedTime = "2026-03-04 09:30:00";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    if (fs::is_directory(kCases))
        for (const auto& e : fs::directory_iterator(kCases))
            if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the program in `dir` with standard input from /dev/null and standard
// output into `out`; returns the exit status (-1 when it did not exit).
int runProgram(const fs::path& dir, const fs::path& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(o, STDOUT_FILENO);
        setenv("PLUME_FIXED_TIME", kFixedTime, 1);
        execl(kProgram.c_str(), "ktl", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The first line (CR LF or LF ended) where two texts differ.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected), a(actual);
    std::string le, la;
    for (int n = 1;; ++n) {
        const bool he = static_cast<bool>(std::getline(e, le));
        const bool ha = static_cast<bool>(std::getline(a, la));
        if (!he && !ha) return "files differ in their last bytes";
        if (he != ha || le != la)
            return "line " + std::to_string(n) + ":\n  expected: " + (he ? "\"" + le + "\"" : "(end of file)") +
                   "\n  actual:   " + (ha ? "\"" + la + "\"" : "(end of file)");
    }
}

// The display rows as text; every character the program showed must be in
// its colours, bright white on cyan.
std::string displayText(const fs::path& image) {
    textdisplay::Display display;
    if (!textdisplay::loadImage(image.string(), display)) {
        ADD_FAILURE() << "no readable display image " << image;
        return {};
    }
    std::string text;
    for (int row = 1; row <= textdisplay::kRows; ++row) {
        std::string line = display.rowText(row);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
        for (int column = 1; column <= textdisplay::kColumns; ++column) {
            const textdisplay::Cell cell = display.cell(row, column);
            if (cell.ch != ' ') {
                EXPECT_EQ(cell.attr, textdisplay::attribute(15, 3)) << "row " << row << " column " << column;
            }
        }
    }
    return text;
}

void runCase(const std::string& name) {
    const fs::path source = kCases / name;
    const fs::path expected = source / "expected";
    if (fs::exists(expected / "PRINTER.OUT") && access("/usr/bin/lpr", X_OK) == 0)
        GTEST_SKIP() << "a print spooler is installed: the report goes to it, not to PRINTER.OUT";

    const fs::path dir = kWork / name;
    const fs::path stdoutFile = kWork / (name + ".stdout");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::set<std::string> inputs;
    for (const auto& e : fs::directory_iterator(source)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "status") continue;
        fs::copy_file(e.path(), dir / name);
        inputs.insert(name);
    }
    if (!inputs.count("ErMsg.Dat")) {
        fs::copy_file(kMessages, dir / "ErMsg.Dat");
        inputs.insert("ErMsg.Dat");
    }

    const int status = runProgram(dir, stdoutFile);
    const int expectedStatus = fs::exists(source / "status") ? std::stoi(readFile(source / "status")) : 0;
    EXPECT_EQ(status, expectedStatus);

    const fs::path displayFile = kWork / (name + ".display.txt");
    {
        std::ofstream out(displayFile, std::ios::binary);
        out << displayText(dir / textdisplay::kImageFile);
    }

    std::set<std::string> wanted{textdisplay::kImageFile};
    for (const auto& e : fs::directory_iterator(expected)) {
        const std::string name = e.path().filename().string();
        wanted.insert(name);
        const fs::path actualPath = name == "stdout"        ? stdoutFile
                                    : name == "display.txt" ? displayFile
                                                            : dir / name;
        if (!fs::exists(actualPath)) {
            ADD_FAILURE() << name << " was not written (run directory kept in " << dir << ")";
            continue;
        }
        const std::string want = readFile(e.path());
        const std::string got = readFile(actualPath);
        EXPECT_TRUE(want == got) << name << " differs from " << e.path() << ", " << firstDifference(want, got)
                                 << "\n(actual output kept in " << actualPath << ")";
    }
    // Nothing else may be left: no stray output, and an input missing from
    // expected/ (ERROR.OUT after a complete run) must be gone.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const bool keptInput = inputs.count(name) && name != "ERROR.OUT";
        if (!wanted.count(name) && !keptInput) ADD_FAILURE() << "unexpected file " << name << " in " << dir;
    }
}

class CaseTest : public ::testing::Test {
public:
    explicit CaseTest(std::string name) : name_(std::move(name)) {}
    void TestBody() override { runCase(name_); }

private:
    std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const std::string& name : caseNames())
        ::testing::RegisterTest("KtlEndToEnd", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [name]() -> ::testing::Test* { return new CaseTest(name); });
    return RUN_ALL_TESTS();
}
