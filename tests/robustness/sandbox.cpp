#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_dir.h"

namespace robust {

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kFixedTime = "2026-03-04 05:06:07";

}  // namespace

// Only spaces make a line count as empty: "A\n  \nB" gives "A" and "B", while a line holding just
// a tab is kept. The last line counts even without a line feed.
std::vector<std::string> lines(const std::string& console) {
    std::vector<std::string> out;
    std::string line;
    for (char c : console) {
        if (c == '\n') {
            if (line.find_first_not_of(' ') != std::string::npos) out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (line.find_first_not_of(' ') != std::string::npos) out.push_back(line);
    return out;
}

bool privateMounts(std::string& why) {
    static const std::string reason = []() -> std::string {
        if (geteuid() != 0) return "mounts need root (the test runs as uid " + std::to_string(geteuid()) + ")";
        if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        return {};
    }();
    why = reason;
    return reason.empty();
}

std::size_t pagesOf(const std::vector<std::size_t>& sizes) {
    std::size_t total = 0;
    // Rounds each size up on its own: 1 and 4096 both give 4096, 4097 gives 8192, and 0 gives 0.
    for (std::size_t s : sizes) total += (s + 4095) / 4096 * 4096;
    return total;
}

Sandbox::Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "plume-robust-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so tmpl now holds the real name.
    root_ = tmpl;
    run_ = root_ / "run";
    fs::create_directory(run_);
    // Reachable by the unprivileged user of an unreadable-file run.
    fs::permissions(root_, fs::perms::all);
    fs::permissions(run_, fs::perms::all);
}

Sandbox::~Sandbox() {
    // Must come first: the tree cannot be deleted while run_ is a mount point or has lost its
    // write permission.
    unmount();
    std::error_code ec;
    // With ROBUST_KEEP set the directory stays, though files written to a small disk went with its
    // mount. The error code keeps a failed removal from throwing out of the destructor.
    if (std::getenv("ROBUST_KEEP") == nullptr) fs::remove_all(root_, ec);
}

void Sandbox::unmount() {
    // The lazy detach works even if something still holds the mount busy.
    if (mounted_) umount2(run_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (readOnlyByMode_) fs::permissions(run_, fs::perms::owner_all, fs::perm_options::add);
    readOnlyByMode_ = false;
}

void Sandbox::put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(run_ / name, std::ios::binary);
    out << bytes;
    out.close();
    // Mode 0666 whatever the umask, so that a run that has dropped to uid 65534 can still rewrite
    // its inputs.
    fs::permissions(run_ / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

std::string Sandbox::read(const std::string& name) const { return testsupport::readBytes(run_ / name); }

std::string Sandbox::makeReadOnly() {
    std::string why;
    if (geteuid() != 0) {
        // Without root the mode binds the program already.
        fs::permissions(run_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        readOnlyByMode_ = true;
    } else if (!privateMounts(why)) {
        return why;
    } else if (mount(run_.c_str(), run_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("bind mount failed: ") + std::strerror(errno);
    } else {
        // Set before the remount, so that the destructor also undoes a bind mount whose remount
        // failed.
        mounted_ = true;
        // A plain bind mount ignores the read-only flag; it takes effect only in this second,
        // remounting call.
        if (mount(nullptr, run_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string("read-only remount failed: ") + std::strerror(errno);
    }
    // The directory must bind the program: a file created now has to fail.
    const fs::path probe = run_ / ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) {
        ::close(fd);
        return "the read-only directory still takes new files";
    }
    return {};
}

std::string Sandbox::mountSmallDisk(std::size_t bytes) {
    std::string why;
    if (!privateMounts(why)) return why;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    // The tmpfs hides whatever run_ already held, which is why files are put afterwards.
    if (mount("tmpfs", run_.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("tmpfs mount failed: ") + std::strerror(errno);
    mounted_ = true;
    return {};
}

std::string Sandbox::makeUnreadable(const std::string& name) {
    // Throws when the file does not exist, and a later put() of the same name would make it
    // readable again.
    fs::permissions(run_ / name, fs::perms::none);
    if (geteuid() != 0) return {};
    // Root reads anything: the run drops to an unprivileged user, and the
    // file must then really be unreadable for that user.
    const pid_t pid = fork();
    if (pid == 0) {
        // The groups go before the user id, because after setuid the process may no longer change
        // them. Exit code 2 means the drop failed, 1 that the file was not refused with EACCES, 0
        // that it was.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        const int fd = ::open((run_ / name).c_str(), O_RDONLY);
        _exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return "cannot run as an unprivileged user";
    if (WEXITSTATUS(status) != 0) return "mode 000 does not stop an unprivileged reader here";
    return {};
}

Outcome Sandbox::run(const std::string& program, const RunOptions& options) const {
    const fs::path consoleFile = root_ / "console.txt";
    // An unprivileged run may not reach the build tree (a clone in a 0700
    // directory, say), so it runs a copy of the program kept in the sandbox.
    std::string executable = program;
    if (options.unprivileged && geteuid() == 0) {
        const fs::path copy = root_ / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        executable = copy.string();
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened while still privileged and before the size limit is set. The limit nevertheless
        // covers writes to this file too, as it belongs to the process.
        const int out = ::open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || chdir(run_.c_str()) != 0) _exit(126);
        // Comes after chdir, so a relative stdinFile is found in run_.
        const int in = ::open(options.stdinFile.empty() ? "/dev/null" : options.stdinFile.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("PLUME_FIXED_TIME", kFixedTime, 1);
        if (options.fileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // Dropping privileges is the last step, since the opens, chdir and limit above may need
        // the rights of the test process.
        if (options.unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
        }
        // execl does no PATH search, and a relative program path would be looked up from run_.
        // Status 127 means the exec failed, 126 that an earlier step did; a program can also
        // return either itself.
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    Outcome o;
    int status = 0;
    rusage usage{};
    const auto deadline = start + options.timeLimit;
    for (;;) {
        // wait4 rather than waitpid, as it also yields the resource usage of this one child, and
        // so its own peak memory.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child. A timed-out run therefore also reports SIGKILL in `signal`
            // and keeps exitStatus at -1.
            wait4(pid, &status, 0, &usage);
            o.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Includes up to one polling pause of about 5 ms after the program's end.
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(status)) o.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    for (char c : testsupport::readBytes(consoleFile))
        if (c != '\r') o.console += c;
    return o;
}

}  // namespace robust
