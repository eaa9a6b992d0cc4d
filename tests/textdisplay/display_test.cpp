// The display cells: teletype rules, direct cell writes, attributes.
#include <gtest/gtest.h>

#include <string>

#include "textdisplay/display.h"

namespace {

using textdisplay::attribute;
using textdisplay::Cell;
using textdisplay::Display;
using textdisplay::kColumns;
using textdisplay::kRows;

std::string trimmedRow(const Display& d, int row) {
    std::string text = d.rowText(row);
    // A blank row gives npos, the largest size_t; adding 1 wraps it to 0, so the whole string is
    // erased. Leading blanks are kept, so text in the wrong column still shows.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST(Attribute, ByteFromForegroundAndBackground) {
    struct Case {
        int fg, bg, byte;
    };
    const Case cases[] = {
        {7, 0, 0x07},    // the normal attribute
        {15, 1, 0x1F},   // box text
        {15, 11, 0xBF},  // bright background: bit 7 from the background
        {8, 0, 0x08},    // colour shadow
        {16, 0, 0x80},   // foreground 16 sets only the blink bit
        {31, 3, 0xBF},   // blink bit and foreground 15 on 3
        {2, 15, 0xF2},
    };
    for (const Case& c : cases) EXPECT_EQ(attribute(c.fg, c.bg), c.byte) << c.fg << " on " << c.bg;
}

TEST(Teletype, ControlBytesMoveTheCursor) {
    struct Case {
        const char* name;
        std::string bytes;
        int row, column;
        std::string row1, row2;
    };
    // Row and column are the cursor's place after the last byte, counted from 1. With A, TAB, B
    // the cursor goes from 2 to 9, B lands there and 10 is left. After AB, three BS take it from 3
    // to 2, to 1 and no further; Z then replaces A while B stands, because BS moves without
    // erasing.
    const Case cases[] = {
        {"plain text advances", "ABC", 1, 4, "ABC", ""},
        {"CR returns to column 1 and overwrites", "ABCDEF\rxy", 1, 3, "xyCDEF", ""},
        {"CR LF starts the next row", "AB\r\nCD", 2, 3, "AB", "CD"},
        {"LF alone also starts at column 1", "AB\nCD", 2, 3, "AB", "CD"},
        {"BS steps back and never past column 1", "AB\b\b\bZ", 1, 2, "ZB", ""},
        {"TAB goes to the next stop of 8", "A\tB", 1, 10, "A       B", ""},
        {"BEL shows nothing", "A\aB", 1, 3, "AB", ""},
        // A page-start record: the form feed is erased by backspace-blank.
        {"page start leaves a blank line", "X\r\n\f\b \rTITLE", 2, 6, "X", "TITLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display d;
        d.write(c.bytes);
        EXPECT_EQ(d.cursorRow(), c.row);
        EXPECT_EQ(d.cursorColumn(), c.column);
        EXPECT_EQ(trimmedRow(d, 1), c.row1);
        EXPECT_EQ(trimmedRow(d, 2), c.row2);
    }
}

TEST(Teletype, ProgressLinesOverwriteInPlace) {
    // The "+" records of a device unit: CR before each, so one line is reused.
    Display d;
    d.write("\r\n\r\n");
    for (int pct = 10; pct <= 100; pct += 10) {
        const std::string n = std::to_string(pct);
        // Each record has 30 + 3 + 11 = 44 characters whatever the number, so it covers the whole
        // of the one before it. It is shorter than a row and carries no LF, so the cursor stays on
        // row 3.
        d.write("\r" + std::string(30, ' ') + std::string(3 - n.size(), ' ') + n + " % Complete");
    }
    EXPECT_EQ(trimmedRow(d, 3), std::string(30, ' ') + "100 % Complete");
    EXPECT_EQ(d.charAt(3, 1), ' ');
    EXPECT_EQ(trimmedRow(d, 4), "");
}

TEST(Teletype, WrapsAfterColumn80AndScrollsAtTheBottom) {
    Display d;
    d.setAttribute(attribute(15, 3));
    d.write(std::string(kColumns, 'a') + "b");
    EXPECT_EQ(d.charAt(1, kColumns), 'a');
    EXPECT_EQ(d.charAt(2, 1), 'b');
    EXPECT_EQ(d.cursorRow(), 2);

    // Fill to the bottom row, then one more line: everything moves up one.
    Display s;
    for (int r = 1; r <= kRows; ++r) s.write("line " + std::to_string(r) + (r < kRows ? "\r\n" : ""));
    EXPECT_EQ(trimmedRow(s, 1), "line 1");
    s.setAttribute(attribute(15, 1));
    s.write("\r\nlast");
    EXPECT_EQ(trimmedRow(s, 1), "line 2");
    EXPECT_EQ(trimmedRow(s, kRows - 1), "line 25");
    EXPECT_EQ(trimmedRow(s, kRows), "last");
    EXPECT_EQ(s.cursorRow(), kRows);
    // The new bottom row is blank in the current attribute.
    EXPECT_EQ(s.cell(kRows, kColumns).attr, attribute(15, 1));
    EXPECT_EQ(s.cell(kRows - 1, kColumns).attr, textdisplay::kNormalAttribute);

    // A full 80-column bottom row scrolls at once.
    Display b;
    b.moveTo(kRows, 1);
    // The scroll comes with the 80th character, not with the byte after it: the z row is already
    // on row 24 and the cursor on an empty row 25.
    b.write(std::string(kColumns, 'z'));
    EXPECT_EQ(b.charAt(kRows - 1, kColumns), 'z');
    EXPECT_EQ(b.charAt(kRows, 1), ' ');
    EXPECT_EQ(b.cursorRow(), kRows);
    EXPECT_EQ(b.cursorColumn(), 1);
}

TEST(Cells, PutTextRunsOnAndLeavesTheCursor) {
    Display d;
    d.moveTo(3, 4);
    const std::string text = std::string(75, 'x') + "TAIL";  // from column 11: 70 fit on row 9
    // The 70 cells of row 9 leave five x for row 10, so TAIL fills columns 6 to 9 and column 10 is
    // the first one untouched.
    d.putText(text, 9, 11, attribute(15, 1));
    EXPECT_EQ(d.charAt(9, 80), 'x');
    EXPECT_EQ(d.rowText(10).substr(0, 9), "xxxxxTAIL");
    EXPECT_EQ(d.cell(10, 9).attr, attribute(15, 1));
    EXPECT_EQ(d.cell(10, 10).attr, textdisplay::kNormalAttribute);
    EXPECT_EQ(d.cursorRow(), 3);
    EXPECT_EQ(d.cursorColumn(), 4);

    // Control bytes are cells, not motions; nothing lands past the last cell.
    Display e;
    e.putText("\r\n", 1, 1, 7);
    EXPECT_EQ(e.charAt(1, 1), '\r');
    EXPECT_EQ(e.charAt(1, 2), '\n');
    // From column 78 only three cells remain. D, E and F are dropped: they neither run on to row
    // 1, where F would take column 3, nor scroll the display.
    e.putText("ABCDEF", kRows, kColumns - 2, 7);
    EXPECT_EQ(e.rowText(kRows).substr(kColumns - 3), "ABC");
    EXPECT_EQ(e.charAt(1, 3), ' ');
}

TEST(Cells, PaintKeepsCharactersAndClipsToTheDisplay) {
    Display d;
    d.write("HELLO");
    // The four numbers are two corners, row and column each, both inclusive. Rows 0 to 2 and
    // columns 3 to 200 are cut to rows 1 to 2 and columns 3 to 80.
    d.paint(0, 3, 2, 200, attribute(8, 0));
    EXPECT_EQ(d.rowText(1).substr(0, 5), "HELLO");
    EXPECT_EQ(d.cell(1, 2).attr, textdisplay::kNormalAttribute);
    for (int c : {3, 4, 80}) {
        EXPECT_EQ(d.cell(1, c).attr, attribute(8, 0));
        EXPECT_EQ(d.cell(2, c).attr, attribute(8, 0));
    }
    EXPECT_EQ(d.cell(3, 3).attr, textdisplay::kNormalAttribute);
}

TEST(Cells, ClearBlanksInTheColoursAndHomesTheCursor) {
    Display d;
    d.write("text\r\nmore");
    d.clear(attribute(15, 11));
    for (int r : {1, kRows})
        for (int c : {1, kColumns}) EXPECT_EQ(d.cell(r, c), (Cell{' ', attribute(15, 11)}));
    EXPECT_EQ(d.cursorRow(), 1);
    EXPECT_EQ(d.cursorColumn(), 1);
    // clear() also makes its attribute the current one, so text written later keeps the colours.
    d.write("x");
    EXPECT_EQ(d.cell(1, 1).attr, attribute(15, 11));
}

TEST(Cells, OutsideTheDisplayReadsBlank) {
    Display d;
    d.clear(attribute(15, 1));
    d.write("A");
    // Positions outside read as a blank, whereas moveTo pulls them to the nearest edge: 99 becomes
    // row 25 and -4 becomes column 1.
    EXPECT_EQ(d.charAt(0, 1), ' ');
    EXPECT_EQ(d.charAt(26, 1), ' ');
    EXPECT_EQ(d.charAt(1, 81), ' ');
    EXPECT_EQ(d.rowText(30), std::string(kColumns, ' '));
    d.moveTo(99, -4);
    EXPECT_EQ(d.cursorRow(), kRows);
    EXPECT_EQ(d.cursorColumn(), 1);
}

}  // namespace
