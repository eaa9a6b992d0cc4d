// The files of a run on disk: the failure marker, the order in which the
// outputs are opened, and the hooks that end a run when the printer fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/printer.h"
#include "run_helpers.h"
#include "valtor/report.h"
#include "valtor/run_files.h"

namespace valtor {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh directory of its own.
class InRunDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("valtor_files_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static std::string read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_, old_;
};

TEST_F(InRunDirectory, MarkerIsCreatedEmptyOrLeftAsTheHostWroteIt) {
    platform::CurrentDirectory dir;
    ASSERT_EQ(dir.createIfMissing(kFailureMarker), 0);
    EXPECT_EQ(read(kFailureMarker), "");
    std::ofstream(kFailureMarker, std::ios::binary) << "HOST DATA\r\n";
    ASSERT_EQ(dir.createIfMissing(kFailureMarker), 0);
    EXPECT_EQ(read(kFailureMarker), "HOST DATA\r\n");
    // A marker the run may not write is still the host's marker.
    fs::permissions(kFailureMarker, fs::perms::owner_read);
    EXPECT_EQ(dir.createIfMissing(kFailureMarker), 0);
    EXPECT_EQ(read(kFailureMarker), "HOST DATA\r\n");
    EXPECT_EQ(dir.remove(kFailureMarker), 0);
    EXPECT_FALSE(fs::exists(kFailureMarker));
}

TEST_F(InRunDirectory, ADirectoryNamedLikeTheMarkerCannotServe) {
    platform::CurrentDirectory dir;
    fs::create_directory(kFailureMarker);
    EXPECT_NE(dir.createIfMissing(kFailureMarker), 0);
    EXPECT_TRUE(fs::is_directory(kFailureMarker));
}

TEST_F(InRunDirectory, AnOutputThatCannotBeCreatedIsNamedAndStopsTheOpening) {
    std::ofstream("DISTNUM") << "0 0\n";
    fs::create_directory("VALTOR1.OUT");  // a directory cannot be opened as the report part
    platform::CurrentDirectory dir;
    RunFiles files(dir);
    std::string failed;
    EXPECT_FALSE(files.open(failed));
    EXPECT_EQ(failed, "VALTOR1.OUT");
    // The files before it in the run's order were created, the later ones not.
    EXPECT_TRUE(fs::exists("GRAPH.FIL"));
    EXPECT_FALSE(fs::exists("VALTOR2.OUT"));
}

TEST_F(InRunDirectory, AnExistingOutputIsReplacedNotWrittenThroughALink) {
    std::ofstream("DISTNUM") << "0 0\n";
    std::ofstream("target.txt") << "keep me";
    fs::create_symlink("target.txt", "GRAPH.FIL");
    platform::CurrentDirectory dir;
    RunFiles files(dir);
    std::string failed;
    ASSERT_TRUE(files.open(failed)) << failed;
    files.igrf.record(" 1");
    files.assemble();
    EXPECT_FALSE(fs::is_symlink("GRAPH.FIL"));
    EXPECT_EQ(read("GRAPH.FIL"), " 1\r\n");
    EXPECT_EQ(read("target.txt"), "keep me");
}

TEST(RunFilesInMemory, MissingDistnumIsNamed) {
    platform::MemoryDirectory dir;
    RunFiles files(dir);
    std::string failed;
    EXPECT_FALSE(files.open(failed));
    EXPECT_EQ(failed, "DISTNUM");
}

TEST(RunFilesInMemory, AssemblyJoinsTheParts) {
    platform::MemoryDirectory dir;
    dir.put("DISTNUM", "0 0\n");
    RunFiles files(dir);
    std::string failed;
    ASSERT_TRUE(files.open(failed)) << failed;
    files.ihdr.record("1 HEADER");
    files.isum.record(" " + std::string(79, 'S'));
    files.idet.record("");
    files.assemble();
    EXPECT_EQ(*dir.find("VALTOR.OUT"), "1 HEADER" + std::string(71, ' ') + "\r\n " + std::string(79, 'S') + "\r\n" +
                                           std::string(79, ' ') + "\r\n");
    EXPECT_EQ(*dir.find("VALTOR1.OUT"), "1 HEADER\r\n");  // the parts stay in place

    // The printer copy is the joined report, padded to 80 with the first
    // column as carriage control.
    ASSERT_TRUE(files.print());
    const std::string* printed = dir.find(platform::Printer::kFallbackFile);
    ASSERT_NE(printed, nullptr);
    EXPECT_EQ(*printed, "\r\n\f\b \r HEADER" + std::string(72, ' ') + "\r\n" + std::string(79, 'S') + "\r\n" +
                            std::string(79, ' ') + "\r\n");
}

TEST(PrinterFailure, IsReportedAfterTheReportIsComplete) {
    std::istringstream in(testing::join({{"T", "P"}, testing::kRuralStack, {"N", "1", "N", "N", "N", "Y"}}));
    std::istringstream distnum("0 0");
    records::Reader ird(in), idst(distnum);
    records::MemoryUnit icon, idat, igrf, ihdr, isum, idet, iout;
    Units u{ird, icon, idat, igrf, ihdr, isum, idet};
    RunState s;
    RunContext ctx;
    bool printed = false;
    RunHooks hooks{[&] {
                       assembleReport({ihdr.lines, isum.lines, idet.lines}, iout);
                   },
                   [&] {
                       printed = !iout.lines.empty();
                       return false;
                   }};
    EXPECT_EQ(runValtor(s, u, ctx, idst, hooks), RunOutcome::PrinterFailed);
    EXPECT_TRUE(printed) << "the printer copy must start from a complete report";
    EXPECT_TRUE(testing::contains(icon.lines, "PRINTER COPY FAILED - THE REPORT IS IN VALTOR.OUT"));
}

}  // namespace
}  // namespace valtor
