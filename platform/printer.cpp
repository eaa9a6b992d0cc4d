#include "platform/printer.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

Printer::~Printer() { close(); }

bool Printer::open() {
    // Ends an earlier job first; the flag is cleared after that, because close() may set it.
    close();
    failed_ = false;
    if (openSpooler()) return true;
    out_ = std::fopen(kFallbackFile, "wb");
    if (out_ == nullptr) return false;
    destination_ = kFallbackFile;
    return true;
}

bool Printer::openSpooler() {
    if (::access(kSpooler, X_OK) != 0) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // The child must not keep the write end, or it would never see the end of its input.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char arg0[] = "lpr";
    char* argv[] = {arg0, nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kSpooler, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return false;
    }
    out_ = ::fdopen(fds[1], "wb");
    if (out_ == nullptr) {
        // The spooler ends once its input closes.
        ::close(fds[1]);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    // A spooler that dies must not kill the model with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    child_ = pid;
    destination_ = kSpooler;
    return true;
}

void Printer::send(std::string_view bytes) {
    if (out_ == nullptr || failed_) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) failed_ = true;
}

bool Printer::close() {
    if (out_ == nullptr) return !failed_;
    if (std::fclose(out_) != 0) failed_ = true;
    out_ = nullptr;
    if (child_ > 0) {
        int status = 0;
        if (::waitpid(child_, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed_ = true;
        child_ = -1;
    }
    return !failed_;
}

}  // namespace platform
