/*
 * Writes the run's output directly to standard output and waits for a key, keeping in the
 * file-wide `saved` what a signal handler needs to undo raw mode and colours. The constructor
 * records the settings and installs the handlers; the destructor restores the terminal before the
 * previous handlers return. start() and waitKey() set their flag before touching the terminal, so
 * a signal in between still leads to a restore. Since `saved` is shared by the whole process, only
 * one console object should exist at a time.
 */
#include "ktl/terminal_console.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace ktl {
namespace {

constexpr char kColours[] = "\x1b[0;1;37;46m";  // bright white on cyan
constexpr char kResetColours[] = "\x1b[0m";
constexpr char kProgressPosition[] = "\x1b[14;35H";

// What a signal handler must restore: plain data, set before any change.
struct SavedTerminal {
    volatile sig_atomic_t haveSettings = 0;
    volatile sig_atomic_t inRawMode = 0;
    volatile sig_atomic_t coloured = 0;
    termios settings{};
};
SavedTerminal saved;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof kStopSignals / sizeof kStopSignals[0]];

// Continues after a partial write and retries after an interruption; on another error the rest is
// dropped and the caller is not told.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: tcsetattr and write only.
void restoreTerminal() {
    if (saved.inRawMode && saved.haveSettings) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
        saved.inRawMode = 0;
    }
    if (saved.coloured) {
        writeAll(STDOUT_FILENO, kResetColours, sizeof kResetColours - 1);
        saved.coloured = 0;
    }
}

// Raising the signal again with its default action lets the parent process see a death by that
// signal, not an ordinary exit.
extern "C" void onStopSignal(int sig) {
    restoreTerminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

TerminalConsole::TerminalConsole()
    : outputIsTerminal_(::isatty(STDOUT_FILENO) == 1), inputIsTerminal_(::isatty(STDIN_FILENO) == 1) {
    if (inputIsTerminal_ && ::tcgetattr(STDIN_FILENO, &saved.settings) == 0) saved.haveSettings = 1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &action, &previousActions[i]);
}

TerminalConsole::~TerminalConsole() {
    restoreTerminal();
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
}

void TerminalConsole::start() {
    if (!outputIsTerminal_) return;
    saved.coloured = 1;
    coloured_ = true;
    writeAll(STDOUT_FILENO, kColours, sizeof kColours - 1);
}

void TerminalConsole::progress(std::string_view line) {
    std::string bytes;
    if (outputIsTerminal_) bytes = kProgressPosition;
    bytes += line;
    bytes += "\r\n";
    write(bytes);
}

void TerminalConsole::write(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

void TerminalConsole::waitKey() {
    if (!inputIsTerminal_ || !saved.haveSettings) return;
    termios raw = saved.settings;
    // Without ICANON a key arrives before Enter is pressed. ISIG stays as it was, so an interrupt
    // key that is enabled still reaches the handler.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved.inRawMode = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        saved.inRawMode = 0;
        return;
    }
    // Drop keys typed before the prompt; a key that sends several bytes
    // (an arrow, a function key) is discarded whole.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char key = 0;
    // Only an interrupted read is repeated; end of input also ends the pause.
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    ::usleep(20000);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.settings);
    saved.inRawMode = 0;
}

}  // namespace ktl
