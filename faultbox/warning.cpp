/*
 * Turns the state of a failed model run into a warning, either as a box that grows on the text
 * display or as plain lines. Both forms take their wording from warningTexts, so a changed text
 * reaches both. showWarning clears the display, lets drawBox grow the frame and only then puts the
 * texts, since each frame blanks its own interior. The Run must already hold its colours, model
 * name and captured lines.
 */
#include <algorithm>
#include <vector>

#include "faultbox/faultbox.h"

namespace faultbox {

using textdisplay::attribute;

namespace {

// Character codes of the frame and the shade.
constexpr char kTopLeft = '\xDA', kHorizontal = '\xC4', kTopRight = '\xBF';
constexpr char kVertical = '\xB3', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kShade = '\xB0';

// Interior of the box once it has grown; the frame lies one cell outside.
constexpr int kTop = 7, kLeft = 9, kBottom = 17, kRight = 74;

constexpr std::uint8_t kMonoShadow = 7;
const std::uint8_t kColourShadow = attribute(8, 0);

constexpr int kTextColumn = 11;

void drawFrame(textdisplay::Console& console, int top, int left, int bottom, int right, std::uint8_t attr) {
    // Width of the interior only; each row put below is two cells wider and so starts at left - 1.
    const auto w = static_cast<std::size_t>(right - left + 1);
    console.putText(kTopLeft + std::string(w, kHorizontal) + kTopRight, top - 1, left - 1, attr);
    // The blanks between the sides wipe whatever an earlier, smaller frame and its shadow left
    // there.
    const std::string side = kVertical + std::string(w, ' ') + kVertical;
    for (int row = top; row <= bottom; ++row) console.putText(side, row, left - 1, attr);
    console.putText(kBottomLeft + std::string(w, kHorizontal) + kBottomRight, bottom + 1, left - 1, attr);
}

// A shadow to the lower left: two columns beside the box and one row below.
void drawShadow(textdisplay::Console& console, int top, int left, int bottom, int right, bool colourDisplay) {
    // In colour only the attributes of the shadow cells are repainted; otherwise shade characters
    // are written over them.
    if (colourDisplay) {
        console.paintAttribute(top, left - 3, bottom + 1, left - 2, kColourShadow);
        console.paintAttribute(bottom + 2, left - 3, bottom + 2, right - 1, kColourShadow);
        return;
    }
    for (int row = top; row <= bottom + 1; ++row) console.putText(std::string(2, kShade), row, left - 3, kMonoShadow);
    // Covers columns left - 3 to right - 1, hence right - left + 3 cells: 68 for the full box,
    // columns 6 to 73 of row 19.
    console.putText(std::string(static_cast<std::size_t>(right - left + 3), kShade), bottom + 2, left - 3, kMonoShadow);
}

struct Text {
    int row;
    int column;  // 0: centred
    std::string text;
};

// Needs at least three captured lines. Column 0 is a marker for centring, not a position.
std::vector<Text> warningTexts(const Run& run) {
    return {
        {7, kTextColumn, "WARNING: Error Occurred While Running " + run.modelName + " Model"},
        {8, 18, ""},
        {9, kTextColumn, trimBlanks(run.capturedLines[0])},
        {10, kTextColumn, trimBlanks(run.capturedLines[1])},
        {11, kTextColumn, trimBlanks(run.capturedLines[2])},
        {13, kTextColumn, "Data sent to the Model are saved in the file:"},
        {14, 0, "'ERROR.OUT'"},
        {15, kTextColumn, "Please save this file for use in error diagnosis."},
        {17, 0, "Press any key to continue..."},
    };
}

}  // namespace

Colours coloursFor(bool colourDisplay) {
    if (colourDisplay) return Colours{true, 15, 11, 15, 1};
    return Colours{false, 7, 0, 15, 0};
}

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Centres on 80 columns counted from 1 and rounds a half to the even column: 28 characters give 54
// / 2 = 27, while 11 give 35.5 and so 36.
int centredColumn(int length) {
    // Twice the exact column is 82 - n; an odd value is a half.
    const int twice = 82 - length;
    if (twice % 2 == 0) return twice / 2;
    const int below = (twice - 1) / 2;  // twice is odd, so this is exact
    return below % 2 == 0 ? below : below + 1;
}

void drawBox(textdisplay::Console& console, const Colours& colours) {
    const std::uint8_t attr = attribute(colours.boxForeground, colours.boxBackground);
    console.hideCursor();
    // The start is an empty interior, columns 42 to 41 and row 12, so the first frame drawn spans
    // columns 39 to 44 and rows 11 to 13.
    int left = kLeft + (kRight - kLeft + 1) / 2;
    int right = kRight - (kRight - kLeft + 1) / 2;
    int top = kTop + (kBottom - kTop + 1) / 2;
    int bottom = kBottom - (kBottom - kTop + 1) / 2;
    while (left != kLeft || right != kRight || top != kTop || bottom != kBottom) {
        // Clamping lets the sides finish at different times: the height is full after 5 steps, the
        // width after 11.
        left = std::max(kLeft, left - 3);
        right = std::min(kRight, right + 3);
        top = std::max(kTop, top - 1);
        bottom = std::min(kBottom, bottom + 1);
        drawFrame(console, top, left, bottom, right, attr);
        drawShadow(console, top, left, bottom, right, colours.colourDisplay);
    }
}

void showWarning(textdisplay::Console& console, const Run& run) {
    const Colours& c = run.colours;
    console.clear(c.clearForeground, c.clearBackground);
    drawBox(console, c);
    const std::uint8_t attr = attribute(c.boxForeground, c.boxBackground);
    for (const Text& t : warningTexts(run)) {
        const int column = t.column == 0 ? centredColumn(static_cast<int>(t.text.size())) : t.column;
        console.putText(t.text, t.row, column, attr);
    }
}

std::string plainWarning(const Run& run) {
    std::string out;
    for (const Text& t : warningTexts(run)) {
        // Matched by row, not by emptiness, so a blank captured line still gives an empty output
        // line.
        if (t.row == 8) continue;  // the empty text shows nothing
        out += t.text;
        out += '\n';
    }
    return out;
}

}  // namespace faultbox
