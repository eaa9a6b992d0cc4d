// The "block" and "gather" commands.
#include "host/cli/block_command.h"

#include <iostream>

#include "host/sweep/slurm.h"

namespace plumehost {

CLI::App* addBlockCommand(CLI::App& app, BlockCommand& c) {
    auto* cmd = app.add_subcommand("block", "Run one block of a sweep split with --slurm (what each array task runs)");
    cmd->add_option("dir", c.dir, "the folder given to --out with --slurm")->required();
    cmd->add_option("block", c.block, "the block, from 1")->required();
    cmd->add_option("--jobs", c.jobs, "parallel runs (default: one per core)");
    return cmd;
}

int runBlockCommand(const BlockCommand& c) { return runBlock(c.dir, c.block, c.jobs, std::cout, std::cerr); }

CLI::App* addGatherCommand(CLI::App& app, GatherCommand& c) {
    auto* cmd = app.add_subcommand("gather", "Join the blocks of a sweep split with --slurm into results.csv");
    cmd->add_option("dir", c.dir, "the folder given to --out with --slurm")->required();
    return cmd;
}

int runGatherCommand(const GatherCommand& c) { return gatherBlocks(c.dir, std::cout, std::cerr); }

}  // namespace plumehost
