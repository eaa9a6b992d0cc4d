#include "host/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace plumehost {

std::optional<std::string> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

[[noreturn]] void cannotWrite(const std::filesystem::path& p, int error) {
    throw std::runtime_error("cannot write " + p.string() + ": " + std::strerror(error));
}

void replaceFile(const std::filesystem::path& p, const std::string& content, bool flush) {
    // Whole or not at all: the content goes to a new file beside the old
    // one, is flushed to disk, and only then takes the old one's name. A
    // failure leaves the old file as it was; a symbolic link under the
    // name is replaced, never written through.
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    std::random_device seed;
    int fd = -1;
    std::filesystem::path temp;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir / ("." + p.filename().string() + ".tmp" + std::to_string(seed()));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) cannotWrite(p, errno);
    }
    if (fd < 0) cannotWrite(p, EEXIST);
    std::string_view rest(content);
    int error = 0;
    while (!rest.empty() && error == 0) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == 0 && flush && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), p.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        cannotWrite(p, error);
    }
}

}  // namespace

void writeFile(const std::filesystem::path& p, const std::string& content) { replaceFile(p, content, true); }

void writeRunFile(const std::filesystem::path& p, const std::string& content) { replaceFile(p, content, false); }

}  // namespace plumehost
