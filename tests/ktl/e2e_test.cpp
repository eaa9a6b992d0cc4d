// End-to-end runs of the built ktl program. Each folder of cases/ holds the
// files a host would leave in the run directory (KTLIN.DAT, ERROR.OUT) and
// expected/ with every file that must be there after the run, byte for
// byte; expected/stdout is what the program writes to its standard output
// and expected/display.txt the 25 rows of the text display it leaves
// (trailing blanks dropped), read from the display image.
// An optional file "status" holds the expected exit status (default 0).
// The run directory is kept under the build tree for inspection.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "display_rows.h"
#include "run_dir.h"
#include "textdisplay/console.h"

namespace fs = std::filesystem;
namespace ts = testsupport;

namespace {

const fs::path kProgram = KTL_PROGRAM;
const fs::path kCases = KTL_CASES;
const fs::path kMessages = KTL_MESSAGES;
const fs::path kWork = KTL_WORK;
constexpr const char* kFixedTime = "2026-03-04 09:30:00";

// The display rows as text; every character the program showed must be in
// its colours, bright white on cyan.
std::string displayText(const fs::path& image) {
    textdisplay::Display display;
    if (!textdisplay::loadImage(image.string(), display)) {
        ADD_FAILURE() << "no readable display image " << image;
        return {};
    }
    std::string text;
    for (const std::string& line : ts::rowTexts(display)) text += line + "\n";
    for (int row = 1; row <= textdisplay::kRows; ++row)
        for (int column = 1; column <= textdisplay::kColumns; ++column) {
            const textdisplay::Cell cell = display.cell(row, column);
            if (cell.ch != ' ') {
                EXPECT_EQ(cell.attr, textdisplay::attribute(15, 3)) << "row " << row << " column " << column;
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
    ts::freshDir(dir);
    std::set<std::string> inputs = ts::copyInputs(source, dir, {"status"});
    if (!inputs.count("ErMsg.Dat")) {
        fs::copy_file(kMessages, dir / "ErMsg.Dat");
        inputs.insert("ErMsg.Dat");
    }

    ts::RunSpec spec;
    spec.program = kProgram;
    spec.argv0 = "ktl";
    spec.dir = dir;
    spec.stdoutFile = stdoutFile;
    spec.setEnv = {{"PLUME_FIXED_TIME", kFixedTime}};
    const ts::RunResult run = ts::runProgram(spec);
    ASSERT_TRUE(run.started) << run.describe();
    const int expectedStatus = fs::exists(source / "status") ? std::stoi(ts::readBytes(source / "status")) : 0;
    EXPECT_EQ(run.exited() ? run.exitStatus : -1, expectedStatus) << run.describe();

    const fs::path displayFile = kWork / (name + ".display.txt");
    ts::writeBytes(displayFile, displayText(dir / textdisplay::kImageFile));

    // Nothing else may be left: no stray output, and an input missing from
    // expected/ (ERROR.OUT after a complete run) must be gone.
    const ts::Files want = ts::readFiles(expected);
    std::set<std::string> ignored = inputs;
    ignored.erase("ERROR.OUT");
    ignored.insert(textdisplay::kImageFile);
    ts::Files got = ts::collectOutputs(dir, ignored, want);
    got["stdout"] = ts::readBytes(stdoutFile);
    got["display.txt"] = ts::readBytes(displayFile);
    for (const std::string& problem : ts::compareFiles(want, got))
        ADD_FAILURE() << problem << "\n(actual output kept in " << dir << ", " << stdoutFile << ", " << displayFile
                      << ")";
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
    for (const std::string& name : ts::caseNames(kCases))
        ::testing::RegisterTest("KtlEndToEnd", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [name]() -> ::testing::Test* { return new CaseTest(name); });
    return RUN_ALL_TESTS();
}
