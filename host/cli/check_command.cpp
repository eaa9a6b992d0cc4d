// The "check" command.
#include "host/cli/check_command.h"

#include <iostream>

#include <fmt/format.h>

#include "host/cli/console.h"
#include "host/core/scenario.h"
#include "host/core/text.h"

namespace plumehost {

CLI::App* addCheckCommand(CLI::App& app, CheckCommand& c) {
    auto* cmd = app.add_subcommand("check", "Check scenario files without running anything");
    cmd->add_option("files", c.files, "scenario files")->required();
    cmd->add_flag("-v,--verbose", c.verbose, "also show every value given with a unit as the model takes it");
    return cmd;
}

int runCheckCommand(const CheckCommand& c) {
    int status = 0;
    for (const auto& f : c.files) {
        if (const std::string why = notAScenario(f); !why.empty()) {
            std::cerr << "plumehost check: " << why << "\n";
            status = kCommandBadInput;
            continue;
        }
        Parsed p = loadScenario(f);
        if (!p.scenario) {
            status = printProblems(p.problems);
            continue;
        }
        std::cout << shown(f) << ": ok (" << modelName(*p.scenario) << ")\n";
        if (c.verbose)
            for (const auto& v : p.conversions)
                std::cout << shown(f) << ": " << v.field << " = \"" << shownText(v.written) << "\" is "
                          << fmt::format("{}", v.value) << " " << v.unit << "\n";
        printWarnings(f, p.warnings, std::cout);
    }
    return status;
}

}  // namespace plumehost
