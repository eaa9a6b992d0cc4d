// The "solve" command of plumehost: the stack height or emission rate
// that meets a limit.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

// What `plumehost solve` is asked.
struct SolveRequest {
    std::string file;
    std::string period;              // a key of [limits]
    bool stackHeight = false;        // --stack-height
    bool maxEmission = false;        // --max-emission
    std::optional<double> from, to;  // m
    double step = 1.0;               // m
    std::string out;                 // run directory for solve.csv and the plot
    bool plots = true;
    bool report = false;  // report.pdf and report.html beside solve.csv
};

// The options as parsed: --from and --to count only when given.
struct SolveCommand {
    SolveRequest request;
    double from = 0, to = 0;  // m
    bool noPlots = false;
};

CLI::App* addSolveCommand(CLI::App& app, SolveCommand& c);

// The request of the parsed subcommand `cmd`, run.
int runSolveCommand(const SolveCommand& c, const CLI::App& cmd);

// Runs the command; prints the answer on the last line of standard
// output. Returns 0 with an answer, 1 when nothing in range complies, 2
// for bad input.
int runSolve(const SolveRequest& r);

}  // namespace plumehost
