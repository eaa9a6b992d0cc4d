// The current directory as the programs use it: whole files read back as
// they are, outputs made as new files that replace what stood under their
// name, the failure marker created only when missing.
#include "platform/run_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "run_dir.h"

namespace {

namespace fs = std::filesystem;

class CurrentDirectoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::freshTempDir("run_directory_test_");
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_;
};

TEST_F(CurrentDirectoryFiles, ReadGivesTheWholeFileWhateverItsLength) {
    platform::CurrentDirectory dir;
    // Empty, one byte, a few lines, and longer than the first read's
    // buffer (which follows the file's length up to 1 MB).
    std::string big;
    for (int i = 0; big.size() < (3u << 20) + 7; ++i) big += std::to_string(i) + "\r\n";
    for (const std::string& bytes : {std::string(), std::string("x"), std::string("2 0\r\n1 2\r\n"), big}) {
        testsupport::writeBytes("IN.DAT", bytes);
        int error = 0;
        const auto text = dir.read("IN.DAT", error);
        ASSERT_TRUE(text.has_value()) << bytes.size() << " bytes: errno " << error;
        EXPECT_EQ(*text, bytes) << bytes.size() << " bytes";
    }
    int error = 0;
    EXPECT_FALSE(dir.read("MISSING.DAT", error).has_value());
    EXPECT_EQ(error, ENOENT);
    fs::create_directory("FOLDER");
    EXPECT_FALSE(dir.read("FOLDER", error).has_value());
    EXPECT_EQ(error, EISDIR);
}

TEST_F(CurrentDirectoryFiles, AnOutputIsANewFileThatReplacesTheOldOne) {
    platform::CurrentDirectory dir;
    ASSERT_EQ(dir.write("OUT.TXT", "first run\r\n"), 0);
    EXPECT_EQ(testsupport::readBytes("OUT.TXT"), "first run\r\n");
    // A second name for the file the first run wrote: replacing the output
    // leaves that file as it was (it is not truncated and rewritten).
    fs::create_hard_link("OUT.TXT", "earlier.txt");
    ASSERT_EQ(dir.create("OUT.TXT"), 0);
    EXPECT_EQ(testsupport::readBytes("OUT.TXT"), "");
    ASSERT_EQ(dir.write("OUT.TXT", "second\r\n"), 0);
    EXPECT_EQ(testsupport::readBytes("OUT.TXT"), "second\r\n");
    EXPECT_EQ(testsupport::readBytes("earlier.txt"), "first run\r\n");
    // A folder under the name stays and is named as one; so is a path
    // through a file.
    fs::create_directory("REPORT");
    EXPECT_EQ(dir.create("REPORT"), EISDIR);
    EXPECT_TRUE(fs::is_directory("REPORT"));
    EXPECT_EQ(dir.create("earlier.txt/OUT"), ENOTDIR);
    EXPECT_EQ(dir.create("NOFOLDER/OUT"), ENOENT);
    EXPECT_EQ(dir.create(""), ENOENT);
}

TEST_F(CurrentDirectoryFiles, TheMarkerIsCreatedOnlyWhenMissing) {
    platform::CurrentDirectory dir;
    ASSERT_EQ(dir.createIfMissing("ERROR.OUT"), 0);
    EXPECT_EQ(testsupport::readBytes("ERROR.OUT"), "");
    testsupport::writeBytes("ERROR.OUT", "host data\r\n");
    EXPECT_EQ(dir.createIfMissing("ERROR.OUT"), 0);
    EXPECT_EQ(testsupport::readBytes("ERROR.OUT"), "host data\r\n");
    // A link to a file serves as that file; a link to nothing, a folder or
    // a path through a file cannot serve.
    fs::create_symlink("ERROR.OUT", "LINKED.OUT");
    EXPECT_EQ(dir.createIfMissing("LINKED.OUT"), 0);
    fs::create_symlink("nowhere", "DANGLING.OUT");
    EXPECT_EQ(dir.createIfMissing("DANGLING.OUT"), EEXIST);
    fs::create_directory("FOLDER.OUT");
    EXPECT_EQ(dir.createIfMissing("FOLDER.OUT"), EISDIR);
    EXPECT_EQ(dir.createIfMissing("ERROR.OUT/X"), ENOTDIR);
}

}  // namespace
