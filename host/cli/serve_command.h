// The "serve" command of plumehost: the web page on this machine. Built
// into the program itself, the one target that links the server.
#pragma once

#include <CLI/CLI.hpp>

#include "host/serve/serve.h"

namespace plumehost {

CLI::App* addServeCommand(CLI::App& app, ServeOptions& options, const CLI::Validator& seconds);

}  // namespace plumehost
