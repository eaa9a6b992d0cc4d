/*
 * Checks that Printer, on a machine without the print spooler, puts everything it is sent into one
 * fallback file, in order and byte for byte, form feed included.
 */
#include "platform/printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "run_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Printer, WithoutSpoolerWritesTheFallbackFileWhole) {
    if (::access(platform::Printer::kSpooler, X_OK) == 0)
        GTEST_SKIP() << "a print spooler is installed; the fallback file is not used";
    const fs::path dir = testsupport::freshTempDir("printer_test_");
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
    EXPECT_EQ(testsupport::readBytes(platform::Printer::kFallbackFile), "line one\r\n\fline two\r\n");
    // Leaves the temporary directory before removing it, so that later tests do not run in a
    // deleted one.
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
