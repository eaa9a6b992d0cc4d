// What KTL needs of the console: its colours, the progress lines at row 14
// column 35, text at the cursor (the report on the console, the failure
// message) and one key for the page pauses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ktl {

class Console {
public:
    virtual ~Console() = default;
    // Bright white on cyan for everything written from now on; the display
    // is not cleared.
    virtual void start() = 0;
    // One progress line at row 14, column 35, then a line end.
    virtual void progress(std::string_view line) = 0;
    // Bytes at the cursor.
    virtual void write(std::string_view bytes) = 0;
    // Waits for one key and discards it.
    virtual void waitKey() = 0;
};

// The console in memory: what was written, with each progress line as
// "[14,35]" followed by the line, and "<key>" where a key was awaited.
class MemoryConsole : public Console {
public:
    void start() override { started = true; }
    void progress(std::string_view line) override {
        progressLines.emplace_back(line);
        text += "[14,35]";
        text += line;
        text += "\r\n";
    }
    void write(std::string_view bytes) override { text += bytes; }
    void waitKey() override {
        ++keysWaited;
        text += "<key>";
    }

    bool started = false;
    std::string text;
    std::vector<std::string> progressLines;
    int keysWaited = 0;
};

}  // namespace ktl
