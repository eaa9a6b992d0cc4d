// The "new" command.
#include "host/cli/new_command.h"

#include <filesystem>
#include <iostream>

#include "host/cli/console.h"
#include "host/core/files.h"
#include "host/core/templates.h"

namespace plumehost {
namespace fs = std::filesystem;

CLI::App* addNewCommand(CLI::App& app, NewCommand& c) {
    auto* cmd = app.add_subcommand("new", "Write a commented scenario template");
    cmd->add_option("model", c.model, "valtor, puff or ktl")->required();
    cmd->add_option("-o,--output", c.file, "file to write (default: standard output)");
    return cmd;
}

int runNewCommand(const NewCommand& c) {
    auto text = scenarioTemplate(c.model);
    if (!text) {
        std::cerr << "plumehost new: the model must be valtor, puff or ktl, not '" << shown(c.model) << "'\n";
        return kCommandBadInput;
    }
    if (c.file.empty() || c.file == "-") {
        // A template cut short by a full disk or a closed pipe is no
        // template: said, and the status says so.
        if (!(std::cout << *text << std::flush)) {
            std::cerr << "plumehost new: cannot write the template to standard output\n";
            return kCommandFailed;
        }
        return 0;
    }
    std::error_code ec;
    if (fs::exists(c.file, ec)) {
        std::cerr << "plumehost new: " << shown(c.file) << " already exists; it is left as it is\n";
        return kCommandBadInput;
    }
    try {
        writeFile(c.file, *text);
    } catch (const std::exception& e) {
        std::cerr << "plumehost new: " << shownMessage(e.what()) << "\n";
        return kCommandBadInput;
    }
    std::cout << "Wrote " << shown(c.file) << " (" << c.model << " scenario)\n";
    return 0;
}

}  // namespace plumehost
