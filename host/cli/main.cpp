// plumehost: scenario files in, model runs, results out.
//
//   plumehost new valtor|puff|ktl [-o FILE]
//   plumehost check [--verbose] FILE...
//   plumehost run FILE [--out DIR] [--no-plots] [--processes [--bin-dir DIR] [--timeout S]]
//   plumehost solve FILE --stack-height|--max-emission --limit PERIOD [--from M] [--to M] [--step M] [--out DIR]
//   plumehost sweep INVENTORY.csv [--out DIR] [--jobs N] [--keep-files [--plots]] [--report]
//                   [--processes [--bin-dir DIR] [--timeout S]]
//   plumehost sweep INVENTORY.csv --out DIR --slurm [--tasks N] [--cpus-per-task C] [--partition P] [--time T]
//                   [--dry-run]
//   plumehost block DIR K [--jobs N]       (what each Slurm array task runs)
//   plumehost gather DIR
//   plumehost uncertainty FILE [--samples N] [--seed S] [--jobs N] [--out DIR] [--no-plots]
//   plumehost uncertainty FILE --out DIR --slurm [--samples N] [--seed S] [--no-plots] [--tasks N] ...
//   plumehost serve [--port N] [--bind ADDR] [--data DIR]
//
// The models run in process; --processes starts the model programs instead.
// This file reads the arguments and hands them to the command; each
// command lives in its own <name>_command.cpp.
//
// Exit status: 0 done, 1 a model run failed, 2 bad input or usage.
#include <signal.h>

#include <iostream>

#include <CLI/CLI.hpp>

#include "host/cli/block_command.h"
#include "host/cli/check_command.h"
#include "host/cli/console.h"
#include "host/cli/new_command.h"
#include "host/cli/run_command.h"
#include "host/cli/serve_command.h"
#include "host/cli/solve_command.h"
#include "host/cli/sweep_command.h"
#include "host/cli/uncertainty_command.h"
#include "host/cli/validate_command.h"
#include "host/cli/verify_command.h"
#include "host/core/launcher.h"
#include "host/output/plot.h"
#include "platform/program_args.h"

using namespace plumehost;

namespace {

// Every command's options, filled by the parse.
struct Commands {
    NewCommand create;
    CheckCommand check;
    RunCommand run;
    SweepCommand sweep;
    BlockCommand block;
    GatherCommand gather;
    SolveCommand solve;
    UncertaintyCommand uncertainty;
    ValidateCommand validate;
    VerifyCommand verify;
    ServeOptions serve;
};

// The status of a command that may have drawn plots, their fonts freed.
int plotsReleased(int status) {
    releasePlotResources();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe ends the writes, not the host (the models get
    // the default action back when they start).
    ::signal(SIGPIPE, SIG_IGN);
    // An interrupted host stops the model programs it started, and their children.
    forwardTerminationSignals();
    // A file-size limit makes a write fail (reported) instead of ending
    // the host.
    ::signal(SIGXFSZ, SIG_IGN);
    const CLI::Validator seconds = positiveSeconds();
    CLI::App app{"plumehost: run the VALTOR, PUFF and KTL models from scenario files", "plumehost"};
    app.require_subcommand(1);
    app.set_version_flag("--version", [] { return platform::versionLine("plumehost"); });

    Commands c;
    auto* cNew = addNewCommand(app, c.create);
    auto* cCheck = addCheckCommand(app, c.check);
    auto* cRun = addRunCommand(app, c.run, seconds);
    auto* cSweep = addSweepCommand(app, c.sweep, seconds);
    auto* cBlock = addBlockCommand(app, c.block);
    auto* cGather = addGatherCommand(app, c.gather);
    auto* cSolve = addSolveCommand(app, c.solve);
    auto* cUncertainty = addUncertaintyCommand(app, c.uncertainty);
    auto* cValidate = addValidateCommand(app, c.validate);
    auto* cVerify = addVerifyCommand(app, c.verify);
    auto* cServe = addServeCommand(app, c.serve, seconds);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        if (rc == 0) return 0;
        std::cerr << kUsage;
        return kCommandBadInput;
    }
    if (*cNew) return runNewCommand(c.create);
    if (*cCheck) return runCheckCommand(c.check);
    if (*cRun) return plotsReleased(runRunCommand(c.run));
    if (*cSweep) {
        if (c.sweep.onSlurm) return runSweepCommand(c.sweep, *cSweep);
        return plotsReleased(runSweepCommand(c.sweep, *cSweep));
    }
    if (*cBlock) return runBlockCommand(c.block);
    if (*cGather) return plotsReleased(runGatherCommand(c.gather));  // a study's gather draws its plots
    if (*cSolve) return plotsReleased(runSolveCommand(c.solve, *cSolve));
    if (*cUncertainty) {
        if (c.uncertainty.onSlurm) return runUncertaintySlurmCommand(c.uncertainty, *cUncertainty);
        return plotsReleased(runUncertaintyCommand(c.uncertainty));
    }
    if (*cValidate) return plotsReleased(runValidateCommand(c.validate));
    if (*cVerify) return plotsReleased(runVerifyCommand(c.verify));
    if (*cServe) return plotsReleased(serve(c.serve));
    return kCommandBadInput;
}
