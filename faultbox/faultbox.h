// FAULTBOX: after a model has failed, copies the display rows that hold the
// model's last messages to the end of "ERROR.OUT", names the model in a
// framed warning box and waits for a key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "textdisplay/console.h"

namespace faultbox {

inline constexpr int kCapturedRows = 4;
inline constexpr const char* kErrorFile = "ERROR.OUT";

// Colours chosen once from the display type.
struct Colours {
    bool colourDisplay = true;
    int clearForeground = 15, clearBackground = 11;  // the display after clearing
    int boxForeground = 15, boxBackground = 1;       // frame and texts
};
Colours coloursFor(bool colourDisplay);

// The run state of one FAULTBOX run.
struct Run {
    std::string directory = ".";  // where "ERROR.OUT" and the model input files lie
    Colours colours;
    int startRow = 0;                                      // first row with a character in column 1
    std::array<std::string, kCapturedRows> capturedLines;  // 80 characters each
    std::string modelName;                                 // "VALTOR", "KTL" or "PUFF"
    bool saved = false;                                    // the lines reached "ERROR.OUT"
};

// ---- capture (capture.cpp)

// The first row whose column 1 holds a character other than a blank;
// kRows + 1 when there is none.
int captureStartRow(const textdisplay::Console& console);
// Rows start .. start + 3 as 80 characters each; rows beyond the display
// are 80 blanks.
std::array<std::string, kCapturedRows> captureRows(const textdisplay::Console& console, int startRow);
// Appends each line with CR LF (trailing blanks kept); the file is created
// when missing. False when it cannot be opened or written.
bool appendLines(const std::string& path, const std::array<std::string, kCapturedRows>& lines);
// "VALTOR" when "VALTOR.IN" exists in the directory, else "KTL" when
// "KTLIN.DAT" does, else "PUFF".
std::string chooseModel(const std::string& directory);

// ---- the warning (warning.cpp)

// The text without blanks at both ends.
std::string trimBlanks(std::string_view text);
// Start column of a centred text of length n: (80 - n) / 2 + 1, a half
// rounded to the even neighbour.
//   centredColumn(11) -> 36     centredColumn(28) -> 27
int centredColumn(int length);
// Grows the frame out of the centre in eleven steps, each with its shadow.
void drawBox(textdisplay::Console& console, const Colours& colours);
// Clears the display and shows the box with its texts.
void showWarning(textdisplay::Console& console, const Run& run);
// The same texts as plain lines, for a console that is no terminal.
std::string plainWarning(const Run& run);

// The whole run. Returns the exit status: 0, or 1 when the captured lines
// could not be saved to "ERROR.OUT".
int run(textdisplay::Console& console, Run& state);

}  // namespace faultbox
