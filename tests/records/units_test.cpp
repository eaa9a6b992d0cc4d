// Where records go: disk files keep every character and end each record
// with CR LF; devices read the first character as carriage control.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/records.h"
#include "run_dir.h"

namespace {

using testsupport::readBytes;

class TempDir : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::freshTempDir("records_units_"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

using DiskUnitTest = TempDir;

TEST_F(DiskUnitTest, KeepsFirstCharacterAndEndsRecordsWithCrLf) {
    const auto path = dir_ / "REPORT.OUT";
    {
        records::DiskUnit unit;
        ASSERT_TRUE(unit.open(path.string()));
        records::write(unit, R"("1", 4X, "PAGE", /, "+OVER", /)");
        unit.record("");
        records::writeFree(unit, "TA > TS!!!  BUOY. FLUX SET = 0.0");
        unit.close();
        EXPECT_FALSE(unit.failed());
    }
    EXPECT_EQ(readBytes(path), "1    PAGE\r\n+OVER\r\n\r\n\r\n TA > TS!!!  BUOY. FLUX SET = 0.0\r\n");
}

TEST_F(DiskUnitTest, OpenReplacesAnExistingFile) {
    const auto path = dir_ / "GRAPH.FIL";
    { std::ofstream(path) << "old contents that are longer\n"; }
    records::DiskUnit unit;
    ASSERT_TRUE(unit.open(path.string()));
    unit.record("new");
    unit.close();
    EXPECT_EQ(readBytes(path), "new\r\n");
}

TEST_F(DiskUnitTest, FailuresAreReported) {
    records::DiskUnit unit;
    EXPECT_FALSE(unit.open((dir_ / "no-such-dir" / "X.OUT").string()));
    EXPECT_FALSE(unit.isOpen());
    unit.record("lost");
    EXPECT_TRUE(unit.failed());

    // A full device: the write may be buffered, but close() must see it.
    if (std::filesystem::exists("/dev/full")) {
        records::DiskUnit full;
        ASSERT_TRUE(full.open("/dev/full"));
        full.record("x");
        full.close();
        EXPECT_TRUE(full.failed());
    }
}

struct Capture {
    std::string bytes;
    records::ByteSink sink() {
        return [this](std::string_view b) { bytes += b; };
    }
};

TEST(DeviceUnit, CarriageControlTable) {
    struct Case {
        std::vector<std::string> records;
        std::string bytes;  // after close()
    };
    const Case cases[] = {
        {{" A", " B"}, "A\r\nB\r\n"},
        {{"0A", "0B"}, "\r\nA\r\n\r\nB\r\n"},
        {{"+A", "+B"}, "\rA\rB\r\n"},
        {{"1A", "1B"}, "\r\n\f\b \rA\r\n\f\b \rB\r\n"},
        {{"XA", "7B"}, "A\r\nB\r\n"},
        {{"", " "}, "\r\n\r\n"},
        {{" HEAD", "+", " next"}, "HEAD\r\r\nnext\r\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        Capture cap;
        records::DeviceUnit dev(cap.sink());
        for (const auto& r : c.records) dev.record(r);
        dev.close();
        EXPECT_EQ(cap.bytes, c.bytes);
    }
}

TEST(DeviceUnit, ProgressLineOverwritesItself) {
    Capture cap;
    {
        records::DeviceUnit console(cap.sink());
        console.record(" ");
        console.record(" ");
        for (int pct : {10, 20, 30}) records::write(console, R"("+", 30X, I3, " % Complete")", pct);
    }  // the destructor closes the pending line
    const std::string pad(30, ' ');
    EXPECT_EQ(cap.bytes, "\r\n\r" + pad + " 10 % Complete\r" + pad + " 20 % Complete\r" + pad + " 30 % Complete\r\n");
}

TEST(DeviceUnit, ReportLineStartingWithOneStartsAPageAndHidesTheOne) {
    Capture cap;
    records::DeviceUnit printer(cap.sink());
    records::write(printer, R"("1", 2X, "TITLE", /, 1X, "LINE")");
    printer.close();
    EXPECT_EQ(cap.bytes, "\r\n\f\b \r  TITLE\r\nLINE\r\n");
    // After close the unit starts afresh.
    printer.record(" AGAIN");
    printer.close();
    EXPECT_EQ(cap.bytes, "\r\n\f\b \r  TITLE\r\nLINE\r\nAGAIN\r\n");
}

// Destroying a device closes its pending line.
TEST(DeviceUnitEnd, TheDestructorClosesThePendingLine) {
    std::string bytes;
    {
        records::DeviceUnit console([&bytes](std::string_view b) { bytes += b; });
        console.record(" first");
        console.record(" last words");
    }
    EXPECT_EQ(bytes, "first\r\nlast words\r\n");
}

TEST(MemoryUnit, KeepsRecordsInOrder) {
    records::MemoryUnit mem;
    records::write(mem, "I3/I3", 1, 2);
    records::writeFree(mem, 5);
    EXPECT_EQ(mem.lines, (std::vector<std::string>{"  1", "  2", "           5"}));
}

// The bytes are those a disk unit writes, and each record comes back as it
// was given, empty ones and line-end characters inside a record included,
// also once the buffer has grown well past its first room.
TEST(BytesUnit, HoldsTheFileBytesAndEachRecord) {
    records::BytesUnit unit;
    records::MemoryUnit same;
    std::string file;
    const std::vector<std::string> records = {"1    PAGE", "", "+OVER\r\nSTILL ONE", std::string(300, 'x'), " 2"};
    for (int round = 0; round < 40; ++round)
        for (const auto& r : records) {
            unit.record(r);
            same.record(r);
            file += r + "\r\n";
        }
    EXPECT_EQ(unit.bytes(), file);
    ASSERT_EQ(unit.count(), same.lines.size());
    for (std::size_t i = 0; i < unit.count(); ++i) EXPECT_EQ(unit.at(i), same.lines[i]) << "record " << i;
    EXPECT_EQ(records::BytesUnit().bytes(), "");
}

}  // namespace
