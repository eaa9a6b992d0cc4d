#include "platform/printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Printer, WithoutSpoolerWritesTheFallbackFileWhole) {
    if (::access(platform::Printer::kSpooler, X_OK) == 0)
        GTEST_SKIP() << "a print spooler is installed; the fallback file is not used";
    const fs::path dir = fs::temp_directory_path() / ("printer_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    {
        platform::Printer p;
        ASSERT_TRUE(p.open());
        EXPECT_EQ(p.destination(), platform::Printer::kFallbackFile);
        p.send("line one\r\n");
        p.send("\f");
        p.send("line two\r\n");
        EXPECT_TRUE(p.close());
    }
    std::ifstream in(platform::Printer::kFallbackFile, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "line one\r\n\fline two\r\n");
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
