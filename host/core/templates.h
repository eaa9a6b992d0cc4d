// Commented scenario templates for "plumehost new".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plumehost {

// The template of a model ("valtor", "puff", "ktl"), or nothing.
std::optional<std::string> scenarioTemplate(std::string_view model);

}  // namespace plumehost
