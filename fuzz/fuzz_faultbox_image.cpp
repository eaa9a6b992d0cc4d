// FAULTBOX's reading of the display image "DISPLAY.IMG" and the whole run
// on it.
//
// Input: byte 0 chooses the form; with bit 0 clear the rest is the image
// file as it stands (mostly malformed), with bit 0 set the rest fills the
// display cells, so that every layout of messages is reached. Bit 1 picks
// a monochrome display. Invariants:
//   - an image that decodes encodes back to the same display;
//   - the run saves exactly four 80-character lines to "ERROR.OUT", the
//     rows from the first row with a character in column 1 (blank lines for
//     rows past the display), never reading outside the display;
//   - with no model input file present the model named is "PUFF".
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "check.h"
#include "faultbox/faultbox.h"
#include "textdisplay/console.h"

namespace {

const std::string& workDir() {
    static const std::string dir = [] {
        char d[] = "/tmp/fuzz_faultbox.XXXXXX";
        FUZZ_CHECK(mkdtemp(d) != nullptr, "no temporary folder");
        return std::string(d);
    }();
    return dir;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write " + path);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "short write");
    std::fclose(f);
}

// An image whose cells take the bytes in order (blank when they run out).
std::string imageFromCells(std::string_view cells) {
    textdisplay::Display d;
    std::string text(static_cast<std::size_t>(textdisplay::kRows * textdisplay::kColumns), ' ');
    text.replace(0, std::min(cells.size(), text.size()), cells.substr(0, text.size()));
    d.putText(text, 1, 1, textdisplay::kNormalAttribute);
    return textdisplay::encodeImage(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool cellsForm = (data[0] & 1) != 0;
    const bool colour = (data[0] & 2) == 0;
    const std::string_view rest = fuzz::bytes(data + 1, size - 1);
    const std::string image = cellsForm ? imageFromCells(rest) : std::string(rest);

    textdisplay::Display decoded;
    const bool valid = textdisplay::decodeImage(image, decoded);
    if (valid) {
        textdisplay::Display again;
        FUZZ_CHECK(textdisplay::decodeImage(textdisplay::encodeImage(decoded), again) && again == decoded,
                   "image does not survive encoding");
    }

    const std::string imagePath = workDir() + "/" + textdisplay::kImageFile;
    const std::string errorPath = workDir() + "/" + faultbox::kErrorFile;
    writeFile(imagePath, image);
    std::remove(errorPath.c_str());

    // The console starts from the image file, as FAULTBOX's console does.
    {
        textdisplay::Console loaded(std::make_unique<textdisplay::MemoryDevice>(colour), imagePath);
        FUZZ_CHECK(loaded.display() == (valid ? decoded : textdisplay::Display()),
                   "console did not start from the image");
    }
    const textdisplay::Display& shown = valid ? decoded : textdisplay::Display();

    // The run itself on a console holding the same cells but no image file,
    // which it would otherwise rewrite at every one of its operations.
    faultbox::Run state;
    state.directory = workDir();
    int status = 0;
    {
        textdisplay::Console console(std::make_unique<textdisplay::MemoryDevice>(colour));
        for (int row = 1; row <= textdisplay::kRows; ++row)
            for (int column = 1; column <= textdisplay::kColumns; ++column) {
                const textdisplay::Cell c = shown.cell(row, column);
                console.putText(std::string(1, static_cast<char>(c.ch)), row, column, c.attr);
            }
        FUZZ_CHECK(console.display().rowText(1) == shown.rowText(1), "cells not copied");
        status = faultbox::run(console, state);
    }
    FUZZ_CHECK(status == 0, "run failed to save the lines");
    FUZZ_CHECK(state.modelName == "PUFF", "model named " + state.modelName);

    int start = textdisplay::kRows + 1;
    for (int row = textdisplay::kRows; row >= 1; --row)
        if (shown.charAt(row, 1) != ' ') start = row;
    FUZZ_CHECK(state.startRow == start, "capture started at row " + std::to_string(state.startRow));

    std::string expected;
    for (int i = 0; i < faultbox::kCapturedRows; ++i) {
        const int row = start + i;
        expected += row <= textdisplay::kRows ? shown.rowText(row) : std::string(textdisplay::kColumns, ' ');
        expected += "\r\n";
    }
    FUZZ_CHECK(readFile(errorPath) == expected, "ERROR.OUT does not hold the four captured rows");
    return 0;
}
