// One run of the host (or any program) as the end-to-end tests start it:
// no shell, in the test's folder, standard input empty, standard output
// and errors captured, the environment changed as asked, a file-size
// limit and a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_dir.h"

namespace testsupport {

// What the run printed and how it ended.
struct HostRun {
    int status = -1;  // the exit status; -1 when it did not start or exit
    std::string out, err;
};

struct HostOptions {
    std::vector<std::pair<std::string, std::string>> setEnv;  // added to the environment
    std::uintmax_t fileLimit = 0;                             // bytes of any one file written; 0: no limit
    std::chrono::seconds timeLimit = kCommandTimeLimit;
};

// Runs args[0] with `args` in `dir` and waits for it. Its output and
// errors go to dir/.stdout and dir/.stderr, which are read back.
HostRun runHost(const std::vector<std::string>& args, const fs::path& dir, const HostOptions& options = {});

}  // namespace testsupport
