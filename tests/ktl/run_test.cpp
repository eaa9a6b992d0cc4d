#include "ktl/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ktl/failure.h"
#include "run_dir.h"

namespace fs = std::filesystem;
namespace ts = testsupport;

namespace ktl {
namespace {

class KtlRunFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = ts::freshTempDir("ktl_run_test_"); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(KtlRunFiles, MessageIsTheTrimmedRecordOfTheCode) {
    const fs::path file = dir_ / "ErMsg.Dat";
    // Records are 35 bytes with no line ends, so the text for code n starts at byte (n - 1) * 35:
    // code 4 starts at byte 105, where only 7 bytes are left. A blank record, a code beyond the
    // end or a missing file gives the general text with the number.
    ts::writeBytes(file, std::string(35, ' ') +                       // record 1: blank
                             "   Second record text              " +  // record 2
                             "Third record exactly 35 bytes long!" +  // record 3
                             "  short");                              // record 4 cut off
    EXPECT_EQ(failureMessage(file, 2), "Second record text");
    EXPECT_EQ(failureMessage(file, 3), "Third record exactly 35 bytes long!");
    EXPECT_EQ(failureMessage(file, 4), "short");
    EXPECT_EQ(failureMessage(file, 1), "KTL failure code 1");
    EXPECT_EQ(failureMessage(file, 62), "KTL failure code 62");
    EXPECT_EQ(failureMessage(dir_ / "missing.dat", 53), "KTL failure code 53");
    EXPECT_FALSE(fs::exists(dir_ / "missing.dat"));
}

TEST_F(KtlRunFiles, ShippedMessageFileHasARecordForEveryCode) {
    const std::string shipped = KTL_MESSAGES;
    // A lost or extra byte would shift the records after it, and the size would no longer divide
    // evenly.
    EXPECT_EQ(fs::file_size(shipped) % kMessageRecordSize, 0u);
    for (int c : {5, 6, 9, 11, 13, 24, 25, 27, 53, 57, 61, 62, 64, 68, 70, 71, 75, 76})
        EXPECT_NE(failureMessage(shipped, c), "KTL failure code " + std::to_string(c)) << c;
    // Pins one text to its code, since records shifted by a whole length could still pass the
    // checks above.
    EXPECT_EQ(failureMessage(shipped, 62), "Input past end of file");
}

TEST_F(KtlRunFiles, ReportFileThatCannotBeOpenedGivesItsCode) {
    fs::create_directories(dir_ / "sub");
    struct Case {
        std::string name;
        int code;
    };
    // The last name is a single component of 5000 characters, longer than common file systems
    // allow. It has to count as a bad name, not as a missing path.
    const Case cases[] = {
        {"", code::kBadFileName},
        {(dir_ / "no such folder" / "KTL.OUT").string(), code::kPathNotFound},
        {(dir_ / "sub").string(), code::kPathFileAccess},
        {std::string(5000, 'x'), code::kBadFileName},
    };
    MemoryConsole console;
    platform::CurrentDirectory cwd;
    for (const auto& c : cases) {
        KtlInput in;
        in.outputOption = 2;
        in.outputFileName = c.name;
        try {
            openReportChannel(in, console, cwd);
            ADD_FAILURE() << c.name << " opened";
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, c.code) << c.name;
        }
    }
    KtlInput good;
    good.outputOption = 2;
    good.outputFileName = (dir_ / "KTL.OUT").string();
    auto channel = openReportChannel(good, console, cwd);
    channel->write("line\r\n");
    // Closed before the file is read back, so that the comparison sees the finished file.
    channel->close();
    EXPECT_EQ(ts::readBytes(dir_ / "KTL.OUT"), "line\r\n");
    EXPECT_FALSE(channel->isConsole());
    // With option 0 the report goes to the console although a usable file name is still set.
    good.outputOption = 0;
    EXPECT_TRUE(openReportChannel(good, console, cwd)->isConsole());
}

// A run directory in memory gives the same codes for the same names.
TEST(KtlRunInMemory, ReportFileThatCannotBeOpenedGivesItsCode) {
    platform::MemoryDirectory dir;
    dir.addFolder("sub");
    struct Case {
        std::string name;
        int code;
    };
    const Case cases[] = {
        {"", code::kBadFileName},     {"no such folder/KTL.OUT", code::kPathNotFound}, {"sub", code::kPathFileAccess},
        {".", code::kPathFileAccess}, {std::string(5000, 'x'), code::kBadFileName},
    };
    MemoryConsole console;
    for (const auto& c : cases) {
        KtlInput in;
        in.outputOption = 2;
        in.outputFileName = c.name;
        try {
            openReportChannel(in, console, dir);
            ADD_FAILURE() << c.name << " opened";
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, c.code) << c.name;
        }
    }
}

}  // namespace
}  // namespace ktl
