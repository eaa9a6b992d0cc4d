// The terminal helpers the commands of plumehost share.
#include "host/cli/console.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "host/core/text.h"

namespace plumehost {
namespace fs = std::filesystem;

std::string shown(const std::string& text) { return shownText(text, 300); }

std::string shownMessage(const std::string& message) { return shownText(message, 2000, false); }

int printProblems(const std::vector<Problem>& problems) {
    for (const auto& p : problems) std::cerr << describe(p) << "\n";
    return kCommandBadInput;
}

void printWarnings(const std::string& where, const std::vector<Warning>& warnings, std::ostream& out) {
    for (const auto& w : warnings) out << shown(where) << ": " << describe(w) << "\n";
}

std::string notAScenario(const std::string& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec))
        return shown(file) + " is a folder; check and run take scenario files (.toml), e.g. " + shown(file) + "/*.toml";
    if (fs::path(file).extension() == ".csv")
        return shown(file) +
               " is a CSV inventory; check and run take a scenario file (.toml), sweep takes an inventory";
    return {};
}

CLI::Validator positiveSeconds() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || !(v > 0))
                return "must be a positive number of seconds, not '" + text + "'";
            return {};
        },
        "SECONDS");
}

}  // namespace plumehost
