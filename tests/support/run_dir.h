// What the end-to-end tests of the programs share: a fresh run directory
// with a case's inputs, one run of a built program in it (no shell, standard
// input from a file, a fixed clock, a time limit), the files the run left,
// and a byte-for-byte comparison with the files of expected/ that names the
// first differing line of each file.
//
// Nothing here depends on the test framework: each harness turns the
// problems it is given into failures of its own kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// Files by name, with their bytes.
using Files = std::map<std::string, std::string>;

std::string readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::string& bytes);

// The names of the case folders under `cases`, sorted; none when it is no
// directory.
std::vector<std::string> caseNames(const fs::path& cases);

// An empty directory at `dir`, whatever was there before.
void freshDir(const fs::path& dir);
// A new empty directory under the system's temporary directory, its name
// starting with `prefix`.
fs::path freshTempDir(const std::string& prefix);

// Copies the regular files of `from` (not its folders) into `to`, except
// those named in `skip`; the names copied.
std::set<std::string> copyInputs(const fs::path& from, const fs::path& to, const std::set<std::string>& skip = {});

struct RunSpec {
    fs::path program;
    std::string argv0;                                        // program's path when empty
    std::vector<std::string> args;                            // the arguments after argv[0]
    fs::path dir;                                             // working directory of the run
    fs::path stdinFile;                                       // /dev/null when empty
    fs::path stdoutFile;                                      // created or truncated
    fs::path stderrFile;                                      // the same; the test's own when empty
    std::vector<std::pair<std::string, std::string>> setEnv;  // added to the environment
    std::vector<std::string> unsetEnv;                        // removed from it
    // Bytes of any one file the program writes, 0 for no limit. Past it a
    // write fails as on a full disk (the signal of the limit is ignored).
    std::uintmax_t fileLimit = 0;
    std::chrono::seconds timeLimit{120};
};

struct RunResult {
    bool started = false;
    std::string spawnError;  // why it did not start
    int exitStatus = -1;     // when it exited
    int signal = 0;          // when a signal ended it
    bool timedOut = false;   // killed after the time limit
    bool exited() const { return started && !timedOut && signal == 0; }
    // "exit status 3", "killed by signal 11", ...
    std::string describe() const;
};

// Runs the program once (posix_spawn, no shell) and waits for it, killing
// it after the time limit.
RunResult runProgram(const RunSpec& spec);

// The bytes of every file in `dir` (in expected/, say).
Files readFiles(const fs::path& dir);

// The files a run left in `dir`. A name in `ignored` is left out, unless
// `keepIfIn` lists it (an input file that the run must have rewritten).
// Without `regularOnly`, other entries (a folder, a link) count as files
// with a note as their bytes, so that nothing stray goes unseen.
Files collectOutputs(const fs::path& dir, const std::set<std::string>& ignored, const Files& keepIfIn = {},
                     bool regularOnly = false);

// The lines of a text, each without its line end (LF or CR LF).
std::vector<std::string> textLines(const std::string& text);

// The line with its control characters shown: \r, \xNN.
std::string visible(const std::string& line);

// "" when the texts are equal, else where they first differ:
// "line N\n  expected: ...\n  actual:   ...".
std::string firstDifference(const std::string& expected, const std::string& actual);

// One message per file that is missing from `actual`, differs from
// `expected` (with its first differing line) or is not expected at all.
std::vector<std::string> compareFiles(const Files& expected, const Files& actual);

// The longest a command of the tests may take before it is killed.
inline constexpr std::chrono::seconds kCommandTimeLimit{600};

// Runs args[0] with `args` in `dir` (no shell, standard input /dev/null,
// output and errors into the files given) and waits for it, at most
// kCommandTimeLimit. The exit status; -1 when it did not start or did not
// exit.
int runCommand(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out, const fs::path& err);

// Runs args[0] with `args` in `dir` (no shell, standard input /dev/null,
// output and errors into the files given) with every file it writes held
// to `fileLimit` bytes and the signal of the limit ignored, so that a write
// past it fails as on a full disk. The exit status; -1 when it did not exit.
int runWithFileLimit(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
                     const fs::path& err, std::uintmax_t fileLimit);

}  // namespace testsupport
