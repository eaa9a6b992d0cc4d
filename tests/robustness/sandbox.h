// A fresh run directory for one program run, and the file-system faults
// that can be laid on it.
//
// Tests run as root in CI, where file modes bind nobody, so the faults use
// mechanisms that bind root as well:
//   - a read-only directory: the directory bind-mounted read-only onto
//     itself, in a mount namespace private to the test process (without
//     root, mode 555 binds the program and is used instead);
//   - a full disk: a small tmpfs mounted on the directory (ENOSPC), or a
//     limit on the size of any file the program writes (RLIMIT_FSIZE, with
//     SIGXFSZ ignored so that the write fails with EFBIG instead of killing
//     the program);
//   - an unreadable file: mode 000 with the program run as an unprivileged
//     user (uid 65534) when the test is root, mode 000 alone otherwise.
// Each mechanism reports when it is not available, and the test skips with
// that message.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace robust {

namespace fs = std::filesystem;

// What one run of a program did.
struct Outcome {
    int exitStatus = -1;    // when it exited
    int signal = 0;         // when a signal ended it
    bool timedOut = false;  // killed after the time limit
    std::string console;    // standard output, CR removed
    double seconds = 0;     // wall-clock time
    long maxRssKb = 0;      // peak resident memory of the program
    bool failed() const { return exitStatus != 0; }
};

struct RunOptions {
    std::string stdinFile;                // in the run directory; /dev/null when empty
    std::optional<rlim_t> fileSizeLimit;  // bytes, for every file written
    bool unprivileged = false;            // drop to uid/gid 65534 when root
    std::chrono::seconds timeLimit{60};
};

// The console lines, without empty ones.
std::vector<std::string> lines(const std::string& console);

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The directory the program runs in.
    const fs::path& dir() const { return run_; }
    fs::path operator/(const std::string& name) const { return run_ / name; }

    void put(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const { return fs::exists(run_ / name); }
    bool isFile(const std::string& name) const { return fs::is_regular_file(run_ / name); }

    // The faults. Each returns an empty string when it is in place, else why
    // it cannot be.
    std::string makeReadOnly();
    // A tmpfs of `bytes` (whole pages) on the directory; call before put().
    std::string mountSmallDisk(std::size_t bytes);
    // Mode 000 on the file, and an unprivileged run (see RunOptions).
    std::string makeUnreadable(const std::string& name);

    Outcome run(const std::string& program, const RunOptions& options = {}) const;

private:
    void unmount();

    fs::path root_;
    fs::path run_;
    bool mounted_ = false;
    bool readOnlyByMode_ = false;
};

// A mount namespace of the test process's own, so that the mounts of the
// faults are seen by nobody else and vanish with the process. False (with
// the reason) when the process may not have one.
bool privateMounts(std::string& why);

// Bytes a set of files takes on a tmpfs (whole 4 KiB pages).
std::size_t pagesOf(const std::vector<std::size_t>& sizes);

}  // namespace robust
