// The shared pieces of the end-to-end harnesses, checked with standard
// system programs: the runner's redirections, environment, working
// directory, exit status and time limit, and the comparison messages the
// harnesses print.
#include "run_dir.h"

#include "host_run.h"

#include <gtest/gtest.h>

#include <string>

namespace ts = testsupport;
namespace fs = std::filesystem;

namespace {

// Each test of this fixture works in its own temporary directory, which is both the child's
// working directory and the place where its standard output lands. spec() describes a run, the
// test adjusts its fields and passes it to runProgram, and out() then reads what that run wrote.
class RunDirTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = ts::freshTempDir("test-support-"); }
    void TearDown() override { fs::remove_all(dir_); }

    ts::RunSpec spec(const char* program) const {
        ts::RunSpec s;
        s.program = program;
        s.dir = dir_;
        s.stdoutFile = dir_ / "out";
        return s;
    }
    std::string out() const { return ts::readBytes(dir_ / "out"); }

    fs::path dir_;
};

TEST_F(RunDirTest, StandardInputAndOutputAreTheGivenFiles) {
    ts::writeBytes(dir_ / "in", "line one\r\nline two\n");
    ts::RunSpec s = spec("/bin/cat");
    s.stdinFile = dir_ / "in";
    const ts::RunResult r = ts::runProgram(s);
    ASSERT_TRUE(r.exited()) << r.describe();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(out(), "line one\r\nline two\n");

    // Without a file standard input is empty.
    EXPECT_TRUE(ts::runProgram(spec("/bin/cat")).exited());
    // The run before left two lines in the same file, so an empty result also proves that the
    // runner replaces the old output instead of appending to it.
    EXPECT_EQ(out(), "");
}

TEST_F(RunDirTest, RunsInTheDirectoryWithTheChangedEnvironment) {
    ts::RunSpec s = spec("/bin/pwd");
    ASSERT_TRUE(ts::runProgram(s).exited());
    // The temporary directory may be reached through a symbolic link; canonical() resolves it so
    // that the text can equal the physical path printed by pwd.
    EXPECT_EQ(out(), fs::canonical(dir_).string() + "\n");

    ::setenv("TEST_SUPPORT_DROPPED", "1", 1);
    ::setenv("TEST_SUPPORT_REPLACED", "old", 1);
    s = spec("/usr/bin/env");
    s.setEnv = {{"TEST_SUPPORT_REPLACED", "new"}, {"PLUME_FIXED_TIME", "2026-03-04 05:06:07"}};
    s.unsetEnv = {"TEST_SUPPORT_DROPPED"};
    ASSERT_TRUE(ts::runProgram(s).exited());
    // The newline put in front gives the first variable the same shape as the others, so a search
    // for newline, NAME=value, newline matches a whole entry wherever it stands in the list.
    const std::string env = "\n" + out();
    EXPECT_NE(env.find("\nTEST_SUPPORT_REPLACED=new\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("TEST_SUPPORT_REPLACED=old"), std::string::npos) << env;
    EXPECT_EQ(env.find("TEST_SUPPORT_DROPPED"), std::string::npos) << env;
    EXPECT_NE(env.find("\nPLUME_FIXED_TIME=2026-03-04 05:06:07\n"), std::string::npos) << env;
    ::unsetenv("TEST_SUPPORT_DROPPED");
    ::unsetenv("TEST_SUPPORT_REPLACED");
}

TEST_F(RunDirTest, ReportsStatusFailureToStartAndTheTimeLimit) {
    ts::RunResult r = ts::runProgram(spec("/bin/false"));
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.describe(), "exit status 1");

    r = ts::runProgram(spec("/nonexistent/program"));
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.exited());
    EXPECT_NE(r.describe().find("not started"), std::string::npos) << r.describe();

    // A program that never ends is killed.
    ts::RunSpec s = spec("/bin/cat");
    s.stdinFile = "/dev/zero";
    // The endless copy goes to the null device, since an output file in the test directory would
    // grow until the time limit.
    s.stdoutFile = "/dev/null";
    s.timeLimit = std::chrono::seconds(1);
    r = ts::runProgram(s);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exited());
}

// The host's harness: arguments as given (no shell), both streams
// captured, the exit status or -1 for a signal, the environment and a
// file-size limit that makes a write fail instead of ending the program.
TEST_F(RunDirTest, HostRunsTakeArgumentsAsGivenAndCaptureWhatTheyPrint) {
    ts::HostRun r = ts::runHost({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, dir_);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");

    r = ts::runHost({"/bin/echo", "a  b", "$(touch PWNED);"}, dir_);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a  b $(touch PWNED);\n");
    EXPECT_FALSE(fs::exists(dir_ / "PWNED"));

    r = ts::runHost({"/bin/sh", "-c", "kill -9 $$"}, dir_);
    EXPECT_EQ(r.status, -1);
    r = ts::runHost({"/nonexistent/program"}, dir_);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "") << "nothing of the run before";

    ts::HostOptions options;
    options.setEnv = {{"HOST_RUN_VALUE", "x y"}};
    options.fileLimit = 1000;
    r = ts::runHost({"/bin/sh", "-c", "printf %s \"$HOST_RUN_VALUE\"; head -c 5000 /dev/zero > big || echo failed >&2"},
                    dir_, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "x y");
    EXPECT_EQ(r.err.substr(r.err.size() - 7), "failed\n") << r.err;
    EXPECT_EQ(fs::file_size(dir_ / "big"), 1000u);
    // The limit was the child's alone.
    ts::writeBytes(dir_ / "big", std::string(5000, 'x'));
    EXPECT_EQ(fs::file_size(dir_ / "big"), 5000u);
}

