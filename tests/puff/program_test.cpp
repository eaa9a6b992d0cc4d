// The run steps of PUFF on a run directory whose writes can fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/run_directory.h"
#include "puff/case_reader.h"
#include "puff/program.h"

namespace puff {
namespace {

// A run directory in memory whose writes of one file fail as on a full disk.
class FullDiskFor : public platform::MemoryDirectory {
public:
    explicit FullDiskFor(std::string name) : name_(std::move(name)) {}
    // Only writes that carry bytes fail, with the errno value ENOSPC and nothing stored. An empty
    // write still reaches the base class, so a file can be created before its first bytes are
    // refused.
    int write(std::string_view name, std::string_view bytes) override {
        return name == name_ && !bytes.empty() ? ENOSPC : MemoryDirectory::write(name, bytes);
    }

private:
    std::string name_;
};

constexpr const char* kCase = "TITLE\r\n1\r\n0 0 0 1\r\n1000 10 5 5\r\n2 500 600 2\r\n1\r\n0.1 0 0\r\n1\r\n0.01\r\n";

TEST(PuffProgram, AFailedWriteOfEitherOutputIsNamed) {
    // Each output is blocked in turn on a fresh directory, so the message must name the file that
    // failed and not just report some failure.
    for (const std::string blocked : {kReportFile, kGraphFile}) {
        FullDiskFor dir(blocked);
        dir.put(kCaseFile, kCase);
        records::MemoryUnit console;
        Program run(dir, console);
        EXPECT_FALSE(run.run()) << blocked;
        EXPECT_EQ(run.message(), "ERROR WRITING " + blocked);
        ASSERT_FALSE(console.lines.empty());
        EXPECT_EQ(console.lines.back(), " Stop - Program terminated.");
    }
}

TEST(PuffProgram, NothingToWriteIsNoFault) {
    // The blocked name is not one of the outputs, so the same case now succeeds. This shows that
    // the failures above come from the refused write and not from the case text.
    FullDiskFor dir("OTHER");
    dir.put(kCaseFile, kCase);
    records::MemoryUnit console;
    Program run(dir, console);
    EXPECT_TRUE(run.run()) << run.message();
    EXPECT_TRUE(run.summaryWritten());
    EXPECT_FALSE(dir.find(kReportFile)->empty());
}

TEST(PuffProgram, ACaseFileThatCannotBeReadIsNamedWithItsReason) {
    const std::pair<bool, std::string> cases[] = {
        {false, "ERROR OPENING IPUF.DAT: No such file or directory"},
        {true, "ERROR OPENING IPUF.DAT: it is a directory"},
    };
    for (const auto& [folder, message] : cases) {
        platform::MemoryDirectory dir;
        // Without the folder the directory stays empty, which gives the first message; a folder
        // under the case file's name gives the second.
        if (folder) dir.addFolder(kCaseFile);
        records::MemoryUnit console;
        Program run(dir, console);
        EXPECT_FALSE(run.run()) << message;
        EXPECT_EQ(run.message(), message);
        EXPECT_EQ(dir.find(kReportFile), nullptr) << "no output is made before the case file is read";
    }
}

}  // namespace
}  // namespace puff
