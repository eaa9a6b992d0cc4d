// The console of the four programs: the 80 x 25 display, its colours and
// the keyboard.
//
// A program's main() opens the console once and sends every byte of its
// console output through it:
//
//     auto console = textdisplay::Console::open();
//     records::DeviceUnit icon([&](std::string_view b) { console->write(b); });
//     ...
//     console->moveTo(14, 35);          // KTL progress line
//     console->write("10 % Complete\r\n");
//     console->waitForKey();            // KTL page pause
//
// Console::open() picks the realisation:
//   - standard output is a terminal: the terminal realisation. The console
//     keeps the display cells and brings the terminal up to date after
//     every operation (terminfo cursor motion, colours and modes). The
//     first output repaints the top-left 80 x 25 of the terminal with the
//     display as it was last left (the display image, below).
//   - otherwise the pass-through realisation: the bytes of write() go to
//     standard output unchanged; cursor motion, colours and direct cell
//     writes change only the display cells.
// Keys are read from standard input when it is a terminal, in raw mode
// with no echo: for as long as the console is open when it was opened with
// Needs::DisplayAndKeyboard (a program that owns the keyboard, so typed
// keys never echo into the display), otherwise only while waiting for a
// key (a program may read its standard input line by line). The modes are
// restored on every exit path, Ctrl-C and fatal signals included. A wait
// for a key does not wait at all when standard input is not a terminal (no
// person can press a key there), and waits at most two seconds when only
// standard output is not a terminal (nobody sees the display; the keyboard
// is then raw only during that wait). A terminal display is drawn again
// when the terminal is resized, also during a wait. The pass-through
// realisation writes its bytes in large pieces: before every wait at a
// terminal, at the end, and with the next output once 50 ms have passed.
//
// The display image. A terminal cannot be asked what it shows, so the
// console keeps the file DISPLAY.IMG (kImageFile) in the working directory
// current with the cells, cursor, current attribute and modes at every
// instant (image.h: each cell change goes straight into the file's mapped
// pages). Console::open() starts from that image when it is present and
// readable, so the display carries over from one program to the next as a
// physical display does; FAULTBOX reads the failed model's last messages
// from it. Anything but a regular file at that name (a symbolic link, a
// FIFO, a device) is neither followed nor waited on: the console then keeps
// no image and imageProblem() says why, for the program to fail with.
//
// Tests build a Console on a MemoryDevice (and, when wanted, an image file
// in a temporary directory).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "textdisplay/display.h"
#include "textdisplay/image.h"

namespace textdisplay {

// The file, in the working directory, that holds the display image.
inline constexpr const char* kImageFile = "DISPLAY.IMG";

// Where a console shows its display and reads its keys.
class Device {
public:
    virtual ~Device() = default;
    // Bytes of teletype output as the program wrote them (after the
    // display cells have taken them).
    virtual void teletype(std::string_view bytes) { (void)bytes; }
    // Bring what the device shows up to date with `display`.
    virtual void show(const Display& display) { (void)display; }
    // True when the device shows real colours (false: the monochrome display).
    virtual bool colour() const = 0;
    // True for a real terminal, with a real keyboard.
    virtual bool terminal() const { return false; }
    // Discard every key typed so far.
    virtual void flushKeys() {}
    // Wait for one new key and discard it. False when no key can come
    // (end of input, no keyboard, or the bound of a non-terminal input).
    virtual bool waitKey() = 0;
    // Restore whatever the device changed (terminal modes); called on close.
    virtual void restore() {}
};

// A device in memory: records the teletype bytes and takes scripted keys.
// `colour` false stands for the monochrome display; `terminal` true for a
// real terminal with a keyboard.
class MemoryDevice : public Device {
public:
    explicit MemoryDevice(bool colour = true, bool terminal = false) : colour_(colour), terminal_(terminal) {}
    void teletype(std::string_view bytes) override { output.append(bytes); }
    void show(const Display& display) override {
        shown = display;
        ++shows;
    }
    bool colour() const override { return colour_; }
    bool terminal() const override { return terminal_; }
    void flushKeys() override {
        flushed += static_cast<int>(typed.size());
        typed.clear();
    }
    // Takes the oldest typed key, else the next key still to come.
    bool waitKey() override;

