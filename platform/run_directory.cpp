#include "platform/run_directory.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/printer.h"

namespace platform {

// ------------------------------------------------------- current directory

namespace {

// Writes all of `bytes` at the current offset: 0 or the errno value.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing would repeat this loop without end, so it counts as an I/O
        // error.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

class SpoolerPort : public PrinterPort {
public:
    bool open() { return printer_.open(); }
    void send(std::string_view bytes) override { printer_.send(bytes); }
    bool failed() const override { return printer_.failed(); }
    bool close() override { return printer_.close(); }

private:
    Printer printer_;
};

}  // namespace

CurrentDirectory::~CurrentDirectory() {
    // What is left here are files created but not written since; they stay in the directory,
    // empty.
    for (auto& [name, fd] : open_) ::close(fd);
}

std::optional<std::string> CurrentDirectory::read(std::string_view name, int& error) {
    const std::string path(name);
    // Non-blocking, so that a FIFO under the name cannot hold the run.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder can be opened for reading, so it is recognised only here; readInput relies on
        // EISDIR for its choice of code. If fstat itself failed, the zeroed st is no folder and
        // the result is EINVAL.
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return std::nullopt;
    }
    // Read straight into the string, sized from the file's length (one
    // byte more, so that the read that finds the end needs no growth), and
    // grown while the file turns out longer: no large buffer on the stack,
    // whose fresh pages each cost the process a fault.
    constexpr std::size_t kFirstSize = std::size_t{1} << 20;
    const auto length = static_cast<std::size_t>(st.st_size);
    // A file of 1000 bytes gets a string of 1001: one read can fill 1000, and the next asks for
    // the last byte, gets 0 and ends the loop. From 1 MiB up the string starts at 1 MiB and
    // doubles.
    std::string text(length < kFirstSize ? length + 1 : kFirstSize, '\0');
    std::size_t filled = 0;
    for (;;) {
        // Growing before the read keeps the request above zero bytes; a request for none would
        // return 0 and look like the end of the file.
        if (filled == text.size()) text.resize(2 * text.size());
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    ::close(fd);
    return text;
}

bool CurrentDirectory::exists(std::string_view name) {
    struct stat st {};
    return ::stat(std::string(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CurrentDirectory::isFolder(std::string_view name) {
    struct stat st {};
    return ::stat(std::string(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CurrentDirectory::create(std::string_view name) {
    const std::string path(name);
    if (path.empty()) return ENOENT;
    // A descriptor from an earlier create() belongs to the file about to be replaced, so it is
    // closed and forgotten before the new one is stored under the same name.
    if (auto it = open_.find(name); it != open_.end()) {
        ::close(it->second);
        open_.erase(it);
    }
    // A new file instead of a truncated one; a symbolic link under the name
    // is replaced, never written through. The name is mostly free (a fresh
    // run directory): the exclusive create is tried first, and only a name
    // that is taken is unlinked and created again.
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), kCreate, 0644);
    if (fd < 0 && errno == EEXIST) {
        // ENOENT means that the name disappeared in the meantime, which suits the second create as
        // well.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            // Systems differ in the error for unlinking a folder, EISDIR or EPERM; lstat settles
            // it, so that the caller gets EISDIR for a folder either way.
            if (errno == EISDIR || errno == EPERM) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
            }
            return errno;
        }
        // Still exclusive: if another process takes the name after the unlink, this fails with
        // EEXIST and does not open that file.
        fd = ::open(path.c_str(), kCreate, 0644);
    }
    if (fd < 0) return errno;
    open_.emplace(path, fd);
    return 0;
}

int CurrentDirectory::write(std::string_view name, std::string_view bytes) {
    auto it = open_.find(name);
    if (it == open_.end()) {
        if (const int e = create(name); e != 0) return e;
        it = open_.find(name);
    }
    const int fd = it->second;
    // The entry goes before the bytes are written, so whatever the outcome, neither the destructor
    // nor a later create() closes this descriptor again.
    open_.erase(it);
    int e = writeAll(fd, bytes);
    // Some file systems report a failed write only at close, so that result counts too, but an
    // earlier error is kept.
    if (::close(fd) != 0 && e == 0) e = errno;
    return e;
}

int CurrentDirectory::createIfMissing(std::string_view name) {
    const std::string path(name);
    // The create comes first (the name is mostly free); a name that is
    // taken is looked at only then.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Saved at once, because stat may overwrite errno. A dangling symbolic link shows the use:
        // the create fails with EEXIST, stat fails with ENOENT, and EEXIST is returned.
        const int e = errno;
        struct stat st {};
        // stat follows links, so a link to a regular file counts as present; anything else under
        // the name, a device included, gives EISDIR.
        if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? 0 : EISDIR;
        return e;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

int CurrentDirectory::remove(std::string_view name) { return ::unlink(std::string(name).c_str()) == 0 ? 0 : errno; }

std::unique_ptr<PrinterPort> CurrentDirectory::openPrinter() {
    auto port = std::make_unique<SpoolerPort>();
    if (!port->open()) return nullptr;
    return port;
}

// -------------------------------------------------------- memory directory

namespace {

class MemoryPrinter : public PrinterPort {
public:
    explicit MemoryPrinter(MemoryDirectory& dir) : dir_(dir) {}
    void send(std::string_view bytes) override { text_ += bytes; }
    bool failed() const override { return false; }
    // The text appears in the directory only now, under the same name as the real fallback file.
    // The directory must outlive the port, which holds a reference to it.
    bool close() override { return dir_.write(Printer::kFallbackFile, text_) == 0; }

private:
    MemoryDirectory& dir_;
    std::string text_;
};

}  // namespace

void MemoryDirectory::put(std::string name, std::string bytes) {
    if (Entry* e = entry(name)) {
        e->bytes = std::move(bytes);
        return;
    }
    // An entry added here starts with `touched` false, whereas write() and createIfMissing() add
    // theirs with true; replacing the bytes of an existing entry leaves its mark alone.
    files_.push_back({std::move(name), std::move(bytes), false});
}

// The order decides the answer when several tests apply: a listed folder gives EISDIR before its
// name is searched for a slash. A name of 255 bytes passes and one of 256 does not.
int MemoryDirectory::check(std::string_view name) const {
    if (name.empty()) return ENOENT;
    if (name.size() > 255) return ENAMETOOLONG;
    if (name == "." || name == ".." || folders_.count(name)) return EISDIR;
    if (name.find('/') != std::string_view::npos) return ENOENT;
    if (name.find('\0') != std::string_view::npos) return EINVAL;
    return 0;
}

// The pointer leads into files_, so it must not be kept across an insertion or removal.
MemoryDirectory::Entry* MemoryDirectory::entry(std::string_view name) {
    auto it = std::find_if(files_.begin(), files_.end(), [&](const Entry& e) { return e.name == name; });
    return it == files_.end() ? nullptr : &*it;
}

const std::string* MemoryDirectory::find(std::string_view name) const {
    auto it = std::find_if(files_.begin(), files_.end(), [&](const Entry& e) { return e.name == name; });
    return it == files_.end() ? nullptr : &it->bytes;
}

std::optional<std::string> MemoryDirectory::read(std::string_view name, int& error) {
    if (const int e = check(name); e != 0) {
        error = e;
        return std::nullopt;
    }
    if (const std::string* bytes = find(name)) return *bytes;
    error = ENOENT;
    return std::nullopt;
}

bool MemoryDirectory::exists(std::string_view name) { return check(name) == 0 && find(name) != nullptr; }

bool MemoryDirectory::isFolder(std::string_view name) { return check(name) == EISDIR; }

// There is no open state to keep in memory: the entry is emptied or added at once, and a later
// write() replaces its bytes.
int MemoryDirectory::create(std::string_view name) { return write(name, {}); }

int MemoryDirectory::write(std::string_view name, std::string_view bytes) {
    if (const int e = check(name); e != 0) return e;
    if (Entry* e = entry(name)) {
        e->bytes.assign(bytes);
        e->touched = true;
        return 0;
    }
    files_.push_back({std::string(name), std::string(bytes), true});
    return 0;
}

int MemoryDirectory::createIfMissing(std::string_view name) {
    if (const int e = check(name); e != 0) return e;
    // An existing entry keeps both its bytes and its `touched` mark.
    if (find(name) == nullptr) files_.push_back({std::string(name), {}, true});
    return 0;
}

int MemoryDirectory::remove(std::string_view name) {
    if (const int e = check(name); e != 0) return e;
    auto it = std::find_if(files_.begin(), files_.end(), [&](const Entry& e) { return e.name == name; });
    if (it == files_.end()) return ENOENT;
    files_.erase(it);
    return 0;
}

std::unique_ptr<PrinterPort> MemoryDirectory::openPrinter() { return std::make_unique<MemoryPrinter>(*this); }

}  // namespace platform
