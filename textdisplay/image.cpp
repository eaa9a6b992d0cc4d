#include "textdisplay/image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace textdisplay {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The two hex digits of each attribute byte, for writing a row of them.
constexpr auto kHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int a = 0; a < 256; ++a) pairs[static_cast<std::size_t>(a)] = {kHex[a >> 4], kHex[a & 15]};
    return pairs;
}();

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one LF-ended line of the header; false at the end of the bytes.
bool takeLine(std::string_view& bytes, std::string_view& line) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) return false;
    line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    return true;
}

// Splits a header line into words separated by single blanks.
bool words(std::string_view line, std::string_view* out, int count) {
    for (int i = 0; i < count; ++i) {
        const auto end = line.find(' ');
        out[i] = line.substr(0, end);
        if (out[i].empty()) return false;
        if (end == std::string_view::npos) {
            line = {};
            if (i != count - 1) return false;
        } else {
            line.remove_prefix(end + 1);
        }
    }
    return line.empty();
}

bool toInt(std::string_view word, int& value) {
    const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && p == word.data() + word.size();
}

// The fixed part of an image after its header: the character rows, then
// the attribute rows.
constexpr std::size_t kCharLine = kColumns + 1;
constexpr std::size_t kAttrLine = 2 * kColumns + 1;
constexpr std::size_t kCharBlock = kRows * kCharLine;
constexpr std::size_t kAttrBlock = kRows * kAttrLine;
constexpr std::size_t kBody = kCharBlock + kAttrBlock;
// "DISPLAY 80 25\n" "CURSOR 25 80 1\n" "ATTRIBUTE 07 BLINK 1\n"
constexpr std::size_t kLongestHeader = 14 + 15 + 21;

char* putNumber(char* out, int value) { return std::to_chars(out, out + 4, value).ptr; }

// The three header lines of `display` into `out` (room for
// kLongestHeader bytes); their length.
std::size_t formatHeader(const Display& display, char* out) {
    char* p = out;
    std::memcpy(p, "DISPLAY 80 25\nCURSOR ", 21);
    p += 21;
    p = putNumber(p, display.cursorRow());
    *p++ = ' ';
    p = putNumber(p, display.cursorColumn());
    *p++ = ' ';
    *p++ = display.cursorVisible() ? '1' : '0';
    std::memcpy(p, "\nATTRIBUTE ", 11);
    p += 11;
    const std::uint8_t a = display.currentAttribute();
    *p++ = kHex[a >> 4];
    *p++ = kHex[a & 15];
    std::memcpy(p, display.blinking() ? " BLINK 1\n" : " BLINK 0\n", 9);
    p += 9;
    return static_cast<std::size_t>(p - out);
}

// The character and attribute rows of `display` into `out` (kBody bytes).
void formatBody(const Display& display, char* out) {
    for (int r = 1; r <= kRows; ++r) {
        char* chars = out + (r - 1) * kCharLine;
        char* attrs = out + kCharBlock + (r - 1) * kAttrLine;
        const Cell* cells = display.rowCells(r);
        for (int c = 0; c < kColumns; ++c) {
            chars[c] = static_cast<char>(cells[c].ch);
            std::memcpy(attrs + 2 * c, kHexPairs[cells[c].attr].data(), 2);
        }
        chars[kColumns] = '\n';
        attrs[2 * kColumns] = '\n';
    }
}

// What stands at `path` when it is no regular file; empty for a regular
// file or nothing at all.
std::string notRegular(const std::string& path, mode_t mode) {
    const char* what = S_ISLNK(mode)                    ? "a symbolic link"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISDIR(mode)                  ? "a directory"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISREG(mode)                  ? nullptr
                                                        : "a special file";
    if (what == nullptr) return {};
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name + ": " + what + ", not a regular file";
}

// Writes `size` bytes at `offset` of the file.
bool writeAllAt(int fd, const char* data, std::size_t size, std::size_t offset = 0) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------ the bytes

std::string encodeImage(const Display& display) {
    std::string out(kLongestHeader + kBody, '\0');
    const std::size_t header = formatHeader(display, out.data());
    formatBody(display, out.data() + header);
    out.resize(header + kBody);
    return out;
}

