// FAULTBOX on an in-memory display: capture, ERROR.OUT, model choice, the
// warning box and the keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "faultbox/faultbox.h"
#include "run_dir.h"

namespace {

namespace fs = std::filesystem;
using textdisplay::attribute;
using textdisplay::Console;
using textdisplay::Display;
using textdisplay::kColumns;
using textdisplay::MemoryDevice;

// A memory device that keeps the display as it stood when the program
// waited for its key, and every top-left frame corner drawn on the way.
class RecordingDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    // Scans the whole display on each show. The set lets a corner through only the first time it
    // is seen, so showing the same frame again adds nothing to cornerOrder.
    void show(const Display& d) override {
        MemoryDevice::show(d);
        for (int r = 1; r <= textdisplay::kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                if (d.charAt(r, c) == 0xDA && corners.insert({r, c}).second) cornerOrder.emplace_back(r, c);
    }
    // The copy is taken before the key is handled, because the run clears the display once the
    // wait is over and the box could no longer be examined.
    bool waitKey() override {
        atWait = shown;
        waited = true;
        return MemoryDevice::waitKey();
    }
    // Stays a default display until waitKey is called; waited tells the two states apart.
    Display atWait;
    bool waited = false;
    std::set<std::pair<int, int>> corners;
    std::vector<std::pair<int, int>> cornerOrder;
};

// Fills with blanks up to the display width, as captured rows are written; a longer string would
// be cut.
std::string pad80(std::string s) {
    s.resize(kColumns, ' ');
    return s;
}

// Each test gets its own directory. faultbox::run finds it through state and reports back in the
// same object (startRow, saved, modelName), which lives on when a test calls makeConsole and runs
// again.
class FaultBox : public testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::freshTempDir("faultbox-");
        state.directory = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A console whose display shows `rows` (row number, text from column 1).
    void makeConsole(const std::vector<std::pair<int, std::string>>& rows, bool colour = true, bool terminal = true) {
        // The console takes ownership of the device; the raw pointer is kept so that tests can
        // look into it, and it is good only until the next makeConsole replaces the console.
        auto d = std::make_unique<RecordingDevice>(colour, terminal);
        device = d.get();
        console = std::make_unique<Console>(std::move(d));
        // Text starts in column 1, so leading blanks in a row's text are what leave column 1 free.
        for (const auto& [row, text] : rows) {
            console->moveTo(row, 1);
            console->write(text);
        }
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // run looks for it.
    void touch(const char* name) { std::ofstream(dir / name) << "input\r\n"; }
    int runFaultBox() { return faultbox::run(*console, state); }

    fs::path dir;
    faultbox::Run state;
    RecordingDevice* device = nullptr;
    std::unique_ptr<Console> console;
};

TEST_F(FaultBox, CaptureStartsAtTheFirstRowWithColumnOneTaken) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;
        int start;
    };
    const Case cases[] = {
        {"rows 1..3 blank, message in row 4", {{4, "ERROR READING: Q"}}, 4},
        {"a row that begins with blanks is passed over",
         {{2, "                              100 % Complete"},
          {3, " ERROR READING: HS"},
          {6, "Stop - Program terminated."}},
         6},
        {"message in row 1", {{1, "File not found"}, {2, "x"}}, 1},
        {"nothing in column 1 at all", {{5, "   indented"}}, textdisplay::kRows + 1},
        {"message in the last row", {{25, "Stop - Program terminated."}}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeConsole(c.rows);
        EXPECT_EQ(faultbox::captureStartRow(*console), c.start);
    }
}

TEST_F(FaultBox, AppendsFourDisplayRowsWithTrailingBlanks) {
    // What the host put into ERROR.OUT before the run stays in front.
    const std::string before = "host data line 1\r\nhost data line 2\r\n";
    std::ofstream(dir / "ERROR.OUT", std::ios::binary) << before;
    // The capture starts at row 4 and takes rows 4 to 7 whatever they hold: the untouched row 6
    // becomes 80 blanks, and row 8 is one too far.
    makeConsole({{2, "   progress"},
                 {4, "ERROR READING: HS                            "},
                 {5, "Stop - Program terminated."},
                 {7, "seventh row"},
                 {8, "eighth row, not captured"}});
    EXPECT_EQ(runFaultBox(), 0);
    EXPECT_EQ(state.startRow, 4);
    const std::string expected = before + pad80("ERROR READING: HS") + "\r\n" + pad80("Stop - Program terminated.") +
                                 "\r\n" + pad80("") + "\r\n" + pad80("seventh row") + "\r\n";
    EXPECT_EQ(testsupport::readBytes(dir / "ERROR.OUT"), expected);
}

