// Files the host writes are replaced whole or not at all, never through a
// symbolic link.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "host/core/files.h"

namespace plumehost {
namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("plumehost-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(HostFiles, ALinkIsReplacedNotWrittenThrough) {
    const fs::path target = dir_ / "outside.txt";
    std::ofstream(target) << "the user's own file";
    fs::create_symlink(target, dir_ / "results.csv");
    writeFile(dir_ / "results.csv", "new\n");
    EXPECT_FALSE(fs::is_symlink(dir_ / "results.csv"));
    EXPECT_EQ(*readFile(dir_ / "results.csv"), "new\n");
    EXPECT_EQ(*readFile(target), "the user's own file");
}

// A write that cannot complete (a file-size limit, as on a full disk)
// leaves the old file whole, and no temporary file behind.
TEST_F(HostFiles, AFailedWriteLeavesTheOldFile) {
    const fs::path file = dir_ / "results.csv";
    const std::string old(20000, 'x');
    writeFile(file, old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeFile(file, std::string(50000, 'y'));
        } catch (const std::exception&) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the failed write was not reported";
    EXPECT_EQ(*readFile(file), old);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

}  // namespace
}  // namespace plumehost
