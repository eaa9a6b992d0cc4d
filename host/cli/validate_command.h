// The "validate" command of plumehost: the evaluation of field-experiment
// data sets.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

struct ValidateCommand {
    std::string dir;    // a data set, or a folder of data sets
    std::string out;    // default: <dir>-validation
    unsigned jobs = 0;  // 0: one per core
    bool report = false;
    bool noPlots = false;
};

CLI::App* addValidateCommand(CLI::App& app, ValidateCommand& c);

// Reads and checks every data set, evaluates each, writes the files and
// prints the tables. Exit status: 0 done, 1 a model run failed, 2 a bad
// data set, option or output folder (nothing is written).
int runValidateCommand(const ValidateCommand& c);

}  // namespace plumehost
