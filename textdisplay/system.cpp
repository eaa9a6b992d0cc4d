// The console realisations on a Linux system: the terminal (terminfo) and
// the pass-through of bytes to standard output, both with the keyboard on
// standard input.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <langinfo.h>
#include <string>

#include "textdisplay/console.h"
#include "textdisplay/terminfo.h"

namespace textdisplay {
namespace {

// ------------------------------------------------- restoring the terminal
//
// What must be undone when the program ends, in a form that a signal
// handler may use: the saved terminal modes of standard input and a reset
// string for standard output (normal attributes, cursor shown).
struct Restore {
    termios saved{};
    volatile sig_atomic_t modesChanged = 0;
    termios raw{};
    char reset[256] = {};
    std::size_t resetLength = 0;
    volatile sig_atomic_t resetPending = 0;
};
Restore restoreState;
volatile sig_atomic_t repaintWanted = 0;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe.
void restoreNow() {
    if (restoreState.resetPending) {
        writeAll(STDOUT_FILENO, restoreState.reset, restoreState.resetLength);
        restoreState.resetPending = 0;
    }
    if (restoreState.modesChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &restoreState.saved);
        restoreState.modesChanged = 0;
    }
}

extern "C" void onFatalSignal(int sig) {
    restoreNow();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-Z: give the shell its terminal back, and take it again on resume.
extern "C" void onStop(int) {
    const sig_atomic_t modes = restoreState.modesChanged;
    const sig_atomic_t reset = restoreState.resetPending;
    restoreNow();
    signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs; let the stop through.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Execution resumes here after SIGCONT.
    signal(SIGTSTP, onStop);
    if (modes) {
        tcsetattr(STDIN_FILENO, TCSANOW, &restoreState.raw);
        restoreState.modesChanged = 1;
    }
    restoreState.resetPending = reset;
    repaintWanted = 1;
}

// A new terminal size: the display is drawn again, also while the program
// waits for a key (the wait's poll is interrupted; other calls restart).
extern "C" void onResize(int) { repaintWanted = 1; }

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restoreNow);
    // Only where nobody else (a debugger or a sanitizer) has taken the signal.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
            signal(sig, onFatalSignal);
    }
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGTSTP, onStop);
}

