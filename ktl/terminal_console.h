// The console on the process's standard input and output.
//
// When standard output is a terminal, the colours are set with the
// terminal's escape sequences and the progress lines are placed at row 14,
// column 35; otherwise plain text only is written, with no escape sequence.
// A pause reads one key in raw mode when standard input is a terminal and
// returns at once when it is not. The terminal's settings and colours are
// restored when the object ends and when the process is stopped by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT.
#pragma once

#include "ktl/console.h"

namespace ktl {

class TerminalConsole : public Console {
public:
    TerminalConsole();
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void start() override;
    void progress(std::string_view line) override;
    void write(std::string_view bytes) override;
    void waitKey() override;

private:
    bool outputIsTerminal_;
    bool inputIsTerminal_;
    bool coloured_ = false;
};

}  // namespace ktl
