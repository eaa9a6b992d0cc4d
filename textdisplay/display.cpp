#include "textdisplay/display.h"

#include <algorithm>
#include <cstdint>

namespace textdisplay {

// (The cells start blank in the normal attribute by their initialiser.)
Display::Display() = default;

namespace {

// CR, LF, BS, TAB and BEL: the bytes that move the cursor instead of
// showing in a cell.
constexpr std::uint32_t kControls = 1u << '\r' | 1u << '\n' | 1u << '\b' | 1u << '\t' | 1u << '\a';
bool isControl(std::uint8_t b) { return b < 32 && ((kControls >> b) & 1u) != 0; }

}  // namespace

void Display::write(std::string_view bytes) {
    // The cells written one after the other since the listener was last
    // told; it is told before the cursor jumps and before a scroll.
    int first = 0, end = 0;
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (!isControl(b)) {
            // A run of shown bytes, up to the end of the row.
            const int index = (row_ - 1) * kColumns + (column_ - 1);
            if (index != end) {
                changed(first, end);
                first = index;
            }
            const std::size_t room = static_cast<std::size_t>(kColumns - column_ + 1);
            std::size_t j = i;
            Cell* out = &cells_[static_cast<std::size_t>(index)];
            while (j < size && j - i < room) {
                const auto c = static_cast<std::uint8_t>(bytes[j]);
                if (isControl(c)) break;
                *out++ = Cell{c, attr_};
                ++j;
            }
            const int n = static_cast<int>(j - i);
            i = j;
            end = index + n;
            column_ += n;
            if (column_ > kColumns) {
                changed(first, end);
                first = end = 0;
                newLine();
            }
            continue;
        }
        switch (b) {
            case '\r': column_ = 1; break;
            case '\n':
                changed(first, end);
                first = end = 0;
                newLine();
                break;
            case '\b':
                if (column_ > 1) --column_;
                break;
            case '\t': column_ = std::min(kColumns, ((column_ - 1) / 8 + 1) * 8 + 1); break;
            default:  // BEL
                break;
        }
        ++i;
    }
    changed(first, end);
}

void Display::newLine() {
    column_ = 1;
    if (row_ == kRows) scrollUp();
    else ++row_;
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
    const long start = static_cast<long>(row - 1) * kColumns + (column - 1);
    long index = start;
    for (char c : text) {
        if (index >= static_cast<long>(cells_.size())) break;
        cells_[static_cast<std::size_t>(index++)] = Cell{static_cast<std::uint8_t>(c), attr};
    }
    if (index > start) changed(static_cast<int>(start), static_cast<int>(index));
}

void Display::paint(int firstRow, int firstColumn, int lastRow, int lastColumn, std::uint8_t attr) {
    const int r1 = std::max(firstRow, 1), r2 = std::min(lastRow, kRows);
    const int c1 = std::max(firstColumn, 1), c2 = std::min(lastColumn, kColumns);
    for (int r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) at(r, c).attr = attr;
        changed((r - 1) * kColumns + (c1 - 1), (r - 1) * kColumns + c2);
    }
}

std::string Display::rowText(int row) const {
    std::string text(kColumns, ' ');
    for (int c = 1; c <= kColumns; ++c) text[c - 1] = static_cast<char>(charAt(row, c));
    return text;
}

}  // namespace textdisplay
