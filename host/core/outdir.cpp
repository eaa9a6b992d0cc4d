// Out directories: marker and lock.
#include "host/core/outdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plumehost {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerText = "This folder was made by plumehost; plumehost replaces only what it wrote here.\n";

}  // namespace

bool madeByTool(const fs::path& dir) {
    struct stat st;
    return ::lstat((dir / kMarkerFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void markAsMade(const fs::path& dir) {
    const fs::path p = dir / kMarkerFile;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + p.string() + ": " + std::strerror(errno));
    const std::size_t n = std::strlen(kMarkerText);
    const bool ok = ::write(fd, kMarkerText, n) == static_cast<ssize_t>(n);
    const int err = errno;
    if (::close(fd) != 0 || !ok) throw std::runtime_error("cannot write " + p.string() + ": " + std::strerror(err));
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

DirectoryLock::~DirectoryLock() {
    // Closing the file releases the lock. The file stays: removing it
    // would let a later process lock a new file while an earlier one
    // still holds the old.
    if (fd_ >= 0) ::close(fd_);
}

DirectoryLock DirectoryLock::take(const fs::path& dir) {
    const fs::path p = dir / kLockFile;
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + p.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw std::runtime_error("another plumehost is writing into " + dir.string() + " (it holds " +
                                     std::string(kLockFile) + "); wait for it to end or give another folder");
        throw std::runtime_error("cannot lock " + p.string() + ": " + std::strerror(err));
    }
    DirectoryLock lock;
    lock.fd_ = fd;
    return lock;
}

DirectoryLock claimOutDirectory(const fs::path& dir) {
    std::error_code ec;
    const auto st = fs::symlink_status(dir, ec);
    if (st.type() == fs::file_type::not_found) {
        fs::create_directories(dir, ec);
        if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
        DirectoryLock lock = DirectoryLock::take(dir);
        markAsMade(dir);
        return lock;
    }
    if (ec) throw std::runtime_error("cannot look at " + dir.string() + ": " + ec.message());
    if (st.type() != fs::file_type::directory)
        throw std::runtime_error(dir.string() + " exists and is not a folder" +
                                 (st.type() == fs::file_type::symlink ? " (it is a symbolic link)" : ""));
    // Checked before the lock file is made, so that a folder of the
    // user's is left untouched, and again once the lock is held.
    auto refuseForeign = [&dir] {
        if (madeByTool(dir)) return;
        std::error_code rec;
        for (const auto& e : fs::directory_iterator(dir, rec))
            if (e.path().filename() != kLockFile)
                throw std::runtime_error(dir.string() + " is not empty and was not made by plumehost (it has no " +
                                         std::string(kMarkerFile) +
                                         " file), so nothing in it is replaced; give a new or empty folder");
        if (rec) throw std::runtime_error("cannot read " + dir.string() + ": " + rec.message());
    };
    refuseForeign();
    DirectoryLock lock = DirectoryLock::take(dir);
    refuseForeign();
    if (madeByTool(dir)) return lock;
    markAsMade(dir);
    return lock;
}

}  // namespace plumehost
