// The "sweep" command of plumehost: one scenario per row of an inventory,
// on this machine's threads or split over a Slurm array job.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/sweep/slurm.h"

namespace plumehost {

struct SweepCommand {
    std::string inventory;
    std::string out;         // default: <inventory stem>-sweep
    unsigned jobs = 0;       // 0: one per core
    std::string binDir;      // the model programs' folder (implies processes)
    bool processes = false;  // start the model programs instead of the models in process
    bool keepFiles = false;  // each row's run folder <out>/<id>
    bool plots = false;      // with keepFiles
    bool report = false;     // a summary report.pdf and report.html
    double timeout = 300;    // s, with processes
    SlurmOptions slurm;
    bool onSlurm = false;  // --slurm
};

CLI::App* addSweepCommand(CLI::App& app, SweepCommand& c, const CLI::Validator& seconds);

// Runs the sweep, or with --slurm submits its blocks; `cmd` is the parsed
// subcommand, which says which options were given. Exit status: 0 every
// row ran, 1 a row or a result file failed, 2 a bad inventory or option.
int runSweepCommand(const SweepCommand& c, const CLI::App& cmd);

}  // namespace plumehost