TEST_F(FaultBox, RowsBeyondTheDisplayAreBlankLinesAndAMissingFileIsCreated) {
    makeConsole({{24, "Stop - Program terminated."}, {25, "last row"}});
    ASSERT_FALSE(fs::exists(dir / "ERROR.OUT"));
    EXPECT_EQ(runFaultBox(), 0);
    const std::string expected = pad80("Stop - Program terminated.") + "\r\n" + pad80("last row") + "\r\n" + pad80("") +
                                 "\r\n" + pad80("") + "\r\n";
    EXPECT_EQ(testsupport::readBytes(dir / "ERROR.OUT"), expected);

    // An empty display: four blank lines, and the box shows no message.
    fs::remove(dir / "ERROR.OUT");
    makeConsole({});
    EXPECT_EQ(runFaultBox(), 0);
    std::string blank4;
    for (int i = 0; i < 4; ++i) blank4 += pad80("") + "\r\n";
    EXPECT_EQ(testsupport::readBytes(dir / "ERROR.OUT"), blank4);
    EXPECT_EQ(device->atWait.rowText(9).substr(8, 66), std::string(66, ' '));
}

TEST_F(FaultBox, AnUnwritableErrorFileIsReportedNotHidden) {
    // A directory under the file's name makes opening it for writing fail, whatever rights the
    // user running the test has.
    fs::create_directory(dir / "ERROR.OUT");
    makeConsole({{1, "File not found"}});
    EXPECT_EQ(runFaultBox(), 1);
    EXPECT_FALSE(state.saved);
    EXPECT_TRUE(device->waited);  // the warning is still shown
}

