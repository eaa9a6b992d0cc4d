/*
 * Locates the first display row with text in column 1, copies a fixed block of rows from there and
 * appends it to a file; which model ran is told from the input files present.
 */
#include <cstdio>

#include "faultbox/faultbox.h"

namespace faultbox {

using textdisplay::kRows;

int captureStartRow(const textdisplay::Console& console) {
    for (int row = 1; row <= kRows; ++row)
        if (console.readChar(row, 1) != ' ') return row;
    return kRows + 1;
}

std::array<std::string, kCapturedRows> captureRows(const textdisplay::Console& console, int startRow) {
    std::array<std::string, kCapturedRows> lines;
    for (int i = 0; i < kCapturedRows; ++i) lines[i] = console.display().rowText(startRow + i);
    return lines;
}

bool appendLines(const std::string& path, const std::array<std::string, kCapturedRows>& lines) {
    // Binary mode, since a text stream on Windows would turn the CR LF written below into CR CR
    // LF.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) return false;
    bool ok = true;
    for (const auto& line : lines) {
        ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
        ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
    }
    // fclose() stands first so that the file is closed even after a failed write; it also flushes,
    // so a full disk may show only here.
    return std::fclose(f) == 0 && ok;
}

std::string chooseModel(const std::string& directory) {
    if (textdisplay::fileExists(directory + "/VALTOR.IN")) return "VALTOR";
    if (textdisplay::fileExists(directory + "/KTLIN.DAT")) return "KTL";
    return "PUFF";
}

}  // namespace faultbox
