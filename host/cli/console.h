// What the commands of plumehost share on the terminal: the exit
// statuses, the usage text, names as the terminal is shown them, problems
// and warnings printed, and the check of a time limit given in seconds.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/core/scenario.h"

namespace plumehost {

// Exit status: 0 done, 1 a model run failed, 2 bad input or usage.
constexpr int kCommandFailed = 1, kCommandBadInput = 2;

inline constexpr const char* kUsage =
    "Usage: plumehost new valtor|puff|ktl [-o FILE]\n"
    "       plumehost check [--verbose] FILE...\n"
    "       plumehost run FILE [--out DIR] [--no-plots] [--report] [--processes [--bin-dir DIR] [--timeout S]]\n"
    "       plumehost solve FILE --stack-height|--max-emission --limit PERIOD [--from M] [--to M] [--step M]\n"
    "                       [--out DIR] [--no-plots] [--report]\n"
    "       plumehost sweep INVENTORY.csv [--out DIR] [--jobs N] [--keep-files [--plots]] [--processes [--bin-dir DIR] [--timeout S]]\n"
    "       plumehost sweep INVENTORY.csv --out DIR --slurm [--tasks N] [--cpus-per-task C] [--partition P] [--time T] [--dry-run]\n"
    "       plumehost block DIR K [--jobs N]\n"
    "       plumehost gather DIR\n"
    "       plumehost uncertainty FILE [--samples N] [--seed S] [--jobs N] [--out DIR] [--no-plots]\n"
    "       plumehost uncertainty FILE --out DIR --slurm [--samples N] [--seed S] [--no-plots] [--tasks N] [--cpus-per-task C]\n"
    "                             [--partition P] [--time T] [--dry-run]\n"
    "       plumehost serve [--port N] [--bind ADDR] [--data DIR]\n"
    "       plumehost validate DIR [--out OUT] [--jobs N] [--report] [--no-plots]\n"
    "       plumehost verify [--report [--out DIR]] [--cases DIR]\n"
    "       plumehost --help | --version\n";

// A file name or other text given on the command line, as the terminal is
// shown it: control characters escaped (a name may hold any byte but '/'
// and NUL).
std::string shown(const std::string& text);
// A message that holds such text (an exception's).
std::string shownMessage(const std::string& message);

// Prints each problem on standard error; returns kCommandBadInput.
int printProblems(const std::vector<Problem>& problems);

// Prints each warning as "<where>: <warning>".
void printWarnings(const std::string& where, const std::vector<Warning>& warnings, std::ostream& out);

// A scenario argument that is a folder or plainly an inventory: what it
// is and what is expected; empty when it may be a scenario file.
std::string notAScenario(const std::string& file);

// A time limit: a positive, finite number of seconds.
CLI::Validator positiveSeconds();

}  // namespace plumehost
