// The progress bar of a sweep.
#include "host/sweep/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace plumehost::sweeping {
using Clock = std::chrono::steady_clock;

ProgressBar::ProgressBar(std::size_t total, bool show) : total_(total), show_(show && ::isatty(2)) {}

void ProgressBar::done(std::size_t count, std::size_t notOk) {
    if (!show_) return;
    const auto now = Clock::now();
    if (count != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const int width = 40;
    const int filled = total_ ? static_cast<int>(count * width / total_) : width;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu  not ok %zu", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), count, total_, notOk);
    if (count == total_) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

}  // namespace plumehost::sweeping
