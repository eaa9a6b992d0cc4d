#include "textdisplay/console.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textdisplay {

bool MemoryDevice::waitKey() {
    std::deque<int>& source = typed.empty() ? coming : typed;
    if (source.empty()) return false;
    source.pop_front();
    ++keysTaken;
    return true;
}

// ---------------------------------------------------------------- console

Console::Console(std::unique_ptr<Device> device, std::string imagePath)
    : device_(std::move(device)), imagePath_(std::move(imagePath)) {
    if (!imagePath_.empty()) {
        loadImage(imagePath_, display_);
        imageFd_ = ::open(imagePath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    }
}

Console::~Console() {
    close();
    if (imageFd_ >= 0) ::close(imageFd_);
}

void Console::close() {
    if (closed_) return;
    closed_ = true;
    device_->restore();
}

void Console::changed() {
    if (!closed_) device_->show(display_);
    if (imageFd_ < 0) return;
    // The image is rewritten in place after every operation, so that it is
    // current even when the program ends without unwinding.
    const std::string bytes = encodeImage(display_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(imageFd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(imageFd_, static_cast<off_t>(bytes.size())) != 0) return;
}

void Console::write(std::string_view bytes) {
    display_.write(bytes);
    if (!closed_) device_->teletype(bytes);
    changed();
}

void Console::moveTo(int row, int column) {
    display_.moveTo(row, column);
    changed();
}

void Console::setColours(int foreground, int background) {
    display_.setAttribute(attribute(foreground, background));
    changed();
}

void Console::clear(int foreground, int background) {
    display_.clear(attribute(foreground, background));
    changed();
}

void Console::hideCursor() {
    display_.setCursorVisible(false);
    changed();
}

void Console::showCursor() {
    display_.setCursorVisible(true);
    changed();
}

void Console::putText(std::string_view text, int row, int column, std::uint8_t attr) {
    display_.putText(text, row, column, attr);
    changed();
}

void Console::paintAttribute(int firstRow, int firstColumn, int lastRow, int lastColumn, std::uint8_t attr) {
    display_.paint(firstRow, firstColumn, lastRow, lastColumn, attr);
    changed();
}

void Console::blinkOff() {
    display_.setBlinking(false);
    changed();
}

bool Console::waitForKey() { return device_->waitKey(); }

// ------------------------------------------------------------ image file
//
// Layout (text lines ending in LF):
//   DISPLAY 80 25
//   CURSOR <row> <column> <shown 0|1>
//   ATTRIBUTE <current attribute, two hex digits> BLINK <0|1>
//   25 lines of exactly 80 character bytes (any byte may appear)
//   25 lines of 160 hex digits, the attribute of each cell

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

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

}  // namespace

std::string encodeImage(const Display& display) {
    std::string out;
    out.reserve(64 + kRows * (kColumns + 1) + kRows * (2 * kColumns + 1));
    out += "DISPLAY 80 25\n";
    out += "CURSOR " + std::to_string(display.cursorRow()) + ' ' + std::to_string(display.cursorColumn()) + ' ' +
           (display.cursorVisible() ? '1' : '0') + '\n';
    const std::uint8_t a = display.currentAttribute();
    out += "ATTRIBUTE ";
    out += kHex[a >> 4];
    out += kHex[a & 15];
    out += display.blinking() ? " BLINK 1\n" : " BLINK 0\n";
    for (int r = 1; r <= kRows; ++r) {
        out += display.rowText(r);
        out += '\n';
    }
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const std::uint8_t v = display.cell(r, c).attr;
            out += kHex[v >> 4];
            out += kHex[v & 15];
        }
        out += '\n';
    }
    return out;
}

bool decodeImage(std::string_view bytes, Display& display) {
    std::string_view line, w[4];
    if (!takeLine(bytes, line) || line != "DISPLAY 80 25") return false;
    int row = 0, column = 0;
    if (!takeLine(bytes, line) || !words(line, w, 4) || w[0] != "CURSOR" || !toInt(w[1], row) ||
        !toInt(w[2], column) || (w[3] != "0" && w[3] != "1"))
        return false;
    if (row < 1 || row > kRows || column < 1 || column > kColumns) return false;
    const bool shown = w[3] == "1";
    if (!takeLine(bytes, line) || !words(line, w, 4) || w[0] != "ATTRIBUTE" || w[1].size() != 2 ||
        w[2] != "BLINK" || (w[3] != "0" && w[3] != "1"))
        return false;
    const int hi = hexValue(w[1][0]), lo = hexValue(w[1][1]);
    if (hi < 0 || lo < 0) return false;
    const bool blink = w[3] == "1";

    // Character rows have a fixed length: a cell may hold the LF code itself.
    constexpr std::size_t kCharBlock = kRows * (kColumns + 1);
    constexpr std::size_t kAttrBlock = kRows * (2 * kColumns + 1);
    if (bytes.size() != kCharBlock + kAttrBlock) return false;
    Display d;
    for (int r = 0; r < kRows; ++r) {
        const std::string_view text = bytes.substr(static_cast<std::size_t>(r) * (kColumns + 1), kColumns + 1);
        if (text.back() != '\n') return false;
        d.putText(text.substr(0, kColumns), r + 1, 1, kNormalAttribute);
    }
    for (int r = 0; r < kRows; ++r) {
        const std::string_view hex =
            bytes.substr(kCharBlock + static_cast<std::size_t>(r) * (2 * kColumns + 1), 2 * kColumns + 1);
        if (hex.back() != '\n') return false;
        for (int c = 0; c < kColumns; ++c) {
            const int h = hexValue(hex[2 * c]), l = hexValue(hex[2 * c + 1]);
            if (h < 0 || l < 0) return false;
            d.paint(r + 1, c + 1, r + 1, c + 1, static_cast<std::uint8_t>(h * 16 + l));
        }
    }
    d.moveTo(row, column);
    d.setCursorVisible(shown);
    d.setAttribute(static_cast<std::uint8_t>(hi * 16 + lo));
    d.setBlinking(blink);
    display = d;
    return true;
}

bool saveImage(const std::string& path, const Display& display) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const std::string bytes = encodeImage(display);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool loadImage(const std::string& path, Display& display) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string bytes;
    char buffer[4096];
    std::size_t n;
    // An image is about 6 KB; anything far larger is not one.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() < 65536) bytes.append(buffer, n);
    std::fclose(f);
    return decodeImage(bytes, display);
}

bool fileExists(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // A directory opens for reading too, but is no file to read.
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return file;
}

}  // namespace textdisplay
