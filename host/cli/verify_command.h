// The "verify" command of plumehost: the installed copy reruns its
// reference cases.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace plumehost {

struct VerifyCommand {
    std::string cases;  // default: the install's share/plume/cases
    bool report = false;
    std::string out;  // the report's folder; default: plumehost-verify
};

CLI::App* addVerifyCommand(CLI::App& app, VerifyCommand& c);

// Exit status: 0 every output of every case matches, 1 some differ, 2 no
// cases or programs to verify with, or a report that cannot be written.
int runVerifyCommand(const VerifyCommand& c);

}  // namespace plumehost
