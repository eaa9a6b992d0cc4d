#include "textdisplay/display.h"

#include <algorithm>

namespace textdisplay {

Display::Display() { cells_.fill(Cell{}); }

void Display::write(std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (b) {
        case '\r':
            column_ = 1;
            break;
        case '\n':
            newLine();
            break;
        case '\b':
            if (column_ > 1) --column_;
            break;
        case '\t':
            column_ = std::min(kColumns, ((column_ - 1) / 8 + 1) * 8 + 1);
            break;
        case '\a':
            break;
        default:
            set((row_ - 1) * kColumns + (column_ - 1), Cell{b, attr_});
            if (++column_ > kColumns) newLine();
            break;
        }
    }
}

void Display::newLine() {
    column_ = 1;
    if (row_ == kRows)
        scrollUp();
    else
        ++row_;
}

void Display::scrollUp() {
    std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attr_});
    if (listener_.to != nullptr) listener_.to->scrolledUp(Cell{' ', attr_});
}

void Display::moveTo(int row, int column) {
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
}

void Display::clear(std::uint8_t attr) {
    cells_.fill(Cell{' ', attr});
    if (listener_.to != nullptr) listener_.to->filled(Cell{' ', attr});
    attr_ = attr;
    row_ = 1;
    column_ = 1;
}

void Display::putText(std::string_view text, int row, int column, std::uint8_t attr) {
    if (row < 1 || column < 1) return;
    // Cells are consecutive in display memory, so a long text runs on into
    // the following rows.
    long index = static_cast<long>(row - 1) * kColumns + (column - 1);
    for (char c : text) {
        if (index >= static_cast<long>(cells_.size())) break;
        set(static_cast<int>(index++), Cell{static_cast<std::uint8_t>(c), attr});
    }
}

void Display::paint(int firstRow, int firstColumn, int lastRow, int lastColumn, std::uint8_t attr) {
    const int r1 = std::max(firstRow, 1), r2 = std::min(lastRow, kRows);
    const int c1 = std::max(firstColumn, 1), c2 = std::min(lastColumn, kColumns);
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) set((r - 1) * kColumns + (c - 1), Cell{at(r, c).ch, attr});
}

Cell Display::cell(int row, int column) const {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) return Cell{};
    return cells_[(row - 1) * kColumns + (column - 1)];
}

std::string Display::rowText(int row) const {
    std::string text(kColumns, ' ');
    for (int c = 1; c <= kColumns; ++c) text[c - 1] = static_cast<char>(charAt(row, c));
    return text;
}

}  // namespace textdisplay
