// The 80 x 25 text display as cells: a character code and a colour
// attribute per cell, a cursor, and the teletype rules by which written
// bytes move that cursor.
//
// Rows and columns are 1-based. Character codes are those of the IBM PC
// character set (218 is the top-left corner of a single frame, 176 the
// light shade); a terminal realisation translates them when it shows them.
//
// Teletype output (write):
//   CR   cursor to column 1 of its row
//   LF   cursor to column 1 of the next row; below row 25 the display
//        scrolls up one row and the new bottom row is blank in the current
//        attribute
//   BS   cursor one column left, never past column 1
//   TAB  cursor to the next multiple-of-8 stop (columns 9, 17, ...)
//   BEL  nothing
//   any other byte, form feed included, is shown in the cursor's cell with
//   the current attribute and the cursor advances; after column 80 it goes
//   to column 1 of the next row (scrolling at the bottom). A page-start
//   record ("1" carriage control: CR LF FF BS blank CR) therefore leaves
//   the line blank, as it does on the display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace textdisplay {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// The attribute byte of foreground f and background b:
// ((f AND 16) x 8) OR (b x 16) OR (f AND 15). A foreground of 16 or more
// sets the blink bit (bit 7).
//   attribute(7, 0)   -> 0x07
//   attribute(15, 1)  -> 0x1F
//   attribute(31, 0)  -> 0x8F
constexpr std::uint8_t attribute(int foreground, int background) {
    return static_cast<std::uint8_t>((((foreground & 16) * 8) | (background * 16) | (foreground & 15)) & 0xFF);
}

inline constexpr std::uint8_t kNormalAttribute = attribute(7, 0);

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = kNormalAttribute;
    bool operator==(const Cell&) const = default;
};

// Told of each change of a display's cells as the display makes it, so
// that a copy kept elsewhere (the display image file) follows the cells
// without comparing them all. Cell indexes run row by row from 0 (row 1,
// column 1) to kRows * kColumns - 1.
class CellListener {
public:
    // The `count` consecutive cells from `first` on (running on into the
    // following rows) now hold cells[0 .. count-1].
    virtual void cellsChanged(int first, const Cell* cells, int count) = 0;
    // Every row moved up one; the bottom row now holds `blank` cells.
    virtual void scrolledUp(Cell blank) = 0;
    // Every cell now holds `cell`.
    virtual void filled(Cell cell) = 0;

protected:
    ~CellListener() = default;
};

class Display {
public:
    // Blank in the normal attribute, cursor home and shown, blinking on.
    Display();

    // Teletype output at the cursor in the current attribute (rules above).
    void write(std::string_view bytes);

    // Cursor to (row, column); values outside the display are clamped.
    void moveTo(int row, int column);
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }

    // The attribute used by teletype output and by scrolling.
    void setAttribute(std::uint8_t attr) { attr_ = attr; }
    std::uint8_t currentAttribute() const { return attr_; }

    // Every cell blank in `attr`, which becomes the current attribute;
    // cursor home.
    void clear(std::uint8_t attr);

    // Writes the characters of `text` with `attr` straight into the cells
    // from (row, column) on, running on past column 80 into the next row.
    // Control bytes are cells like any other. Characters that would fall
    // beyond row 25 column 80 are dropped. The cursor does not move.
    void putText(std::string_view text, int row, int column, std::uint8_t attr);

    // Sets the attribute of every cell of the rectangle (clipped to the
    // display); characters unchanged.
    void paint(int firstRow, int firstColumn, int lastRow, int lastColumn, std::uint8_t attr);

    // The 80 cells of a row (1..25), for reading a row at a time.
    const Cell* rowCells(int row) const { return &cells_[static_cast<std::size_t>((row - 1) * kColumns)]; }

    // The cell at (row, column); outside the display a blank normal cell.
    Cell cell(int row, int column) const {
        if (row < 1 || row > kRows || column < 1 || column > kColumns) return Cell{};
        return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
    }
    // The character code at (row, column); a blank (32) outside the display.
    std::uint8_t charAt(int row, int column) const { return cell(row, column).ch; }
    // Columns 1..80 of a row as 80 characters (blanks for a row outside).
    std::string rowText(int row) const;

    // Blinking: while on, bit 7 of an attribute blinks the cell and the
    // background takes only colours 0..7; once off, backgrounds 8..15 show
    // bright.
    bool blinking() const { return blinking_; }
    void setBlinking(bool on) { blinking_ = on; }

    bool cursorVisible() const { return cursorVisible_; }
    void setCursorVisible(bool on) { cursorVisible_ = on; }

    // Tells `listener` (nullptr: nobody) of every later change of the
    // cells. A copy of the display has no listener, and assigning another
    // display to this one changes the cells without telling it.
    void listen(CellListener* listener) { listener_.to = listener; }

    bool operator==(const Display&) const = default;

private:
    // The listener belongs to this display object only: copies do not take
    // it along and it plays no part in comparisons.
    struct ListenerSlot {
        CellListener* to = nullptr;
        ListenerSlot() = default;
        ListenerSlot(const ListenerSlot&) {}
        ListenerSlot& operator=(const ListenerSlot&) { return *this; }
        bool operator==(const ListenerSlot&) const { return true; }
    };
    // Tells the listener of the cells [first, end).
    void changed(int first, int end) const {
        if (listener_.to != nullptr && end > first)
            listener_.to->cellsChanged(first, &cells_[static_cast<std::size_t>(first)], end - first);
    }

    void newLine();
    void scrollUp();
    Cell& at(int row, int column) { return cells_[(row - 1) * kColumns + (column - 1)]; }

    std::array<Cell, kRows * kColumns> cells_{};
    int row_ = 1;
    int column_ = 1;
    std::uint8_t attr_ = kNormalAttribute;
    bool blinking_ = true;
    bool cursorVisible_ = true;
    ListenerSlot listener_;
};

}  // namespace textdisplay