TEST_F(FaultBox, ModelIsNamedFromTheInputFilesPresent) {
    struct Case {
        std::vector<const char*> files;
        const char* model;
    };
    // PUFF is also the answer when no known input is present, and VALTOR.IN wins over KTLIN.DAT
    // when both are.
    const Case cases[] = {
        {{}, "PUFF"},
        {{"IPUF.DAT"}, "PUFF"},
        {{"VALTOR.IN"}, "VALTOR"},
        {{"KTLIN.DAT"}, "KTL"},
        {{"KTLIN.DAT", "VALTOR.IN"}, "VALTOR"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, or the input files of the one before would still take part in the
        // choice.
        fs::remove_all(dir);
        fs::create_directory(dir);
        std::string names;
        for (const char* f : c.files) {
            touch(f);
            names += std::string(f) + " ";
        }
        SCOPED_TRACE(names);
        makeConsole({{1, "message"}});
        runFaultBox();
        EXPECT_EQ(state.modelName, c.model);
        // Offset 10 is column 11; 38 is the length of the text before the model name and 6 that of
        // " Model", so KTL gives 47 characters.
        EXPECT_EQ(device->atWait.rowText(7).substr(10, 38 + state.modelName.size() + 6),
                  "WARNING: Error Occurred While Running " + state.modelName + " Model");
    }
}

TEST(Centring, HalvesGoToTheEvenColumn) {
    struct Case {
        int length, column;
    };
    // (80 - n) / 2 + 1: 36.5 -> 36 and 27 exactly (the two texts of the
    // box); 34.5 -> 34, 33.5 -> 34, 40.5 -> 40, 41 exactly.
    const Case cases[] = {{11, 36}, {28, 27}, {13, 34}, {15, 34}, {1, 40}, {0, 41}, {80, 1}};
    // Length 11 gives 69 / 2 + 1 = 35.5 and goes up to 36, while length 13 gives 34.5 and goes
    // down to 34. Always cutting the half or always rounding it up would get one of the two wrong.
    for (const Case& c : cases) EXPECT_EQ(faultbox::centredColumn(c.length), c.column) << "length " << c.length;
}

TEST_F(FaultBox, BoxTextsStandInTheirRowsAndColumns) {
    touch("VALTOR.IN");
    makeConsole({{4, "   ERROR READING: TITLE   "},
                 {5, "Stop - Program terminated."},
                 {6, "third captured line"},
                 {7, "FOURTH LINE only in the file"}});
    // Row 4 begins with blanks, so the capture starts at row 5.
    runFaultBox();
    const Display& d = device->atWait;
    // Takes columns counted from 1, as on the display, while the row text is indexed from 0.
    const auto at = [&](int row, int column, std::size_t n) { return d.rowText(row).substr(column - 1, n); };
    // The box shows the first three captured rows, here 5 to 7, in its rows 9 to 11. The blank at
    // the end of the expected text shows that nothing follows it directly.
    EXPECT_EQ(at(9, 11, 27), "Stop - Program terminated. ");
    EXPECT_EQ(at(10, 11, 20), "third captured line ");
    EXPECT_EQ(at(11, 11, 29), "FOURTH LINE only in the file ");
    EXPECT_EQ(at(13, 11, 45), "Data sent to the Model are saved in the file:");
    // The name with its quotes is 11 characters long and so starts in column 36; the check begins
    // one column earlier to include the blank on either side.
    EXPECT_EQ(at(14, 35, 13), " 'ERROR.OUT' ");
    EXPECT_EQ(at(15, 11, 49), "Please save this file for use in error diagnosis.");
    EXPECT_EQ(at(17, 26, 30), " Press any key to continue... ");
    EXPECT_EQ(at(8, 9, 66), std::string(66, ' '));
    EXPECT_EQ(d.cell(14, 36).attr, attribute(15, 1));

    // With the capture one row higher the fourth line stays out of the box.
    makeConsole({{4, "ERROR READING: TITLE"}, {5, "Stop - Program terminated."}, {6, "x"}, {7, "FOURTH"}});
    // The capture is now rows 4 to 7, which makes FOURTH its fourth row: that one goes to
    // ERROR.OUT, but the box has room for three.
    runFaultBox();
    for (int row = 1; row <= textdisplay::kRows; ++row)
        EXPECT_EQ(device->atWait.rowText(row).find("FOURTH"), std::string::npos) << "row " << row;
    EXPECT_EQ(device->atWait.rowText(9).substr(10, 20), "ERROR READING: TITLE");
}

TEST_F(FaultBox, ALongCapturedLineRunsOnIntoTheNextRow) {
    const std::string message = std::string(72, 'M') + "END";  // 75 characters
    makeConsole({{1, message}});
    runFaultBox();
    const Display& d = device->atWait;
    // From column 11 only 70 characters fit up to column 80, so the text runs over the right
    // border. The other 5 of the 75, two M and END, go on in column 1 of the next row with the
    // box's colours.
    EXPECT_EQ(d.rowText(9).substr(10), std::string(70, 'M'));
    EXPECT_EQ(d.rowText(10).substr(0, 5), "MMEND");
    EXPECT_EQ(d.cell(10, 5).attr, attribute(15, 1));
}

// The frame lies on rows 6..18 and columns 8..75, the shadow on columns
// 6..7 of rows 7..18 and columns 6..73 of row 19.
bool inFrame(int r, int c) { return r >= 6 && r <= 18 && c >= 8 && c <= 75; }
// This is the frame moved one row down and two columns left (rows 7 to 19, columns 6 to 73), less
// the part the frame itself covers.
bool inShadow(int r, int c) { return (c >= 6 && c <= 7 && r >= 7 && r <= 18) || (r == 19 && c >= 6 && c <= 73); }

TEST_F(FaultBox, ColourBoxAndShadowAfterTheLastStep) {
    makeConsole({{1, "message"}}, /*colour=*/true);
    runFaultBox();
    const Display& d = device->atWait;
    EXPECT_FALSE(d.blinking());
    EXPECT_FALSE(d.cursorVisible());
    EXPECT_EQ(d.charAt(6, 8), 0xDA);
    EXPECT_EQ(d.charAt(6, 75), 0xBF);
    EXPECT_EQ(d.charAt(18, 8), 0xC0);
    EXPECT_EQ(d.charAt(18, 75), 0xD9);
    for (int c = 9; c <= 74; ++c) {
        EXPECT_EQ(d.charAt(6, c), 0xC4) << c;
        EXPECT_EQ(d.charAt(18, c), 0xC4) << c;
    }
    for (int r = 7; r <= 17; ++r) {
        EXPECT_EQ(d.charAt(r, 8), 0xB3) << r;
        EXPECT_EQ(d.charAt(r, 75), 0xB3) << r;
    }
    for (int r = 1; r <= textdisplay::kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const std::uint8_t want = inFrame(r, c)    ? attribute(15, 1)
                                      : inShadow(r, c) ? attribute(8, 0)
                                                       : attribute(15, 11);
            ASSERT_EQ(d.cell(r, c).attr, want) << "row " << r << " column " << c;
            if (!inFrame(r, c)) {
                ASSERT_EQ(d.charAt(r, c), ' ') << "row " << r << " column " << c;
            }
        }
    }
    // Eleven steps out of the centre, the first one cell row up and three
    // columns out from the collapsed interior (12, 42..41).
    EXPECT_EQ(device->cornerOrder.size(), 11u);
    EXPECT_EQ(device->cornerOrder.front(), std::make_pair(10, 38));
    EXPECT_EQ(device->cornerOrder.back(), std::make_pair(6, 8));
}