TEST_F(RunDirTest, CopiesInputsAndCollectsWhatTheRunLeft) {
    const fs::path source = dir_ / "case";
    fs::create_directories(source / "expected");
    ts::writeBytes(source / "IN.DAT", "in");
    ts::writeBytes(source / "ERROR.OUT", "marker");
    ts::writeBytes(source / "status", "3");
    const fs::path run = dir_ / "run";
    ts::freshDir(run);
    // There are two ways of being left out here: status is named in the exclusion set, while the
    // folder expected is skipped without being named.
    EXPECT_EQ(ts::copyInputs(source, run, {"status"}), (std::set<std::string>{"ERROR.OUT", "IN.DAT"}));
    EXPECT_FALSE(fs::exists(run / "status"));
    EXPECT_FALSE(fs::exists(run / "expected"));

    ts::writeBytes(run / "OUT.DAT", "out");
    fs::create_directory(run / "sub");
    const ts::Files all = ts::collectOutputs(run, {"IN.DAT", "ERROR.OUT"});
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("OUT.DAT"), "out");
    EXPECT_TRUE(all.count("sub")) << "a stray folder must be seen";
    // An ignored input counts when the expected files list it.
    const ts::Files listed = ts::collectOutputs(run, {"IN.DAT", "ERROR.OUT"}, {{"ERROR.OUT", ""}}, true);
    // ERROR.OUT returns because the expected files name it, with the marker read from disk and not
    // the empty text of the expected entry. IN.DAT stays ignored, and sub is absent from this
    // call's result.
    EXPECT_EQ(listed, (ts::Files{{"ERROR.OUT", "marker"}, {"OUT.DAT", "out"}}));

    ts::freshDir(run);
    EXPECT_TRUE(fs::is_empty(run));
}

TEST(FirstDifference, NamesTheFirstDifferingLine) {
    struct Row {
        const char* expected;
        const char* actual;
        const char* message;
    };
    // An empty message means equal text. Lines are split at LF, so a CR stays part of its line and
    // is printed as an escape. In the row with "a" and LF against "a" alone, the line text is
    // equal and only the final LF is lacking, which needs the extra note on line ends.
    const Row rows[] = {
        {"same\n", "same\n", ""},
        {"a\nb\nc\n", "a\nB\nc\n", "line 2\n  expected: \"b\"\n  actual:   \"B\""},
        {"a\r\nb\r\n", "a\r\nb\n", "line 2\n  expected: \"b\\r\"\n  actual:   \"b\""},
        {"a\n", "a\nmore\n", "line 2\n  expected: (end of file)\n  actual:   \"more\""},
        {"a\nb\n", "a\n", "line 2\n  expected: \"b\"\n  actual:   (end of file)"},
        {"a\n", "a", "line 1\n  expected: \"a\"\n  actual:   \"a\"\n  (the line ends differ)"},
        {"\x1b[0m\n", "\x01\n", "line 1\n  expected: \"\\x1b[0m\"\n  actual:   \"\\x01\""},
    };
    for (const Row& r : rows) EXPECT_EQ(ts::firstDifference(r.expected, r.actual), r.message) << r.expected;
}

TEST(CompareFiles, ReportsMissingDifferingAndUnexpectedFiles) {
    const ts::Files expected{{"A.OUT", "1\n2\n"}, {"B.OUT", "x\n"}, {"stdout", ""}};
    EXPECT_TRUE(ts::compareFiles(expected, expected).empty());

    const ts::Files actual{{"A.OUT", "1\n3\n"}, {"C.OUT", ""}, {"stdout", ""}};
    const std::vector<std::string> problems = ts::compareFiles(expected, actual);
    // ASSERT stops the test before the indexing below could run past a shorter list. A.OUT, B.OUT
    // and C.OUT give one message each; stdout is equal on both sides and gives none, while the
    // empty C.OUT is reported for merely existing.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0], "A.OUT differs at line 2\n  expected: \"2\"\n  actual:   \"3\"");
    EXPECT_EQ(problems[1], "B.OUT: expected, but the run did not leave it");
    EXPECT_EQ(problems[2], "C.OUT: left by the run, but not expected");
}

}  // namespace
