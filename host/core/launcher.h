// Finding and starting the model programs, without a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plumehost {

// Where a model program is looked for, in this order: the --bin-dir
// folder (DIR/name, or DIR/name/name for a build tree); the build tree
// that holds this host (../name/name beside plumehost/plumehost); the
// folder of the host itself; every folder of PATH.
std::optional<std::filesystem::path> findProgram(const std::string& name, const std::filesystem::path& binDir);

struct ProgramRun {
    int exitStatus = -1;  // exit status, or 128 + signal
    bool timedOut = false;
    std::string output;  // standard output and standard error, as written
};

// Starts `program` with `dir` as its current directory, standard input
// from `standardInput` (a file in `dir`; /dev/null when empty), standard
// output and error captured. When `echo` is set, the output is also passed
// on to this process's standard output as it arrives (the progress line).
// The program runs in a process group of its own. A run longer than
// `timeoutSeconds` (0 = no limit), its wait included, is killed with its
// whole group; whatever the program leaves running in its group when it
// ends is killed too.
// `arguments` follow the program's name on its command line.
ProgramRun runProgram(const std::filesystem::path& program, const std::filesystem::path& dir,
                      const std::string& standardInput, bool echo, double timeoutSeconds,
                      const std::vector<std::string>& arguments = {});

// Passes SIGINT and SIGTERM on to the process groups of the programs that
// runProgram() is running, then ends the host as the signal would.
void forwardTerminationSignals();

// Starts `program` in `dir` on this process's own terminal and waits.
int runInteractive(const std::filesystem::path& program, const std::filesystem::path& dir);

}  // namespace plumehost
