// KTL's console on the package's text display: colours bright white (15) on
// cyan (3), progress lines at row 14, column 35, the page pause as one key.
// On a terminal the display is drawn with the terminal's own sequences;
// with standard output redirected only the plain bytes are written, and a
// pause does not wait when standard input is not a terminal. The display
// keeps its image in the run directory, from which the error reporter reads
// the failure message.
#pragma once

#include "ktl/console.h"
#include "textdisplay/console.h"

namespace ktl {

class DisplayConsole : public Console {
public:
    explicit DisplayConsole(textdisplay::Console& display) : display_(display) {}

    void start() override { display_.setColours(15, 3); }
    void progress(std::string_view line) override {
        std::string bytes(line);
        bytes += "\r\n";
        display_.writeAt(14, 35, bytes);
    }
    void write(std::string_view bytes) override { display_.write(bytes); }
    void waitKey() override { display_.waitForKey(); }

private:
    textdisplay::Console& display_;
};

}  // namespace ktl
