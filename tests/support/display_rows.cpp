/*
 * Turns a display into one string per row, taken from a Display or from an image file loaded into
 * one first.
 */
#include "display_rows.h"

#include "textdisplay/console.h"

namespace testsupport {

std::vector<std::string> rowTexts(const textdisplay::Display& display) {
    std::vector<std::string> rows;
    for (int row = 1; row <= textdisplay::kRows; ++row) {
        std::string text = display.rowText(row);
        // For a blank row the search gives npos, and npos + 1 is 0, so everything is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

std::optional<std::vector<std::string>> displayRows(const std::filesystem::path& image) {
    textdisplay::Display display;
    if (!textdisplay::loadImage(image.string(), display)) return std::nullopt;
    return rowTexts(display);
}

}  // namespace testsupport
