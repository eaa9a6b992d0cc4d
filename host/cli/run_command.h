// The "run" command of plumehost: one scenario in a fresh run folder.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

struct RunCommand {
    std::string file;
    std::string out;         // run folder; default: made from the scenario's name
    std::string binDir;      // the model programs' folder (implies processes)
    bool processes = false;  // start the model programs instead of the models in process
    bool noPlots = false;
    bool report = false;  // report.pdf and report.html
    double timeout = 0;   // s, with processes; 0: no limit
};

CLI::App* addRunCommand(CLI::App& app, RunCommand& c, const CLI::Validator& seconds);

// Exit status: 0 done, 1 the model run or the report failed, 2 a bad
// scenario, program folder or run folder.
int runRunCommand(const RunCommand& c);

}  // namespace plumehost
