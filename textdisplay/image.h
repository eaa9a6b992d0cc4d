// The display image file DISPLAY.IMG: its bytes, reading and writing it
// whole, and the live image that a console keeps current as its display
// changes.
//
// Layout (text lines ending in LF):
//   DISPLAY 80 25
//   CURSOR <row> <column> <shown 0|1>
//   ATTRIBUTE <current attribute, two hex digits> BLINK <0|1>
//   25 lines of exactly 80 character bytes (any byte may appear)
//   25 lines of 160 hex digits, the attribute of each cell
//
// The image is opened only as a regular file: never through a symbolic
// link, never waiting on a FIFO or a device (see openImage).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "textdisplay/display.h"

namespace textdisplay {

// The bytes of an image and their reading back. decodeImage leaves
// `display` unchanged and returns false when the bytes are no valid image.
std::string encodeImage(const Display& display);
bool decodeImage(std::string_view bytes, Display& display);

// Writes the image of `display` as the whole content of `path`. False when
// the file cannot be written or is no regular file.
bool saveImage(const std::string& path, const Display& display);
// Reads an image written by saveImage. False (and `display` unchanged)
// when the file is missing, is no regular file or is not a valid image.
bool loadImage(const std::string& path, Display& display);
// The same from an open file, read from its current offset.
bool readImage(int fd, Display& display);
// The bytes of an open file from its current offset, at most
// kLargestRead + 1 of them (an image is about 6 KB; anything far larger is
// not one).
inline constexpr std::size_t kLargestRead = 65536;
std::string readAll(int fd);

// Opens the image file `path` as a regular file, with O_NOFOLLOW (a
// symbolic link there is refused, not followed) and O_NONBLOCK (a FIFO or
// a device there is refused, not waited on); `forWriting` creates it when
// missing and opens it for reading and writing, falling back to reading
// only when writing is not permitted (`writable` tells which). Returns the
// descriptor, or -1. When something other than a regular file stands at
// `path`, `problem` says what ("DISPLAY.IMG: a FIFO, not a regular
// file"); a file that is merely missing or not permitted leaves it empty.
int openImage(const std::string& path, bool forWriting, bool& writable, std::string& problem);

// An image file kept current with a display at almost no cost: the file is
// mapped into memory shared with the system's file cache, and each change
// of a cell goes straight into the mapped bytes (the display tells the
// image of its changes as a CellListener). The file therefore shows the
// display at every instant, also after the process is killed: the kernel
// keeps the written pages. When the file cannot be mapped the image is
// rewritten whole at each sync instead.
class LiveImage final : public CellListener {
public:
    // Takes the descriptor of an open, writable regular file and makes the
    // image of `display` its whole content. `held` is what the file holds
    // (as read from it, at most kLargestRead + 1 bytes; nullopt when not
    // known): a file that holds the image already is left as it is, and one
    // no longer than the image is not truncated.
    LiveImage(int fd, const Display& display, std::optional<std::string_view> held = std::nullopt);
    ~LiveImage();
    LiveImage(const LiveImage&) = delete;
    LiveImage& operator=(const LiveImage&) = delete;

    // False once the file could not be written (a full disk, a file-size
    // limit): nothing more is written.
    bool ok() const { return fd_ >= 0; }
    // True when cell changes go straight into the file (a display should
    // then listen to this image).
    bool mapped() const { return map_ != nullptr; }

    // Brings the cursor, current attribute and modes of `display` into the
    // file; its cells have come in as they changed (when mapped), or are
    // written now (when not).
    void sync(const Display& display);
    // Writes the whole image of `display` again (after its cells changed
    // without the image being told).
    void rewrite(const Display& display);

    void cellsChanged(int first, const Cell* cells, int count) override;
    void scrolledUp(Cell blank) override;
    void filled(Cell cell) override;

private:
    bool writeWhole(const Display& display, std::optional<std::string_view> held = std::nullopt);
    void setHeader(const char* header, std::size_t length);
    void writeFirst();
    void fail();

    int fd_;
    char* map_ = nullptr;
    bool written_ = false;  // writeFirst() has written each page of the mapping
    std::size_t headerLength_ = 0;
    // The header as last written.
    int row_ = 0, column_ = 0;
    bool cursorShown_ = false, blinking_ = false;
    int attribute_ = -1;
    // For each row, the attribute all its cells hold in the file, or -1 when
    // they differ: cells and scrolls that bring a row the attribute it
    // already has leave its attribute line as it is.
    std::array<int, kRows> rowAttribute_{};
};

}  // namespace textdisplay
