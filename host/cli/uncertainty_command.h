// The "uncertainty" command of plumehost: options, the study, the console
// report.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "host/sweep/slurm.h"

namespace plumehost {

struct UncertaintyCommand {
    std::string file;
    std::string out;  // default: <scenario stem>-uncertainty
    std::size_t samples = 1000;
    std::uint64_t seed = 1;
    unsigned jobs = 0;  // 0: one per core
    bool noPlots = false;
    SlurmOptions slurm;
    bool onSlurm = false;  // --slurm: the samples split over a Slurm array job
};

// Adds the subcommand and its options (--slurm and its own included),
// which fill `c`.
CLI::App* addUncertaintyCommand(CLI::App& app, UncertaintyCommand& c);

// Runs the study and writes its files. Exit status: 0 every sample ran, 1
// some were refused (they are reported) or the scenario as written fails
// in the model, 2 a bad scenario, option or output folder.
int runUncertaintyCommand(const UncertaintyCommand& c);

// With --slurm: the study's blocks submitted; `cmd` is the parsed
// subcommand, which says which options were given. Exit status: 0
// submitted (or written, with --dry-run), 2 a bad option or folder.
int runUncertaintySlurmCommand(const UncertaintyCommand& c, const CLI::App& cmd);

}  // namespace plumehost