    std::string output;      // every teletype byte, in order
    Display shown;           // the display as last shown
    int shows = 0;           // how often the display was shown
    std::deque<int> typed;   // keys already typed (flushKeys discards them)
    std::deque<int> coming;  // keys pressed later, one per waitKey
    int flushed = 0;         // keys discarded by flushKeys
    int keysTaken = 0;       // keys consumed by waitKey

private:
    bool colour_;
    bool terminal_;
};

class Console {
public:
    // Takes the device; when `imagePath` is not empty the display starts
    // from that image (when it is present and valid) and the image follows
    // every change of the display.
    explicit Console(std::unique_ptr<Device> device, std::string imagePath = {});
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // What the console must reach to be a terminal.
    enum class Needs {
        Display,             // a terminal on standard output
        DisplayAndKeyboard,  // terminals on standard output and standard input
    };
    // The console of a program, display image in kImageFile (see above).
    static std::unique_ptr<Console> open(Needs needs = Needs::Display);

    // ---- teletype output and cursor
    void write(std::string_view bytes);
    void moveTo(int row, int column);
    // moveTo and write as one operation: the image and the terminal see only
    // where the bytes leave the cursor (a progress line at a fixed place
    // would otherwise change the image's header twice).
    void writeAt(int row, int column, std::string_view bytes);
    // Colours of later teletype output; the display is not cleared.
    void setColours(int foreground, int background);

    // ---- display operations
    // The whole display blank in these colours (which become the teletype
    // colours); cursor home.
    void clear(int foreground, int background);
    void hideCursor();
    void showCursor();
    // Character code shown at (row, column); a blank outside the display.
    std::uint8_t readChar(int row, int column) const { return display_.charAt(row, column); }
    // Characters straight into the cells, running on past column 80; the
    // cursor does not move.
    void putText(std::string_view text, int row, int column, std::uint8_t attr);
    // Attribute of every cell of the rectangle, characters unchanged.
    void paintAttribute(int firstRow, int firstColumn, int lastRow, int lastColumn, std::uint8_t attr);
    // Backgrounds 8..15 show bright from now on.
    void blinkOff();
    // False for the monochrome display (a terminal without colours).
    bool isColourDisplay() const { return device_->colour(); }
    // True when the console is a real terminal with a keyboard.
    bool isTerminal() const { return device_->terminal(); }

    // ---- keyboard
    void flushKeyboard() { device_->flushKeys(); }
    // Waits for a new key and discards it; false when no key can come.
    bool waitForKey();

    // Restores the terminal; later operations still update the display
    // cells and the image. The destructor calls it.
    void close();

    // A byte sink for records::DeviceUnit.
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view bytes) { write(bytes); };
    }

    const Display& display() const { return display_; }
    // Starts over from `display` (an in-process run picking up the display
    // a host kept), as if it had been loaded from the display image.
    void restoreDisplay(const Display& display);
    Device& device() { return *device_; }

    // Empty, or why the display image could not be kept: something other
    // than a regular file stands at its name ("DISPLAY.IMG: a FIFO, not a
    // regular file"). A program treats that as a failure of its run.
    const std::string& imageProblem() const { return imageProblem_; }

private:
    void changed();

    Display display_;
    std::unique_ptr<Device> device_;
    std::string imagePath_;
    std::unique_ptr<LiveImage> image_;
    std::string imageProblem_;
    bool closed_ = false;
};

// ---- files

// True when the file can be opened for reading (it is closed again).
bool fileExists(const std::string& name);

}  // namespace textdisplay