TEST_F(FaultBox, MonochromeShadowIsLightShade) {
    makeConsole({{1, "message"}}, /*colour=*/false);
    runFaultBox();
    const Display& d = device->atWait;
    for (int r = 1; r <= textdisplay::kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            if (inFrame(r, c)) {
                ASSERT_EQ(d.cell(r, c).attr, attribute(15, 0)) << "row " << r << " column " << c;
            } else if (inShadow(r, c)) {
                // Without colour the shadow replaces the character as well as the attribute, so
                // the whole cell is compared; the colour shadow changes the attribute alone.
                ASSERT_EQ(d.cell(r, c), (textdisplay::Cell{0xB0, 7})) << "row " << r << " column " << c;
            } else {
                ASSERT_EQ(d.cell(r, c), (textdisplay::Cell{' ', attribute(7, 0)})) << "row " << r << " column " << c;
            }
        }
    }
}

TEST(Shadow, ColourShadowKeepsTheCharactersUnderIt) {
    Console console(std::make_unique<MemoryDevice>(true));
    for (int r = 1; r <= textdisplay::kRows; ++r) console.putText(std::string(kColumns, 'X'), r, 1, attribute(7, 0));
    // Calls drawBox directly, because a full run clears the display first and would leave no
    // characters under the shadow to check.
    faultbox::drawBox(console, faultbox::coloursFor(true));
    const Display& d = console.display();
    for (int r = 7; r <= 18; ++r) EXPECT_EQ(d.cell(r, 6), (textdisplay::Cell{'X', attribute(8, 0)})) << r;
    // Column 73 is the last one of the shadow's bottom row and 74 lies just outside it; row 6 is
    // one above the shadow's first row.
    EXPECT_EQ(d.cell(19, 73), (textdisplay::Cell{'X', attribute(8, 0)}));
    EXPECT_EQ(d.cell(19, 74), (textdisplay::Cell{'X', attribute(7, 0)}));
    EXPECT_EQ(d.cell(6, 6), (textdisplay::Cell{'X', attribute(7, 0)}));
}

TEST_F(FaultBox, KeysTypedBeforeTheWaitAreDiscardedAndTheDisplayEndsClear) {
    makeConsole({{1, "message"}});
    // Three keys wait before the box is complete and one comes afterwards. Unless the early ones
    // are flushed, the first of them would end the wait before the warning could be read.
    device->typed = {'a', 'b', 'c'};  // typed while the box was growing
    device->coming = {'k'};
    EXPECT_EQ(runFaultBox(), 0);
    EXPECT_EQ(device->flushed, 3);
    EXPECT_EQ(device->keysTaken, 1);
    EXPECT_TRUE(device->coming.empty());
    Display cleared;
    cleared.clear(attribute(15, 11));
    cleared.setBlinking(false);
    // Looks at the console's display after the run, not at atWait, since the clearing follows the
    // key.
    EXPECT_EQ(console->display(), cleared);
}

TEST_F(FaultBox, WithoutATerminalTheWarningIsPlainLines) {
    touch("KTLIN.DAT");
    makeConsole({{3, "File not found"}, {4, "second"}}, true, /*terminal=*/false);
    // Drops what makeConsole's own writing sent to the output, so that only the warning is
    // compared.
    device->output.clear();
    EXPECT_EQ(runFaultBox(), 0);  // returns although no key ever comes
    EXPECT_TRUE(device->waited);
    // Without a terminal the lines are neither centred nor padded: the third captured row is blank
    // and comes out as an empty line.
    EXPECT_EQ(device->output,
              "WARNING: Error Occurred While Running KTL Model\n"
              "File not found\n"
              "second\n"
              "\n"
              "Data sent to the Model are saved in the file:\n"
              "'ERROR.OUT'\n"
              "Please save this file for use in error diagnosis.\n"
              "Press any key to continue...\n");
    // The file does not depend on the terminal: its rows are still 80 characters wide and end in
    // CR LF.
    EXPECT_NE(testsupport::readBytes(dir / "ERROR.OUT").find(pad80("File not found") + "\r\n"), std::string::npos);
}

}  // namespace
