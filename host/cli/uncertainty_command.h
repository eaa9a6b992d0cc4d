// The "uncertainty" command of plumehost: options, the study, the console
// report.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

struct UncertaintyCommand {
    std::string file;
    std::string out;  // default: <scenario stem>-uncertainty
    std::size_t samples = 1000;
    std::uint64_t seed = 1;
    unsigned jobs = 0;  // 0: one per core
    bool noPlots = false;
};

// Adds the subcommand and its options, which fill `c`.
CLI::App* addUncertaintyCommand(CLI::App& app, UncertaintyCommand& c);

// Runs the study and writes its files. Exit status: 0 every sample ran, 1
// some were refused (they are reported) or the scenario as written fails
// in the model, 2 a bad scenario, option or output folder.
int runUncertaintyCommand(const UncertaintyCommand& c);

}  // namespace plumehost
