/*
 * Prepares run directories, runs programs in them and compares the files left behind with the
 * expected ones. A harness typically fills a fresh directory with copyInputs(), calls
 * runProgram(), gathers the results with collectOutputs() and hands them to compareFiles(), which
 * returns problems as text. The three run functions share no state and differ in how they start
 * the child: runProgram() edits the environment and enforces a time limit, while runCommand() and
 * runWithFileLimit() wait as long as it takes.
 */
#include "run_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

// A file that cannot be opened gives an empty string, the same as an empty file; callers that care
// must check for existence themselves.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Flushing here brings out write errors that the destructor would swallow. A failed open is
    // caught as well, since the stream is then already in a failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Empty lines are kept, but a final line end adds none: "a\r\n\nb\n" gives "a", "" and "b".
    // One CR at most is taken off each line.
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> caseNames(const fs::path& cases) {
    std::vector<std::string> names;
    if (fs::is_directory(cases))
        for (const auto& e : fs::directory_iterator(cases))
            if (e.is_directory()) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting keeps the case order the same on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

void freshDir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

fs::path freshTempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a directory like " + tmpl);
    return tmpl;
}

std::set<std::string> copyInputs(const fs::path& from, const fs::path& to, const std::set<std::string>& skip) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || skip.count(name)) continue;
        // Throws if `to` already has a file of that name, so the target should be a fresh
        // directory.
        fs::copy_file(e.path(), to / name);
        names.insert(name);
    }
    return names;
}

std::string RunResult::describe() const {
    // The order matters: a run that did not start or timed out still has signal 0 and exitStatus
    // -1, and would otherwise be described as "exit status -1".
    if (!started) return "not started: " + spawnError;
    if (timedOut) return "killed after the time limit";
    if (signal != 0) return "killed by signal " + std::to_string(signal);
    return "exit status " + std::to_string(exitStatus);
}

namespace {

// The environment of the test process with the run's changes.
std::vector<std::string> runEnvironment(const RunSpec& spec) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string> drop(spec.unsetEnv.begin(), spec.unsetEnv.end());
    // Inherited entries that are about to be set are dropped too, so the old value cannot stand
    // beside the new one. A name in both unsetEnv and setEnv ends up set.
    for (const auto& [name, value] : spec.setEnv) drop.insert(name);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!drop.count(nameOf(*e))) env.emplace_back(*e);
    for (const auto& [name, value] : spec.setEnv) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

RunResult runProgram(const RunSpec& spec) {
    RunResult result;
    // All paths are made absolute here because the child changes directory before the program is
    // executed.
    const std::string program = fs::absolute(spec.program).string();
    const std::string in = spec.stdinFile.empty() ? "/dev/null" : fs::absolute(spec.stdinFile).string();
    const std::string out = fs::absolute(spec.stdoutFile).string();
    const std::string dir = fs::absolute(spec.dir).string();
    std::string argv0 = spec.argv0.empty() ? program : spec.argv0;

    std::vector<std::string> env = runEnvironment(spec);
    std::vector<char*> envp;
    // envp points into the strings of env, so env must stay unchanged until the spawn is done.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {argv0.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard input and output are redirected; standard error stays that of the test
    // process.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and need not set errno, hence strerror(rc).
    if (rc != 0) {
        result.spawnError = program + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + spec.timeLimit;
    int status = 0;
    for (;;) {
        // Gives 0 while the program still runs; an interrupted call is simply tried again on the
        // next round.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            result.spawnError = std::string("waitpid: ") + std::strerror(errno);
            result.started = false;
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            // Returns before the status is decoded, so the SIGKILL sent here is not reported as a
            // signal of the program's own.
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    else result.exitStatus = WEXITSTATUS(status);
    return result;
}

Files readFiles(const fs::path& dir) {
    Files files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().filename().string()] = readBytes(e.path());
    return files;
}

Files collectOutputs(const fs::path& dir, const std::set<std::string>& ignored, const Files& keepIfIn,
                     bool regularOnly) {
    Files files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // With "A.DAT" in `ignored`, the file is skipped if keepIfIn lacks that name and collected
        // if it has it.
        if (ignored.count(name) && !keepIfIn.count(name)) continue;
        if (e.is_regular_file()) files[name] = readBytes(e.path());
        else if (!regularOnly) files[name] = "(not a regular file)\n";
    }
    return files;
}

std::string visible(const std::string& line) {
    std::string out;
    // The unsigned type matters: a byte such as 0xE9 could otherwise be negative and print as more
    // than two hex digits.
    for (unsigned char c : line) {
        if (c == '\r') {
            out += "\\r";
        } else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    // Lines end at LF; a CR before it stays part of the line and shows.
    std::size_t start = 0, line = 1;
    for (std::size_t i = 0; i < expected.size() && i < actual.size() && expected[i] == actual[i]; ++i)
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    auto lineAt = [start](const std::string& s) {
        if (start >= s.size()) return std::string("(end of file)");
        // Without a further LF, find gives npos and substr stops at the end of the text.
        return "\"" + visible(s.substr(start, s.find('\n', start) - start)) + "\"";
    };
    const std::string e = lineAt(expected), a = lineAt(actual);
    return "line " + std::to_string(line) + "\n  expected: " + e + "\n  actual:   " + a +
           (e == a ? "\n  (the line ends differ)" : "");
}

// Missing and differing files come first, then unexpected ones, each group in name order because
// Files is a sorted map.
std::vector<std::string> compareFiles(const Files& expected, const Files& actual) {
    std::vector<std::string> problems;
    for (const auto& [name, bytes] : expected) {
        const auto it = actual.find(name);
        if (it == actual.end()) problems.push_back(name + ": expected, but the run did not leave it");
        else if (it->second != bytes) problems.push_back(name + " differs at " + firstDifference(bytes, it->second));
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) problems.push_back(name + ": left by the run, but not expected");
    return problems;
}

int runCommand(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out, const fs::path& err) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions run in the order added, so relative `out` and `err` paths are taken from `dir`,
    // and so is a relative args[0], for which PATH is not searched.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // Blocks without a time limit; only an interrupted wait is repeated.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runWithFileLimit(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
                     const fs::path& err, std::uintmax_t fileLimit) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A plain fork, because posix_spawn has no way to set a resource limit in the child. The
    // argument list is built beforehand, leaving the child little but system calls.
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        // Opened before chdir, so unlike in runCommand() relative `out` and `err` paths are taken
        // from the caller's directory, while a relative args[0] is still looked up from `dir`.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both set, so an unprivileged program cannot raise it again. It
        // also holds for the `out` and `err` files.
        const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A status of 127 can mean that the child's setup or the exec failed; -1 covers a failed fork
    // or wait and an end by signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
