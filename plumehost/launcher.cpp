// Starting programs with posix_spawn: arguments are never parsed by a
// shell, and the child gets its directory and standard input from file
// actions.
#include "plumehost/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace plumehost {
namespace fs = std::filesystem;

namespace {

bool executable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

fs::path selfDirectory() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

// Waits for the child to end: its exit status, or 128 + the signal that
// ended it.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Spawn file actions, released on every path.
struct Actions {
    posix_spawn_file_actions_t a;
    Actions() { posix_spawn_file_actions_init(&a); }
    ~Actions() { posix_spawn_file_actions_destroy(&a); }
};

// Spawn attributes that give the child the default action for every
// signal the host may ignore (SIGPIPE).
struct Attributes {
    posix_spawnattr_t a;
    Attributes() {
        posix_spawnattr_init(&a);
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        posix_spawnattr_setsigdefault(&a, &def);
        posix_spawnattr_setflags(&a, POSIX_SPAWN_SETSIGDEF);
    }
    ~Attributes() { posix_spawnattr_destroy(&a); }
};

}  // namespace

std::optional<fs::path> findProgram(const std::string& name, const fs::path& binDir) {
    if (!binDir.empty()) {
        for (const fs::path& p : {binDir / name, binDir / name / name})
            if (executable(p)) return fs::absolute(p);
        return std::nullopt;  // an explicit folder is the only place looked at
    }
    const fs::path self = selfDirectory();
    if (!self.empty()) {
        for (const fs::path& p : {self.parent_path() / name / name, self / name})
            if (executable(p)) return p;
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (!dir.empty() && executable(fs::path(dir) / name)) return fs::absolute(fs::path(dir) / name);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

ProgramRun runProgram(const fs::path& program, const fs::path& dir, const std::string& standardInput, bool echo,
                      double timeoutSeconds) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const fs::path absDir = fs::absolute(dir);
    const std::string input = standardInput.empty() ? std::string("/dev/null") : (absDir / standardInput).string();

    Actions fa;
    posix_spawn_file_actions_addchdir_np(&fa.a, absDir.c_str());
    posix_spawn_file_actions_addopen(&fa.a, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.a, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&fa.a, pipeFds[1], 2);

    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    Attributes attr;
    const int rc = posix_spawn(&pid, path.c_str(), &fa.a, &attr.a, argv, environ);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::system_error(rc, std::generic_category(), "cannot start " + path);
    }

    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    char buf[4096];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        int waitMs = -1;
        if (timeoutSeconds > 0) {
            const double left =
                timeoutSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (left <= 0) {
                run.timedOut = true;
                ::kill(pid, SIGKILL);
                break;
            }
            waitMs = static_cast<int>(left * 1000) + 1;
        }
        const int n = ::poll(&p, 1, waitMs);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) continue;  // the deadline is checked at the top
        const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.output.append(buf, static_cast<std::size_t>(got));
        if (echo) {
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(got)) {
                const ssize_t w = ::write(1, buf + done, static_cast<std::size_t>(got) - done);
                if (w <= 0) break;
                done += static_cast<std::size_t>(w);
            }
        }
    }
    ::close(pipeFds[0]);
    run.exitStatus = waitFor(pid);
    return run;
}

int runInteractive(const fs::path& program, const fs::path& dir) {
    Actions fa;
    const fs::path absDir = fs::absolute(dir);
    posix_spawn_file_actions_addchdir_np(&fa.a, absDir.c_str());
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    Attributes attr;
    const int rc = posix_spawn(&pid, path.c_str(), &fa.a, &attr.a, argv, environ);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + path);
    return waitFor(pid);
}

}  // namespace plumehost
