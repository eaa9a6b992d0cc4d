#include "textdisplay/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textdisplay/image.h"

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
    if (imagePath_.empty()) return;
    bool writable = false;
    const int fd = openImage(imagePath_, true, writable, imageProblem_);
    if (fd < 0) return;
    const std::string held = readAll(fd);
    // (An empty file, as in a fresh run directory, holds no image.)
    if (!held.empty()) decodeImage(held, display_);
    if (!writable) {
        ::close(fd);
        return;
    }
    image_ = std::make_unique<LiveImage>(fd, display_, held);
    if (image_->mapped()) display_.listen(image_.get());
}

Console::~Console() {
    close();
    display_.listen(nullptr);
}

void Console::close() {
    if (closed_) return;
    closed_ = true;
    device_->restore();
}

void Console::restoreDisplay(const Display& display) {
    display_ = display;
    // The assignment told the image nothing: it is written whole.
    if (image_ != nullptr) image_->rewrite(display_);
    changed();
}

void Console::changed() {
    if (!closed_) device_->show(display_);
    // The cells have gone into the image as they changed; the cursor and
    // modes follow here. The image is thus current even when the program
    // ends without unwinding.
    if (image_ == nullptr) return;
    image_->sync(display_);
    if (!image_->ok()) {
        display_.listen(nullptr);
        image_.reset();
    }
}

void Console::write(std::string_view bytes) {
    display_.write(bytes);
    if (!closed_) device_->teletype(bytes);
    changed();
}

void Console::writeAt(int row, int column, std::string_view bytes) {
    display_.moveTo(row, column);
    write(bytes);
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