bool decodeImage(std::string_view bytes, Display& display) {
    std::string_view line, w[4];
    if (!takeLine(bytes, line) || line != "DISPLAY 80 25") return false;
    int row = 0, column = 0;
    if (!takeLine(bytes, line) || !words(line, w, 4) || w[0] != "CURSOR" || !toInt(w[1], row) || !toInt(w[2], column) ||
        (w[3] != "0" && w[3] != "1"))
        return false;
    if (row < 1 || row > kRows || column < 1 || column > kColumns) return false;
    const bool shown = w[3] == "1";
    if (!takeLine(bytes, line) || !words(line, w, 4) || w[0] != "ATTRIBUTE" || w[1].size() != 2 || w[2] != "BLINK" ||
        (w[3] != "0" && w[3] != "1"))
        return false;
    const int hi = hexValue(w[1][0]), lo = hexValue(w[1][1]);
    if (hi < 0 || lo < 0) return false;
    const bool blink = w[3] == "1";

    // Character rows have a fixed length: a cell may hold the LF code itself.
    if (bytes.size() != kCharBlock + kAttrBlock) return false;
    Display d;
    for (int r = 0; r < kRows; ++r) {
        const std::string_view text = bytes.substr(static_cast<std::size_t>(r) * (kColumns + 1), kColumns + 1);
        if (text.back() != '\n') return false;
        d.putText(text.substr(0, kColumns), r + 1, 1, kNormalAttribute);
    }
    for (int r = 0; r < kRows; ++r) {
        const std::string_view hex = bytes.substr(kCharBlock + static_cast<std::size_t>(r) * (2 * kColumns + 1),
                                                  2 * kColumns + 1);
        if (hex.back() != '\n') return false;
        std::uint8_t attrs[kColumns];
        for (int c = 0; c < kColumns; ++c) {
            const int h = hexValue(hex[2 * c]), l = hexValue(hex[2 * c + 1]);
            if (h < 0 || l < 0) return false;
            attrs[c] = static_cast<std::uint8_t>(h * 16 + l);
        }
        // One paint for each run of cells of one attribute.
        for (int c = 0; c < kColumns;) {
            int e = c + 1;
            while (e < kColumns && attrs[e] == attrs[c]) ++e;
            d.paint(r + 1, c + 1, r + 1, e, attrs[c]);
            c = e;
        }
    }
    d.moveTo(row, column);
    d.setCursorVisible(shown);
    d.setAttribute(static_cast<std::uint8_t>(hi * 16 + lo));
    d.setBlinking(blink);
    display = d;
    return true;
}

// ------------------------------------------------------------ the file

