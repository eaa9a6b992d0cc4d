// The rows of a display image as text, for comparing a program's screen
// with a golden file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "textdisplay/display.h"

namespace testsupport {

// Each of the display's rows, trailing blanks removed.
std::vector<std::string> rowTexts(const textdisplay::Display& display);

// The rows of the display image file; none when it cannot be read.
std::optional<std::vector<std::string>> displayRows(const std::filesystem::path& image);

}  // namespace testsupport
