// The printer device ("PRN", "LPT1:").
//
// When the system print spooler is installed (/usr/bin/lpr), the printer is a
// pipe into it: the spooler is started with a fixed argument list and no text
// of the user's, and the report reaches it on its standard input. Without a
// spooler the printer output goes to the file PRINTER.OUT in the current
// directory, replaced each time a printer is opened.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

class Printer {
public:
    Printer() = default;
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Opens the spooler pipe or the fallback file. False when neither opens.
    bool open();
    // Sends bytes as they stand (the caller supplies line ends and form feeds).
    void send(std::string_view bytes);
    // Closes the pipe and waits for the spooler. False when any write failed
    // or the spooler reported failure.
    bool close();
    bool failed() const { return failed_; }
    // What open() reached: the spooler path or the fallback file name.
    const std::string& destination() const { return destination_; }

    static constexpr const char* kSpooler = "/usr/bin/lpr";
    static constexpr const char* kFallbackFile = "PRINTER.OUT";

private:
    // Starts the spooler with a pipe to its standard input; false when it
    // is not installed or cannot be started.
    bool openSpooler();

    std::FILE* out_ = nullptr;
    pid_t child_ = -1;
    bool failed_ = false;
    std::string destination_;
};

}  // namespace platform
