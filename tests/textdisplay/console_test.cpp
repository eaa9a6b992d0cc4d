// The console over a memory device, the display image file and fileExists.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "run_dir.h"
#include "textdisplay/console.h"

namespace {

namespace fs = std::filesystem;
using textdisplay::attribute;
using textdisplay::Console;
using textdisplay::Display;
using textdisplay::MemoryDevice;

class ConsoleFiles : public testing::Test {
protected:
    void SetUp() override { dir = testsupport::freshTempDir("textdisplay-"); }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

// A display with something of every kind in it.
Display sample() {
    Display d;
    d.clear(attribute(15, 3));
    d.write("ERROR READING: Q\r\nStop - Program terminated.\r\n");
    d.putText(std::string("\xDA\xC4\xBF\n\r\x00", 6), 20, 78, attribute(15, 1));
    d.paint(5, 6, 7, 8, attribute(8, 0));
    d.setBlinking(false);
    d.setCursorVisible(false);
    d.moveTo(12, 34);
    d.setAttribute(attribute(31, 2));
    return d;
}

TEST(Image, RoundTripKeepsEveryCellAndMode) {
    const Display d = sample();
    Display back;
    ASSERT_TRUE(textdisplay::decodeImage(textdisplay::encodeImage(d), back));
    EXPECT_EQ(back, d);
    EXPECT_EQ(back.cursorRow(), 12);
    EXPECT_EQ(back.charAt(21, 1), '\n');  // a cell may hold the line-end code
}

TEST(Image, DamagedImagesAreRejectedAndLeaveTheDisplay) {
    const std::string good = textdisplay::encodeImage(sample());
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badHex = good;
    badHex[good.size() - 5] = 'G';
    std::string badCursor = good;
    badCursor.replace(good.find("CURSOR 12"), 9, "CURSOR 26");
    const Case cases[] = {
        {"empty", ""},
        {"other header", "HELLO\n" + good.substr(good.find('\n') + 1)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"one byte too many", good + "x"},
        {"bad attribute digit", badHex},
        {"cursor outside", badCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display d;
        d.write("kept");
        const Display before = d;
        EXPECT_FALSE(textdisplay::decodeImage(c.bytes, d));
        EXPECT_EQ(d, before);
    }
}

TEST_F(ConsoleFiles, EveryOperationRewritesTheImage) {
    const std::string image = path("DISPLAY.IMG");
    Console console(std::make_unique<MemoryDevice>(), image);
    console.write("first\r\n");
    Display seen;
    ASSERT_TRUE(textdisplay::loadImage(image, seen));
    EXPECT_EQ(seen, console.display());

    console.moveTo(14, 35);
    console.setColours(15, 3);
    console.write("10 % Complete\r\n");
    ASSERT_TRUE(textdisplay::loadImage(image, seen));
    EXPECT_EQ(seen.rowText(14).substr(34, 13), "10 % Complete");
    EXPECT_EQ(seen.cell(14, 35).attr, attribute(15, 3));
    EXPECT_EQ(seen.cursorRow(), 15);

    // A longer image followed by a shorter one leaves no stale tail.
    console.hideCursor();
    ASSERT_TRUE(textdisplay::loadImage(image, seen));
    EXPECT_FALSE(seen.cursorVisible());
    EXPECT_EQ(testsupport::readBytes(image), textdisplay::encodeImage(console.display()));
}

// The image follows the cells change by change; after every operation the
// file must hold exactly the bytes of the whole display's image, through
// scrolling, clearing, painting, text running past the last cell, and
// cursor positions whose digits make the header longer and shorter.
TEST_F(ConsoleFiles, TheImageMatchesTheDisplayAfterEveryOperation) {
    const std::string image = path("DISPLAY.IMG");
    Console console(std::make_unique<MemoryDevice>(), image);
    int step = 0;
    const auto check = [&] {
        ++step;
        ASSERT_EQ(testsupport::readBytes(image), textdisplay::encodeImage(console.display())) << "after step " << step;
    };
    check();
    console.moveTo(25, 80);
    check();
    console.write("X");  // past the last cell: the display scrolls
    check();
    for (int line = 0; line < 30; ++line) {
        console.setColours(line % 16, line % 8);
        console.write("line " + std::to_string(line) + " of the report\r\n");
        check();
    }
    console.write("ab\tcd\bX\rY " + std::string(170, 'w') + "\a\r\n");  // jumps within and past rows
    check();
    console.clear(15, 3);
    check();
    console.putText(std::string(200, '\xB0') + "\n\r", 24, 70, attribute(15, 1));
    check();
    console.paintAttribute(3, 5, 30, 90, attribute(8, 0));
    check();
    console.moveTo(9, 9);
    check();
    console.moveTo(10, 10);
    check();
    console.moveTo(1, 1);
    check();
    console.hideCursor();
    console.blinkOff();
    check();
    console.moveTo(14, 35);
    console.write("100 % Complete\r");
    check();
    console.writeAt(14, 35, "10 % Complete\r\n");  // the header the same length before and after
    check();
    console.writeAt(9, 70, "a line that runs on into the next rows\r\n");
    check();
    console.restoreDisplay(sample());  // the cells replaced without a change by change
    check();
    console.write("after\r\n");
    check();
}

// The same through a long random mix in which colours stay the same for
// stretches (rows of one attribute scroll over rows of the same or another
// one, and lines of one colour are painted or written over in part).
TEST_F(ConsoleFiles, TheImageMatchesTheDisplayThroughRandomOperations) {
    const std::string image = path("DISPLAY.IMG");
    Console console(std::make_unique<MemoryDevice>(), image);
    std::uint32_t state = 2024;
    const auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % n);
    };
    for (int step = 0; step < 600; ++step) {
        switch (next(12)) {
            case 0: console.setColours(next(3) * 5, next(2)); break;
            case 1: console.clear(next(2) * 7, next(2)); break;
            case 2:
                console.putText(std::string(static_cast<std::size_t>(next(120)), 'p'), 1 + next(25), 1 + next(80),
                                static_cast<std::uint8_t>(next(2) * 0x1F));
                break;
            case 3:
                console.paintAttribute(1 + next(25), 1 + next(80), 1 + next(25), 1 + next(80),
                                       static_cast<std::uint8_t>(next(2) * 0x07));
                break;
            case 4: console.moveTo(1 + next(25), 1 + next(80)); break;
            default:
                console.write(std::string(static_cast<std::size_t>(next(90)), static_cast<char>('a' + next(26))) +
                              (next(3) == 0 ? "" : "\r\n"));
                break;
        }
        ASSERT_EQ(testsupport::readBytes(image), textdisplay::encodeImage(console.display())) << "after step " << step;
    }
}

TEST_F(ConsoleFiles, TheNextProgramStartsFromTheImage) {
    const std::string image = path("DISPLAY.IMG");
    {
        Console model(std::make_unique<MemoryDevice>(), image);
        model.write(" ERROR READING: TITLE\r\n");
        model.write("Stop - Program terminated.\r\n");
    }
    Console next(std::make_unique<MemoryDevice>(), image);
    EXPECT_EQ(next.display().rowText(2).substr(0, 26), "Stop - Program terminated.");
    EXPECT_EQ(next.readChar(1, 2), 'E');
    EXPECT_EQ(next.display().cursorRow(), 3);
    // And carries on where the display was left.
    next.write("more");
    EXPECT_EQ(next.display().rowText(3).substr(0, 4), "more");
}

// A console takes over the image file it finds: one that holds the image
// of what it decodes to is left untouched; any other is replaced by the
// image of the display it starts from, with no byte of the old file left.
TEST_F(ConsoleFiles, TheImageFileFoundIsKeptOnlyWhenItIsTheImageItself) {
    const std::string image = path("DISPLAY.IMG");
    const std::string canonical = textdisplay::encodeImage(sample());
    std::string lowerCase = canonical;
    const std::size_t attrs = lowerCase.size() - 25 * 161;
    for (std::size_t i = attrs; i < lowerCase.size(); ++i)
        if (lowerCase[i] >= 'A' && lowerCase[i] <= 'F') lowerCase[i] = static_cast<char>(lowerCase[i] - 'A' + 'a');
    ASSERT_NE(lowerCase, canonical);
    const std::string blank = textdisplay::encodeImage(Display());
    struct Case {
        const char* name;
        std::string bytes;
        bool kept;
        std::string after;
    };
    const Case cases[] = {
        {"the image itself", canonical, true, canonical},
        {"the same display in small hex digits", lowerCase, false, canonical},
        {"an image with bytes after it", canonical + "tail", false, blank},
        {"shorter than an image", "DISPLAY 80 25\nnonsense\n", false, blank},
        {"empty", "", false, blank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeBytes(image, c.bytes);
        // An old time stamp, which any write of the file replaces.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), old, 0), 0);
        {
            Console console(std::make_unique<MemoryDevice>(), image);
            EXPECT_EQ(testsupport::readBytes(image), c.after);
            EXPECT_EQ(textdisplay::encodeImage(console.display()), c.after);
            struct stat st {};
            ASSERT_EQ(::stat(image.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec == 1000000000, c.kept);
            // And the image follows the display from there on.
            console.writeAt(25, 80, "scrolls\r\n");
            EXPECT_EQ(testsupport::readBytes(image), textdisplay::encodeImage(console.display()));
        }
    }
}

TEST_F(ConsoleFiles, AMissingOrDamagedImageStartsBlank) {
    std::ofstream(path("DISPLAY.IMG")) << "DISPLAY 80 25\nnonsense\n";
    Console console(std::make_unique<MemoryDevice>(), path("DISPLAY.IMG"));
    EXPECT_EQ(console.display(), Display());
    Console fresh(std::make_unique<MemoryDevice>(), path("none/DISPLAY.IMG"));
    fresh.write("no image directory: nothing fails");
    EXPECT_EQ(fresh.readChar(1, 1), 'n');
}

TEST(ConsoleDevice, TeletypeBytesReachTheDeviceUnchanged) {
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice& mem = *device;
    Console console(std::move(device));
    auto sink = console.sink();
    sink("\r\n\f\b \r");
    sink("ABC");
    console.moveTo(14, 35);  // cursor motion is no teletype byte
    EXPECT_EQ(mem.output, "\r\n\f\b \rABC");
    EXPECT_EQ(mem.shown, console.display());
    EXPECT_EQ(console.display().rowText(2).substr(0, 3), "ABC");
}

TEST(ConsoleDevice, FlushDiscardsTypedKeysOnly) {
    auto device = std::make_unique<MemoryDevice>();
    MemoryDevice& mem = *device;
    Console console(std::move(device));
    mem.typed = {'a', 'b'};
    mem.coming = {'c'};
    console.flushKeyboard();
    EXPECT_EQ(mem.flushed, 2);
    EXPECT_TRUE(console.waitForKey());
    EXPECT_TRUE(mem.coming.empty());
    EXPECT_FALSE(console.waitForKey());  // no key can come any more
    EXPECT_EQ(mem.keysTaken, 1);
}

TEST(ConsoleDevice, ColourComesFromTheDevice) {
    Console colour(std::make_unique<MemoryDevice>(true));
    Console mono(std::make_unique<MemoryDevice>(false));
    EXPECT_TRUE(colour.isColourDisplay());
    EXPECT_FALSE(mono.isColourDisplay());
    EXPECT_FALSE(colour.isTerminal());
}

TEST_F(ConsoleFiles, FileExistsOnlyForReadableFiles) {
    std::ofstream(path("VALTOR.IN")) << "x";
    std::ofstream(path("locked")) << "x";
    fs::permissions(path("locked"), fs::perms::none);
    fs::create_directory(path("KTLIN.DAT"));
    EXPECT_TRUE(textdisplay::fileExists(path("VALTOR.IN")));
    EXPECT_FALSE(textdisplay::fileExists(path("valtor.in")));  // names are exact
    EXPECT_FALSE(textdisplay::fileExists(path("KTLIN.DAT")));  // a directory
    EXPECT_FALSE(textdisplay::fileExists(path("missing")));
    // Root reads everything, so the unreadable case only holds for others.
    if (::geteuid() != 0) {
        EXPECT_FALSE(textdisplay::fileExists(path("locked")));
    }
}

}  // namespace
