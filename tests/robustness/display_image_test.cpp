// The display image and the keyboard under conditions a host does not
// plan for: something other than a regular file at DISPLAY.IMG, a model
// killed in the middle of its run, and a standard input that stays open
// but never sends a byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "models.h"
#include "run_dir.h"
#include "sandbox.h"
#include "textdisplay/console.h"

namespace robust {
namespace {

using namespace std::chrono_literals;

enum class Special { Fifo, Link, Directory };

struct SpecialCase {
    const char* name;
    Special kind;
};

// What the file at `path` is, as lstat sees it.
mode_t kindOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A FIFO, a link to a file outside the run directory, or a directory at
// DISPLAY.IMG: no program may block on it or write through it; each fails
// through its own failure path, names the image, and keeps the failure
// marker as it was.
TEST(DisplayImage, ASpecialFileIsAFailureNeverFollowedNorWaitedOn) {
    const SpecialCase specials[] = {{"FIFO", Special::Fifo},
                                    {"symbolic link", Special::Link},
                                    {"directory", Special::Directory}};
    for (const std::string name : {"valtor", "puff", "ktl", "faultbox"}) {
        Model m = model(name);
        if (m.program.empty()) {
            std::cout << name << " is not built yet: skipped\n";
            continue;
        }
        m.inputs.erase(textdisplay::kImageFile);
        for (const SpecialCase& c : specials) {
            SCOPED_TRACE(name + " with a " + c.name + " at DISPLAY.IMG");
            Sandbox box;
            putInputs(box, m);
            const fs::path image = box / textdisplay::kImageFile;
            const fs::path outside = box.dir().parent_path() / "outside.txt";
            testsupport::writeBytes(outside, "not the display\n");
            mode_t want = 0;
            switch (c.kind) {
                case Special::Fifo:
                    ASSERT_EQ(::mkfifo(image.c_str(), 0644), 0);
                    want = S_IFIFO;
                    break;
                case Special::Link:
                    fs::create_symlink(outside, image);
                    want = S_IFLNK;
                    break;
                case Special::Directory:
                    fs::create_directory(image);
                    want = S_IFDIR;
                    break;
            }
            const std::string markerBefore = box.exists(kMarker) ? box.read(kMarker) : std::string();
            RunOptions options;
            options.stdinFile = m.stdinFile;
            options.timeLimit = 30s;
            const Outcome o = box.run(m.program, options);
            ASSERT_FALSE(o.timedOut) << "the program waited on the " << c.name;
            EXPECT_EQ(o.signal, 0);
            EXPECT_EQ(o.exitStatus, 1) << o.console;
            EXPECT_NE(o.console.find("DISPLAY.IMG"), std::string::npos) << o.console;
            EXPECT_TRUE(failureMessageProblem(m, o).empty()) << failureMessageProblem(m, o) << "\n" << o.console;
            ASSERT_TRUE(box.isFile(kMarker)) << "the failure marker is gone";
            EXPECT_EQ(box.read(kMarker), markerBefore);
            EXPECT_EQ(kindOf(image), want) << "DISPLAY.IMG was replaced";
            EXPECT_EQ(testsupport::readBytes(outside), "not the display\n") << "written through the link";
            for (const std::string& out : m.outputs) {
                if (out != kMarker) {
                    EXPECT_FALSE(box.exists(out)) << out << " was written";
                }
            }
        }
    }
}

// Starts `program` in `dir` with standard input from `input` and standard
// output to `output`; its process id.
pid_t start(const std::string& program, const fs::path& dir, const fs::path& input, const fs::path& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A model killed with SIGKILL in the middle of its run (no exit handler,
// no unwinding) leaves the display as it stood at that instant, and
// FAULTBOX run on it keeps the model's last messages.
TEST(DisplayImage, AModelKilledMidRunLeavesItsDisplayForFaultbox) {
    const Model valtor = model("valtor");
    const Model faultbox = model("faultbox");
    if (valtor.program.empty() || faultbox.program.empty()) GTEST_SKIP() << "valtor or faultbox is not built yet";
    Sandbox box;
    Model m = valtor;
    m.inputs.erase("VALTOR.IN");
    putInputs(box, m);
    // The display as an earlier program left it: a message in row 1.
    textdisplay::Display earlier;
    earlier.write("EARLIER PROGRAM: MESSAGE IN ROW 1\r\n");
    box.put(textdisplay::kImageFile, textdisplay::encodeImage(earlier));
    box.put(kMarker, "host data\r\n");

    // The answers up to the automated distances come through a FIFO that
    // stays open: VALTOR runs the distances, then waits for the next answer.
    const fs::path answers = box / "answers";
    ASSERT_EQ(::mkfifo(answers.c_str(), 0600), 0);
    const int writer = ::open(answers.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::vector<std::string> lines = testsupport::textLines(valtor.inputs.at("VALTOR.IN"));
    ASSERT_GE(lines.size(), 20u);
    ASSERT_EQ(lines[18], "1,50000");
    std::string head;
    for (std::size_t k = 0; k < 19; ++k) head += lines[k] + "\r\n";
    ASSERT_EQ(::write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));

    const pid_t pid = start(valtor.program, box.dir(), answers, box.dir().parent_path() / "valtor.out");
    ASSERT_GT(pid, 0);
    // Wait (at most 30 s) until the display shows the last progress line of
    // the distances.
    textdisplay::Display shown;
    bool reached = false;
    for (int i = 0; i < 600 && !reached; ++i) {
        std::this_thread::sleep_for(50ms);
        reached = textdisplay::loadImage((box / textdisplay::kImageFile).string(), shown) &&
                  shown.rowText(3).find("96 % Complete") != std::string::npos;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(writer);
    ASSERT_TRUE(reached) << "the display never showed the progress line";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "valtor ended before it was killed";
    ::unlink(answers.c_str());

    // What the killed model left is a whole, valid image of its display.
    textdisplay::Display left;
    ASSERT_TRUE(textdisplay::loadImage((box / textdisplay::kImageFile).string(), left));
    EXPECT_EQ(left.rowText(1).substr(0, 33), "EARLIER PROGRAM: MESSAGE IN ROW 1");
    EXPECT_EQ(left.rowText(3).substr(31, 13), "96 % Complete");
    EXPECT_EQ(testsupport::readBytes(box / textdisplay::kImageFile), textdisplay::encodeImage(left));

    // FAULTBOX keeps rows 1..4 of that display after the host's data.
    const Outcome o = box.run(faultbox.program);
    ASSERT_FALSE(o.timedOut);
    EXPECT_EQ(o.exitStatus, 0) << o.console;
    std::string expected = "host data\r\n";
    for (int r = 1; r <= 4; ++r) expected += left.rowText(r) + "\r\n";
    EXPECT_EQ(box.read(kMarker), expected);
    EXPECT_NE(o.console.find("EARLIER PROGRAM: MESSAGE IN ROW 1"), std::string::npos) << o.console;
}

// A standard input that stays open but never sends a byte (a host that
// leaves a pipe open): no person can press a key there, so KTL's page
// pauses do not wait at all, and the console output is what it is with no
// input at all.
TEST(Keyboard, PausesDoNotWaitOnASilentPipe) {
    Model m = model("ktl");
    if (m.program.empty()) GTEST_SKIP() << "ktl is not built yet";
    // Nine wind speeds and 15 receptors, the report to the console: a
    // page pause after each of its 29 pages.
    m.inputs["KTLIN.DAT"] = testsupport::readBytes(fs::path(ROBUST_INPUTS) / "ktl_pages" / "KTLIN.DAT");

    Sandbox quiet;
    putInputs(quiet, m);
    const Outcome reference = quiet.run(m.program);
    ASSERT_EQ(reference.exitStatus, 0) << reference.console;
    ASSERT_NE(reference.console.find("Press any key to continue"), std::string::npos) << "no page pause";

    Sandbox box;
    putInputs(box, m);
    const fs::path keys = box / "keys";
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    const int writer = ::open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    RunOptions options;
    options.stdinFile = "keys";
    // Far less than two seconds a pause, far more than the run needs.
    options.timeLimit = 30s;
    const Outcome o = box.run(m.program, options);
    ::close(writer);
    ASSERT_FALSE(o.timedOut) << "the pauses waited for a key from the pipe";
    EXPECT_EQ(o.exitStatus, 0) << o.console;
    EXPECT_EQ(o.console, reference.console);
}

}  // namespace
}  // namespace robust