int openImage(const std::string& path, bool forWriting, bool& writable, std::string& problem) {
    problem.clear();
    writable = false;
    // O_NOCTTY: a terminal device there must not become the program's own.
    constexpr int kSafe = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    if (forWriting) {
        fd = ::open(path.c_str(), kSafe | O_RDWR | O_CREAT, 0644);
        writable = fd >= 0;
    }
    if (fd < 0 && (!forWriting || errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(path.c_str(), kSafe | O_RDONLY);
    struct stat st {};
    if (fd < 0) {
        // A symbolic link (ELOOP), a directory (EISDIR): say what is there.
        if (::lstat(path.c_str(), &st) == 0) problem = notRegular(path, st.st_mode);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = notRegular(path, st.st_mode);
        if (problem.empty()) problem = path + ": cannot be examined";
        ::close(fd);
        writable = false;
        return -1;
    }
    return fd;
}

bool saveImage(const std::string& path, const Display& display) {
    bool writable = false;
    std::string problem;
    const int fd = openImage(path, true, writable, problem);
    if (fd < 0) return false;
    const std::string bytes = encodeImage(display);
    const bool ok = writable && writeAllAt(fd, bytes.data(), bytes.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    return ::close(fd) == 0 && ok;
}

bool loadImage(const std::string& path, Display& display) {
    bool writable = false;
    std::string problem;
    const int fd = openImage(path, false, writable, problem);
    if (fd < 0) return false;
    const bool ok = readImage(fd, display);
    ::close(fd);
    return ok;
}

std::string readAll(int fd) {
    // Straight into the string, sized from the file's length (one byte
    // more, so that the read that finds the end needs no growth) and grown
    // while the file turns out longer: no buffer on the stack, whose pages
    // a program's run would otherwise never touch (each a fault).
    struct stat st {};
    const std::size_t length = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::string bytes(std::min(length, kLargestRead) + 1, '\0');
    std::size_t filled = 0;
    while (filled <= kLargestRead) {
        if (filled == bytes.size()) bytes.resize(std::min(2 * bytes.size(), kLargestRead + 1));
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

bool readImage(int fd, Display& display) { return decodeImage(readAll(fd), display); }

// ------------------------------------------------------------ live image

LiveImage::LiveImage(int fd, const Display& display, std::optional<std::string_view> held) : fd_(fd) {
    if (!writeWhole(display, held)) {
        fail();
        return;
    }
    // The mapping reaches the longest image; bytes past the end of the file
    // but within its last page are mapped too, and are written only after
    // the file has grown over them (setHeader).
    void* map = ::mmap(nullptr, kLongestHeader + kBody, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map != MAP_FAILED) map_ = static_cast<char*>(map);
}

LiveImage::~LiveImage() {
    if (map_ != nullptr) ::munmap(map_, kLongestHeader + kBody);
    if (fd_ >= 0) ::close(fd_);
}

void LiveImage::fail() {
    if (map_ != nullptr) ::munmap(map_, kLongestHeader + kBody);
    map_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// The whole image through write(), which gives the file its blocks (a full
// disk shows here as an error, never later as a fault in the mapping). A
// file that holds these very bytes (`held`) has its blocks already and is
// not written; one known to have held no more bytes than these needs no
// truncation.
bool LiveImage::writeWhole(const Display& display, std::optional<std::string_view> held) {
    const std::string bytes = encodeImage(display);
    if (held != std::string_view(bytes)) {
        if (!writeAllAt(fd_, bytes.data(), bytes.size())) return false;
        if ((!held || held->size() > bytes.size()) && ::ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0)
            return false;
    }
    headerLength_ = bytes.size() - kBody;
    // Each attribute line of the bytes: one attribute when every pair of
    // digits is its first, that is when the line read from its third digit
    // on is the line itself.
    const char* attrs = bytes.data() + headerLength_ + kCharBlock;
    for (std::size_t r = 0; r < kRows; ++r) {
        const char* line = attrs + r * kAttrLine;
        const bool one = std::memcmp(line + 2, line, 2 * kColumns - 2) == 0;
        rowAttribute_[r] = one ? hexValue(line[0]) * 16 + hexValue(line[1]) : -1;
    }
    row_ = display.cursorRow();
    column_ = display.cursorColumn();
    cursorShown_ = display.cursorVisible();
    blinking_ = display.blinking();
    attribute_ = display.currentAttribute();
    return true;
}

void LiveImage::rewrite(const Display& display) {
    if (fd_ >= 0 && !writeWhole(display)) fail();
}

void LiveImage::sync(const Display& display) {
    if (fd_ < 0) return;
    if (map_ == nullptr) {
        if (!writeWhole(display)) fail();
        return;
    }
    if (display.cursorRow() == row_ && display.cursorColumn() == column_ && display.cursorVisible() == cursorShown_ &&
        display.blinking() == blinking_ && display.currentAttribute() == attribute_)
        return;
    char header[kLongestHeader];
    const std::size_t length = formatHeader(display, header);
    setHeader(header, length);
    row_ = display.cursorRow();
    column_ = display.cursorColumn();
    cursorShown_ = display.cursorVisible();
    blinking_ = display.blinking();
    attribute_ = display.currentAttribute();
}

// The header's length follows the digits of the cursor position: when it
// changes, the cells move with it and the file changes its size. It grows
// before bytes are written past its old end, by writing there the bytes
// the move brings (a write costs the system a fraction of a truncation),
// and shrinks only after they have moved down.
void LiveImage::setHeader(const char* header, std::size_t length) {
    if (length != headerLength_) writeFirst();
    if (length > headerLength_) {
        const std::size_t grown = length - headerLength_, end = headerLength_ + kBody;
        char tail[kLongestHeader];
        std::memcpy(tail, map_ + end - grown, grown);
        if (!writeAllAt(fd_, tail, grown, end)) {
            fail();
            return;
        }
    }
    if (length != headerLength_) std::memmove(map_ + length, map_ + headerLength_, kBody);
    std::memcpy(map_, header, length);
    if (length < headerLength_ && ::ftruncate(fd_, static_cast<off_t>(length + kBody)) != 0) {
        fail();
        return;
    }
    headerLength_ = length;
}

// A page of the mapping that is first read is mapped for reading only,
// and the first write to it then faults a second time. Before the moves
// that read and write the whole image, each page (the image spans two) is
// first written, with a byte it already holds: the first header byte and
// the LF that ends the last attribute line.
void LiveImage::writeFirst() {
    static_assert(kLongestHeader + kBody <= 8192, "the image spans at most two pages");
    if (written_) return;
    written_ = true;
    map_[0] = 'D';
    map_[headerLength_ + kBody - 1] = '\n';
}

void LiveImage::cellsChanged(int first, const Cell* cells, int count) {
    if (map_ == nullptr) return;
    char* body = map_ + headerLength_;
    // Row by row: the characters and the attribute digits of each row lie
    // together in the file.
    while (count > 0) {
        const int row = first / kColumns, column = first % kColumns;
        const int n = std::min(count, kColumns - column);
        char* chars = body + static_cast<std::size_t>(row) * kCharLine + static_cast<std::size_t>(column);
        char* attrs = body + kCharBlock + static_cast<std::size_t>(row) * kAttrLine +
                      2 * static_cast<std::size_t>(column);
        for (int i = 0; i < n; ++i) chars[i] = static_cast<char>(cells[i].ch);
        int& same = rowAttribute_[static_cast<std::size_t>(row)];
        const int attr = cells[0].attr;
        bool one = true;
        for (int i = 1; i < n && one; ++i) one = cells[i].attr == attr;
        if (!one || attr != same) {
            for (int i = 0; i < n; ++i) {
                attrs[2 * i] = kHex[cells[i].attr >> 4];
                attrs[2 * i + 1] = kHex[cells[i].attr & 15];
            }
            same = one && n == kColumns ? attr : -1;
        }
        first += n;
        cells += n;
        count -= n;
    }
}

void LiveImage::scrolledUp(Cell blank) {
    if (map_ == nullptr) return;
    writeFirst();
    char* chars = map_ + headerLength_;
    char* attrs = chars + kCharBlock;
    std::memmove(chars, chars + kCharLine, (kRows - 1) * kCharLine);
    std::memset(chars + (kRows - 1) * kCharLine, blank.ch, kColumns);
    // Attribute lines move only where a row takes a different one.
    for (std::size_t r = 0; r + 1 < kRows; ++r) {
        const int below = rowAttribute_[r + 1];
        if (below < 0 || below != rowAttribute_[r])
            std::memcpy(attrs + r * kAttrLine, attrs + (r + 1) * kAttrLine, 2 * kColumns);
        rowAttribute_[r] = below;
    }
    if (rowAttribute_[kRows - 1] != blank.attr) {
        char* last = attrs + (kRows - 1) * kAttrLine;
        for (int c = 0; c < kColumns; ++c) {
            last[2 * c] = kHex[blank.attr >> 4];
            last[2 * c + 1] = kHex[blank.attr & 15];
        }
        rowAttribute_[kRows - 1] = blank.attr;
    }
}

void LiveImage::filled(Cell cell) {
    if (map_ == nullptr) return;
    rowAttribute_.fill(cell.attr);
    char* chars = map_ + headerLength_;
    char* attrs = chars + kCharBlock;
    for (int r = 0; r < kRows; ++r) {
        std::memset(chars + r * kCharLine, cell.ch, kColumns);
        char* a = attrs + r * kAttrLine;
        for (int c = 0; c < kColumns; ++c) {
            a[2 * c] = kHex[cell.attr >> 4];
            a[2 * c + 1] = kHex[cell.attr & 15];
        }
    }
}

}  // namespace textdisplay