void installResizeHandler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction old {};
    if (sigaction(SIGWINCH, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
}

// ---------------------------------------------------------------- keyboard

// How long a wait for a key may last when nobody sees the display
// (standard output is not a terminal) but a key can come from one.
constexpr int kUnseenKeyWaitMs = 2000;
// The bytes of one key (an escape sequence) arrive together; this gap ends it.
constexpr int kKeyGapMs = 30;

// Keys from standard input. A wait for a key:
//   - standard input not a terminal: does not wait at all (no person can
//     press a key there) and reads nothing;
//   - standard input a terminal that shows the display: waits for a key
//     without a time limit;
//   - standard input a terminal, the display not shown on it (standard
//     output redirected): waits at most two seconds.
class Keyboard {
public:
    // `holdRaw`: raw mode for as long as the console is open (a program that
    // owns the keyboard); otherwise only while waiting for a key, so that a
    // program reading its standard input line by line keeps the line mode.
    // `displayShown`: the display is on the terminal; without it the
    // keyboard is never held raw and a wait is bounded.
    Keyboard(bool holdRaw, bool displayShown) : holdRaw_(holdRaw && displayShown), displayShown_(displayShown) {
        // tcgetattr succeeds exactly on a terminal (it is what isatty asks).
        terminal_ = tcgetattr(STDIN_FILENO, &restoreState.saved) == 0;
        if (!terminal_) return;
        // Raw keys without echo; signals stay on so that Ctrl-C still ends
        // the program (after the handlers have restored the modes).
        termios raw = restoreState.saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        restoreState.raw = raw;
        installHandlers();
        if (holdRaw_) enterRaw();
    }

    ~Keyboard() { restore(); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool terminal() const { return terminal_; }

    void flush() {
        if (terminal_) tcflush(STDIN_FILENO, TCIFLUSH);
    }

    // Called when the program is resumed after a stop while it waits.
    std::function<void()> onResume;

    bool wait() {
        if (!terminal_) return false;
        if (!holdRaw_) enterRaw();
        const bool got = readOne(displayShown_ ? -1 : kUnseenKeyWaitMs);
        // Discard the rest of a multi-byte key.
        while (got && readOne(kKeyGapMs)) {
        }
        if (!holdRaw_) leaveRaw();
        return got;
    }

    void restore() { leaveRaw(); }

private:
    // One byte within `timeoutMs` (-1: no limit). False on timeout, end of
    // input or error.
    bool readOne(int timeoutMs) {
        for (;;) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int r = ::poll(&p, 1, timeoutMs);
            if (r < 0 && errno == EINTR) {
                if (repaintWanted && onResume) onResume();
                continue;
            }
            if (r <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return false;
            char c;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            return n == 1;
        }
    }

    static void enterRaw() {
        if (tcsetattr(STDIN_FILENO, TCSANOW, &restoreState.raw) == 0) restoreState.modesChanged = 1;
    }
    static void leaveRaw() {
        if (!restoreState.modesChanged) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &restoreState.saved);
        restoreState.modesChanged = 0;
    }

    bool terminal_ = false;
    bool holdRaw_;
    bool displayShown_;
};

// ----------------------------------------------------------- pass-through
//
// The teletype bytes are gathered and written in large pieces, as one
// write per record would cost a system call for every line of a long
// report. They go out before every wait for a key at a terminal (standard
// input not a terminal: a wait does not wait), when the console closes
// or the program exits (std::exit included), before they would outgrow
// one piece of 16 KB, and with the next output once the oldest of them is
// 50 ms old, so that a reader of a pipe still sees the progress lines come.
// The piece is room held from the start, never grown: a buffer grown to
// hold KTL's whole 32 KB report touches twenty fresh pages of memory on the
// way (it moves at each doubling), which costs more than a few writes.

constexpr std::size_t kOutputPiece = 16384;
constexpr long kOutputAgeNs = 50L * 1000 * 1000;

long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

class PassThroughDevice;
PassThroughDevice* openPassThrough = nullptr;

class PassThroughDevice : public Device {
public:
    explicit PassThroughDevice(bool holdRaw) : keyboard_(holdRaw, false) {
        pending_.reserve(kOutputPiece);
        static const bool flushAtExit = [] {
            std::atexit([] {
                if (openPassThrough != nullptr) openPassThrough->flush();
            });
            return true;
        }();
        (void)flushAtExit;
        openPassThrough = this;
    }
    ~PassThroughDevice() override {
        flush();
        if (openPassThrough == this) openPassThrough = nullptr;
    }
    void teletype(std::string_view bytes) override {
        // The gathered bytes never outgrow one piece: what would not fit
        // sends them first, and a piece's worth goes out as it stands.
        if (pending_.size() + bytes.size() > kOutputPiece) flush();
        if (bytes.size() >= kOutputPiece) {
            writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
            return;
        }
        if (pending_.empty()) since_ = monotonicNs();
        pending_.append(bytes);
        if (monotonicNs() - since_ >= kOutputAgeNs) flush();
    }
    bool colour() const override { return true; }
    bool terminal() const override { return false; }
    // A wait shows what came before it to the person at the keyboard; with
    // no terminal there, nobody waits and nothing needs to go out early.
    void flushKeys() override {
        if (!keyboard_.terminal()) return;
        flush();
        keyboard_.flush();
    }
    bool waitKey() override {
        if (!keyboard_.terminal()) return false;
        flush();
        return keyboard_.wait();
    }
    void restore() override {
        flush();
        keyboard_.restore();
    }

    void flush() {
        writeAll(STDOUT_FILENO, pending_.data(), pending_.size());
        pending_.clear();
    }

private:
    Keyboard keyboard_;
    std::string pending_;
    long since_ = 0;
};

// --------------------------------------------------------------- terminal

bool utf8Locale() {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = old ? old : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* set = nl_langinfo(CODESET);
        utf8 = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

// Display colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 white) to the terminal's colour number.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unicode for the frame, block and shade characters 176..223.
constexpr const char* kUnicode[48] = {
    "\u2591", "\u2592", "\u2593", "\u2502", "\u2524", "\u2561", "\u2562", "\u2556",  // 176..183
    "\u2555", "\u2563", "\u2551", "\u2557", "\u255D", "\u255C", "\u255B", "\u2510",  // 184..191
    "\u2514", "\u2534", "\u252C", "\u251C", "\u2500", "\u253C", "\u255E", "\u255F",  // 192..199
    "\u255A", "\u2554", "\u2569", "\u2566", "\u2560", "\u2550", "\u256C", "\u2567",  // 200..207
    "\u2568", "\u2564", "\u2565", "\u2559", "\u2558", "\u2552", "\u2553", "\u256B",  // 208..215
    "\u256A", "\u2518", "\u250C", "\u2588", "\u2584", "\u258C", "\u2590", "\u2580",  // 216..223
};

// The same characters on a terminal without UTF-8: the line-drawing set
// (acsc letters), single lines standing for double ones.
constexpr char kLineDrawing[48] = {
    'a', 'a', 'a', 'x', 'u', 'u', 'u', 'k', 'k', 'u', 'x', 'k', 'j', 'j', 'j', 'k',
    'm', 'v', 'w', 't', 'q', 'n', 't', 't', 'm', 'l', 'v', 'w', 't', 'q', 'n', 'v',
    'v', 'w', 'w', 'm', 'm', 'l', 'l', 'n', 'n', 'j', 'l', '0', '0', '0', '0', '0',
};

// And with neither.
char plainFallback(char acs) {
    switch (acs) {
        case 'q': return '-';
        case 'x': return '|';
        case 'a':
        case '0': return '#';
        default: return '+';
    }
}

class TerminalDevice : public Device {
public:
    explicit TerminalDevice(bool holdRaw) : keyboard_(holdRaw, true) {
        colours_ = terminfo::number("colors");
        utf8_ = utf8Locale();
        cup_ok_ = !terminfo::expand("cup", 0, 0).empty();
        sgr0_ = terminfo::get("sgr0");
        bold_ = terminfo::get("bold");
        blink_ = terminfo::get("blink");
        reverse_ = terminfo::get("rev");
        civis_ = terminfo::get("civis");
        cnorm_ = terminfo::get("cnorm");
        clear_ = terminfo::get("clear");
        smacs_ = terminfo::get("smacs");
        rmacs_ = terminfo::get("rmacs");
        const std::string acsc = terminfo::get("acsc");
        for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) acs_[static_cast<unsigned char>(acsc[i])] = acsc[i + 1];
        lastCellScrolls_ = terminfo::flag("am") && !terminfo::flag("xenl");
        colour_ = colours_ >= 8 && !terminfo::expand("setaf", 1).empty() && !terminfo::expand("setab", 1).empty();

        const std::string reset = sgr0_ + rmacs_ + cnorm_;
        if (reset.size() < sizeof restoreState.reset) {
            std::memcpy(restoreState.reset, reset.data(), reset.size());
            restoreState.resetLength = reset.size();
        }
        installHandlers();
        installResizeHandler();
        keyboard_.onResume = [this] {
            if (last_ != nullptr) show(*last_);
        };
    }

    bool usable() const { return cup_ok_; }
    bool colour() const override { return colour_; }
    bool terminal() const override { return keyboard_.terminal(); }
    void flushKeys() override { keyboard_.flush(); }
    bool waitKey() override { return keyboard_.wait(); }

    void restore() override {
        if (painted_) {
            std::string out = sgr0_;
            if (inAcs_) out += rmacs_;
            out += cnorm_;
            writeAll(STDOUT_FILENO, out.data(), out.size());
            restoreState.resetPending = 0;
        }
        keyboard_.restore();
    }

    void show(const Display& d) override {
        last_ = &d;
        std::string out;
        bool drawAll = false;
        int rows = kRows, cols = kColumns;
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows = ws.ws_row;
            cols = ws.ws_col;
        }
        if (!painted_ || rows != termRows_ || cols != termCols_ || repaintWanted || d.blinking() != shown_.blinking()) {
            // Take the terminal over: blank it and draw every cell.
            repaintWanted = 0;
            termRows_ = rows;
            termCols_ = cols;
            out += sgr0_;
            if (inAcs_) out += rmacs_;
            inAcs_ = false;
            out += clear_;
            shown_ = Display();
            shown_.setBlinking(d.blinking());
            penKnown_ = true;
            pen_ = kNormalAttribute;
            cursorKnown_ = false;
            painted_ = true;
            restoreState.resetPending = 1;
            shownCursor_ = -1;
            // A cleared terminal shows blanks in its own colours, which is
            // how the normal attribute is shown: a blank display. Without a
            // clear capability every cell is drawn.
            drawAll = clear_.empty();
        }
        const int lastRow = std::min(kRows, termRows_), lastCol = std::min(kColumns, termCols_);
        int curRow = 0, curCol = 0;
        for (int r = 1; r <= lastRow; ++r) {
            for (int c = 1; c <= lastCol; ++c) {
                const Cell want = d.cell(r, c);
                if (!drawAll && want == shown_.cell(r, c)) continue;
                if (lastCellScrolls_ && r == termRows_ && c == termCols_) continue;
                if (!cursorKnown_ || curRow != r || curCol != c) {
                    out += terminfo::expand("cup", r - 1, c - 1);
                    curRow = r;
                    curCol = c;
                    cursorKnown_ = true;
                }
                if (!penKnown_ || pen_ != want.attr) {
                    out += pen(want.attr, d.blinking());
                    pen_ = want.attr;
                    penKnown_ = true;
                }
                out += glyph(want.ch);
                shown_.putText(std::string(1, static_cast<char>(want.ch)), r, c, want.attr);
                if (++curCol > termCols_) cursorKnown_ = false;
            }
        }
        if (inAcs_) {
            out += rmacs_;
            inAcs_ = false;
        }
        // Leave the terminal's cursor where the display's is.
        out += terminfo::expand("cup", std::min(d.cursorRow(), termRows_) - 1,
                                std::min(d.cursorColumn(), termCols_) - 1);
        cursorKnown_ = false;
        const int visible = d.cursorVisible() ? 1 : 0;
        if (visible != shownCursor_) {
            out += visible ? cnorm_ : civis_;
            shownCursor_ = visible;
        }
        writeAll(STDOUT_FILENO, out.data(), out.size());
    }

private:
    // The terminal modes that show an attribute byte.
    std::string pen(std::uint8_t attr, bool blinking) const {
        std::string out = sgr0_;
        const int fg = attr & 15;
        const int bg = blinking ? (attr >> 4) & 7 : (attr >> 4) & 15;
        const bool blinks = blinking && (attr & 0x80) != 0;
        if (blinks) out += blink_;
        if (!colour_) {
            // The monochrome display: intensity, reverse video, blink.
            if (fg & 8) out += bold_;
            if (bg != 0) out += reverse_;
            return out;
        }
        // The normal attribute keeps the terminal's own colours.
        if (attr == kNormalAttribute) return out;
        if (colours_ >= 16) {
            out += terminfo::expand("setaf", kTerminalColour[fg & 7] + (fg & 8));
            out += terminfo::expand("setab", kTerminalColour[bg & 7] + (bg & 8));
        } else {
            if (fg & 8) out += bold_;
            out += terminfo::expand("setaf", kTerminalColour[fg & 7]);
            out += terminfo::expand("setab", kTerminalColour[bg & 7]);
        }
        return out;
    }

    std::string glyph(std::uint8_t ch) {
        std::string out;
        const bool drawing = ch >= 176 && ch <= 223;
        if (drawing && !utf8_ && !smacs_.empty() && acs_[static_cast<unsigned char>(kLineDrawing[ch - 176])] != 0) {
            if (!inAcs_) {
                out += smacs_;
                inAcs_ = true;
            }
            out += acs_[static_cast<unsigned char>(kLineDrawing[ch - 176])];
            return out;
        }
        if (inAcs_) {
            out += rmacs_;
            inAcs_ = false;
        }
        if (drawing) out += utf8_ ? kUnicode[ch - 176] : std::string(1, plainFallback(kLineDrawing[ch - 176]));
        else if (ch >= 32 && ch < 127) out += static_cast<char>(ch);
        else if (ch < 32 || ch == 127) out += ' ';  // control codes show as blanks
        else out += '?';
        return out;
    }

    Keyboard keyboard_;
    int colours_ = -1;
    bool colour_ = false;
    bool utf8_ = false;
    bool cup_ok_ = false;
    bool lastCellScrolls_ = false;
    std::string sgr0_, bold_, blink_, reverse_, civis_, cnorm_, clear_, smacs_, rmacs_;
    char acs_[256] = {};

    bool painted_ = false;
    const Display* last_ = nullptr;  // the console's display, to repaint after a stop
    Display shown_;
    int termRows_ = 0, termCols_ = 0;
    bool penKnown_ = false;
    std::uint8_t pen_ = 0;
    bool cursorKnown_ = false;
    bool inAcs_ = false;
    int shownCursor_ = -1;
};

}  // namespace

std::unique_ptr<Console> Console::open(Needs needs) {
    const bool display = ::isatty(STDOUT_FILENO) == 1;
    const bool holdKeys = needs == Needs::DisplayAndKeyboard;
    std::unique_ptr<Device> device;
    // Standard input is asked about only when the display is a terminal.
    if (display && (needs == Needs::Display || ::isatty(STDIN_FILENO) == 1) && terminfo::setup(STDOUT_FILENO)) {
        auto terminal = std::make_unique<TerminalDevice>(holdKeys);
        if (terminal->usable()) device = std::move(terminal);
    }
    if (!device) device = std::make_unique<PassThroughDevice>(holdKeys);
    return std::make_unique<Console>(std::move(device), kImageFile);
}

}  // namespace textdisplay
