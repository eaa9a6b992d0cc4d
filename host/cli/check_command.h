// The "check" command of plumehost: scenario files read and checked,
// nothing run.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace plumehost {

struct CheckCommand {
    std::vector<std::string> files;
    bool verbose = false;  // every value given with a unit, as the model takes it
};

CLI::App* addCheckCommand(CLI::App& app, CheckCommand& c);

// Exit status: 0 every file is a sound scenario, 2 one is not.
int runCheckCommand(const CheckCommand& c);

}  // namespace plumehost
