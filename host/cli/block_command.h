// The "block" and "gather" commands of plumehost: what each task of a
// sweep or study split over a Slurm array job runs, and the joining of
// the blocks' results.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

struct BlockCommand {
    std::string dir;     // the folder given to --out with --slurm
    unsigned block = 0;  // from 1
    unsigned jobs = 0;   // 0: one per core
};

CLI::App* addBlockCommand(CLI::App& app, BlockCommand& c);
int runBlockCommand(const BlockCommand& c);

struct GatherCommand {
    std::string dir;  // the folder given to --out with --slurm
};

CLI::App* addGatherCommand(CLI::App& app, GatherCommand& c);
int runGatherCommand(const GatherCommand& c);

}  // namespace plumehost
