// Programs the host starts (with --processes): their own process group,
// a deadline that covers the wait, nothing left running afterwards, and
// SIGINT/SIGTERM passed on. The stand-in models are small shell scripts
// that fork and sleep.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/core/launcher.h"

namespace plumehost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("plumehost-launch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stand-in model: a shell script in the run directory.
    fs::path script(const std::string& body) {
        const fs::path p = dir_ / "model.sh";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // The pid a script wrote into `name`, once it is there (bounded wait).
    pid_t pidIn(const std::string& name) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(dir_ / name);
            pid_t pid = 0;
            if (in >> pid && pid > 0) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    fs::path dir_;
};

// True once the process is gone (bounded wait: it may take the system a
// moment to reap a killed process that lost its parent).
bool ends(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Launcher, TheDeadlineCoversAProgramThatClosedItsOutput) {
    const fs::path p = script("exec >/dev/null 2>&1\nsleep 30");
    const auto start = Clock::now();
    const ProgramRun run = runProgram(p, dir_, "", false, 1.0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(run.timedOut);
    EXPECT_LT(seconds, 10.0) << "the wait after the output closed has no limit";
}

TEST_F(Launcher, NothingTheProgramStartedOutlivesIt) {
    struct Case {
        const char* what;
        const char* body;
        double timeout;
    };
    for (const Case& c : {Case{"timed out", "sleep 300 &\necho $! > child.pid\nsleep 300", 1.0},
                          Case{"ended normally", "sleep 300 &\necho $! > child.pid\nexit 0", 0.0}}) {
        fs::remove(dir_ / "child.pid");
        const ProgramRun run = runProgram(script(c.body), dir_, "", false, c.timeout);
        const pid_t child = pidIn("child.pid");
        ASSERT_GT(child, 0) << c.what;
        EXPECT_TRUE(ends(child)) << c.what << ": the program's child " << child << " is still running";
    }
}

TEST_F(Launcher, ATerminatedHostStopsItsPrograms) {
    const fs::path p = script("echo $$ > model.pid\nsleep 300 &\necho $! > child.pid\nwait");
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        forwardTerminationSignals();
        runProgram(p, dir_, "", false, 0.0);
        ::_exit(0);
    }
    const pid_t model = pidIn("model.pid"), child = pidIn("child.pid");
    ASSERT_GT(model, 0);
    ASSERT_GT(child, 0);
    ::kill(host, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the host must end as the signal ends it";
    EXPECT_TRUE(ends(model)) << "the model outlived the host";
    EXPECT_TRUE(ends(child)) << "the model's child outlived the host";
}

}  // namespace
}  // namespace plumehost
