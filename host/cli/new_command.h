// The "new" command of plumehost: a commented scenario template.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

struct NewCommand {
    std::string model;  // valtor, puff or ktl
    std::string file;   // empty or "-": standard output
};

CLI::App* addNewCommand(CLI::App& app, NewCommand& c);

// Writes the template. Exit status: 0 written, 1 standard output would not
// take it, 2 an unknown model or a file that exists or cannot be written.
int runNewCommand(const NewCommand& c);

}  // namespace plumehost
