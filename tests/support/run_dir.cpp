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

// posix_spawn under a limit on the size of every file the program writes:
// the child takes the limit and an ignored SIGXFSZ from this process,
// which has both only for the call (spawning is all it does meanwhile).
int spawnWithFileLimit(pid_t& pid, const std::string& program, const posix_spawn_file_actions_t& actions,
                       char* const argv[], char* const envp[], std::uintmax_t fileLimit) {
    if (fileLimit == 0) return posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    rlimit before{};
    if (::getrlimit(RLIMIT_FSIZE, &before) != 0) return errno;
    rlimit limited = before;
    limited.rlim_cur = static_cast<rlim_t>(fileLimit);
    if (before.rlim_max != RLIM_INFINITY && limited.rlim_cur > before.rlim_max) limited.rlim_cur = before.rlim_max;
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &old);
    int rc = ::setrlimit(RLIMIT_FSIZE, &limited) == 0 ? 0 : errno;
    if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &old, nullptr);
    return rc;
}

}  // namespace

RunResult runProgram(const RunSpec& spec) {
    RunResult result;
    const std::string program = fs::absolute(spec.program).string();
    const std::string in = spec.stdinFile.empty() ? "/dev/null" : fs::absolute(spec.stdinFile).string();
    const std::string out = fs::absolute(spec.stdoutFile).string();
    const std::string err = spec.stderrFile.empty() ? std::string() : fs::absolute(spec.stderrFile).string();
    const std::string dir = fs::absolute(spec.dir).string();
    std::vector<std::string> args = {spec.argv0.empty() ? program : spec.argv0};
    args.insert(args.end(), spec.args.begin(), spec.args.end());

    std::vector<std::string> env = runEnvironment(spec);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int rc = spawnWithFileLimit(pid, program, actions, argv.data(), envp.data(), spec.fileLimit);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.spawnError = program + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + spec.timeLimit;
    int status = 0;
    for (;;) {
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

namespace {

int statusOfCommand(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out, const fs::path& err,
                    std::uintmax_t fileLimit) {
    RunSpec spec;
    spec.program = args.at(0);
    spec.argv0 = args.at(0);
    spec.args.assign(args.begin() + 1, args.end());
    spec.dir = dir;
    spec.stdoutFile = out;
    spec.stderrFile = err;
    spec.fileLimit = fileLimit;
    spec.timeLimit = kCommandTimeLimit;
    const RunResult r = runProgram(spec);
    return r.exited() ? r.exitStatus : -1;
}

}  // namespace

int runCommand(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out, const fs::path& err) {
    return statusOfCommand(args, dir, out, err, 0);
}

int runWithFileLimit(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out,
                     const fs::path& err, std::uintmax_t fileLimit) {
    return statusOfCommand(args, dir, out, err, fileLimit);
}

}  // namespace testsupport
