// The frame of the three programs: a model's run in the current directory,
// on the terminal or redirected console, with answers from standard input.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/model_run.h"
#include "engine/values_file.h"

namespace engine::detail {

namespace {

// The lines of standard input, read as they are needed (VALTOR's answers
// may come from a person at a terminal, a line at a time). No stream: the
// C++ stream machinery would cost every program's start its locale.
class StandardInputLines final : public records::LineSource {
public:
    bool getline(std::string& out) override {
        out.clear();
        for (;;) {
            if (next_ == end_ && !fill()) return !out.empty();
            const char* lf = static_cast<const char*>(std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
            if (lf != nullptr) {
                out.append(next_, lf);
                next_ = lf + 1;
                return true;
            }
            out.append(next_, end_);
            next_ = end_;
        }
    }

private:
    // False at the end of the input or on an error, and from then on.
    bool fill() {
        while (!ended_) {
            const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended_ = true;
                break;
            }
            next_ = buffer_;
            end_ = buffer_ + n;
            return true;
        }
        return false;
    }

    char buffer_[4096];
    const char* next_ = buffer_;
    const char* end_ = buffer_;
    bool ended_ = false;
};

}  // namespace

int runProgramWith(Model m, Outcome (*run)(const RunPlace&), const char* valuesFile) {
    platform::CurrentDirectory dir;
    // The failure marker comes before any other file operation (the
    // console keeps its display image in the run directory too), so that a
    // run ending anywhere after this point leaves it for the host.
    const int markerError = createMarker(m, dir);
    // Beyond a file-size limit a write then fails, and the run reports it,
    // instead of the process being killed without a word.
    std::signal(SIGXFSZ, SIG_IGN);

    auto console = textdisplay::Console::open();
    StandardInputLines answers;
    const bool wantValues = valuesFile != nullptr && *valuesFile != '\0';
    const Outcome outcome = run({dir, *console, answers, platform::now(), markerError, wantValues});
    console->close();
    if (wantValues && outcome.status != Status::Failed) {
        // After the marker's removal: a host that finds no marker and no
        // values file knows the program did not finish its work.
        const std::string text = valuesFileText(m, outcome.valtor, outcome.puff, outcome.ktl);
        int error = dir.create(valuesFile);
        if (error == 0) error = dir.write(valuesFile, text);
        if (error != 0) {
            const std::string line = std::string("cannot write ") + valuesFile + ": " + std::strerror(error) + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
            return 1;
        }
    }
    return outcome.status == Status::Completed ? 0 : outcome.status == Status::PrinterFailed ? 2 : 1;
}

}  // namespace engine::detail
