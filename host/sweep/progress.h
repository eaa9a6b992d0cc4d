// The progress bar of a sweep on standard error.
#pragma once

#include <chrono>
#include <cstddef>

namespace plumehost::sweeping {

// A bar on standard error that rewrites its own line (on a terminal).
class ProgressBar {
public:
    // Shown only when `show` and standard error is a terminal.
    ProgressBar(std::size_t total, bool show);
    // `count` rows of the total are done, `notOk` of them not ok.
    void done(std::size_t count, std::size_t notOk);

private:
    std::size_t total_;
    bool show_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace plumehost::sweeping
