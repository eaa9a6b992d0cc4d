// Starting programs with posix_spawn: arguments are never parsed by a
// shell, and the child gets its directory and standard input from file
// actions.
#include "host/core/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
// signal the host may ignore (SIGPIPE, SIGXFSZ) or forwards (SIGINT, SIGTERM), and,
// when `ownGroup` is set, a process group of its own, so that the child
// and everything it starts can be stopped together.
struct Attributes {
    posix_spawnattr_t a;
    explicit Attributes(bool ownGroup) {
        posix_spawnattr_init(&a);
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        sigaddset(&def, SIGINT);
        sigaddset(&def, SIGTERM);
        sigaddset(&def, SIGXFSZ);
        posix_spawnattr_setsigdefault(&a, &def);
        // The child starts with no signal blocked, whatever the host blocks
        // around the start.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&a, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (ownGroup) {
            posix_spawnattr_setpgroup(&a, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&a, flags);
    }
    ~Attributes() { posix_spawnattr_destroy(&a); }
};

// The process groups of the programs running now, for the signal handler
// that passes SIGINT and SIGTERM on to them. Slots are claimed and freed
// with atomic operations only, so the handler may read them at any time.
constexpr int kGroupSlots = 1024;
std::atomic<pid_t> runningGroups[kGroupSlots];

class RunningGroup {
public:
    explicit RunningGroup(pid_t group) {
        for (int i = 0; i < kGroupSlots; ++i) {
            pid_t none = 0;
            if (runningGroups[i].compare_exchange_strong(none, group)) {
                slot_ = i;
                return;
            }
        }
    }
    ~RunningGroup() {
        if (slot_ >= 0) runningGroups[slot_].store(0);
    }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

private:
    int slot_ = -1;
};

extern "C" void forwardSignal(int sig) {
    for (int i = 0; i < kGroupSlots; ++i)
        if (const pid_t g = runningGroups[i].load(); g > 0) ::kill(-g, sig);
    // Then end as the signal would have ended the host.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Stops every process left in the group, and reaps the child.
void stopGroup(pid_t group) { ::kill(-group, SIGKILL); }

}  // namespace

void forwardTerminationSignals() {
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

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
                      double timeoutSeconds, const std::vector<std::string>& arguments) {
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
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    Attributes attr(true);
    // SIGINT and SIGTERM wait until the new group is known to the handler
    // that passes them on.
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stop, &before);
    const int rc = posix_spawn(&pid, path.c_str(), &fa.a, &attr.a, argv.data(), environ);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(pipeFds[0]);
        throw std::system_error(rc, std::generic_category(), "cannot start " + path);
    }
    const RunningGroup running(pid);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    // Milliseconds left before the deadline; -1 without one.
    auto left = [&]() -> int {
        if (timeoutSeconds <= 0) return -1;
        const double s = timeoutSeconds -
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return s <= 0 ? 0 : static_cast<int>(s * 1000) + 1;
    };
    char buf[4096];
    int status = 0;
    bool ended = false;  // the program itself has ended (and been reaped)
    auto take = [&](ssize_t got) {
        run.output.append(buf, static_cast<std::size_t>(got));
        if (!echo) return;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t w = ::write(1, buf + done, static_cast<std::size_t>(got) - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
    };
    // Reads the output until it closes or the program ends; a process the
    // program left behind may hold the output open, so the program's own
    // end is looked at every 50 ms too.
    for (bool open = true; open;) {
        const int waitMs = left();
        if (waitMs == 0) {
            run.timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, waitMs < 0 || waitMs > 50 ? 50 : waitMs);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) open = false;
            else take(got);
            continue;
        }
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            // What is already in the pipe is the program's; then stop.
            for (;;) {
                pollfd q{pipeFds[0], POLLIN, 0};
                if (::poll(&q, 1, 0) <= 0) break;
                const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
                if (got <= 0) break;
                take(got);
            }
            open = false;
        }
    }
    ::close(pipeFds[0]);
    // The deadline covers the wait too: a program that closed its output
    // but does not end is stopped like one that never closes it.
    while (!ended) {
        if (run.timedOut) stopGroup(pid);
        const pid_t w = ::waitpid(pid, &status, run.timedOut ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (w == 0) {
            const int waitMs = left();
            if (waitMs == 0) {
                run.timedOut = true;
                continue;
            }
            ::poll(nullptr, 0, waitMs < 0 || waitMs > 20 ? 20 : waitMs);
        }
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    // Whatever the program started and left behind ends with it.
    stopGroup(pid);
    return run;
}

int runInteractive(const fs::path& program, const fs::path& dir) {
    Actions fa;
    const fs::path absDir = fs::absolute(dir);
    posix_spawn_file_actions_addchdir_np(&fa.a, absDir.c_str());
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // The terminal's program stays in the host's process group, which owns
    // the terminal.
    Attributes attr(false);
    const int rc = posix_spawn(&pid, path.c_str(), &fa.a, &attr.a, argv, environ);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + path);
    return waitFor(pid);
}

}  // namespace plumehost
