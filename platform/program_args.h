// The command line of the four models. They take no argument for a run:
// everything comes from the files of the current directory. The only
// arguments are --help and --version, answered before any file is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ProgramInfo {
    std::string_view name;     // "valtor"
    std::string_view summary;  // one line: what the program estimates or does
    std::string_view details;  // the rest of --help: files, how to start it, exit status
};

// With no argument: nullopt, and the program runs. --help prints the usage
// to standard output and --version the version line; both give status 0
// (1 when standard output cannot be written). Anything else prints the
// usage to standard error and gives status 2. No file is opened or created.
std::optional<int> handleProgramArguments(int argc, char** argv, const ProgramInfo& info);

// The same for a model program, which also takes "--values NAME" from a
// host that starts it: NAME, a file of the current directory (no '/'),
// goes into `valuesFile` and the program runs.
std::optional<int> handleModelArguments(int argc, char** argv, const ProgramInfo& info, const char*& valuesFile);

// "valtor (plume) 0.1.0 (git 0123456789ab)", without a line end.
std::string versionLine(std::string_view program);

// The four models.
extern const ProgramInfo kValtorProgram;
extern const ProgramInfo kPuffProgram;
extern const ProgramInfo kKtlProgram;
extern const ProgramInfo kFaultboxProgram;

}  // namespace platform
