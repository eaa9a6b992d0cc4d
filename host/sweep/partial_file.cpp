// Output files written whole or not at all.
#include "host/sweep/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace plumehost::sweeping {

PartialFile::~PartialFile() {
    if (file_) std::fclose(file_);
}

void PartialFile::open(std::uint64_t keep, bool resume) {
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (resume ? 0 : O_TRUNC), 0644);
    if (fd < 0) return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(EINVAL);
    }
    if (resume && (::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::lseek(fd, 0, SEEK_END) < 0)) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

void PartialFile::write(std::string_view bytes) {
    if (!file_ || !error_.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(errno);
}

void PartialFile::commit() {
    if (!file_ || !error_.empty()) return;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
        const int err = errno;
        std::fclose(f);
        return fail(err);
    }
    if (std::fclose(f) != 0) return fail(errno);
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        const int err = errno;
        error_ = fmt::format("cannot replace {}: {}", final_.string(), std::strerror(err));
    }
}

void PartialFile::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void PartialFile::fail(int err) {
    if (error_.empty()) error_ = fmt::format("cannot write {}: {}", temp_.string(), std::strerror(err ? err : EIO));
}

}  // namespace plumehost::sweeping
