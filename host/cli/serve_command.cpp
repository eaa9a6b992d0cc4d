// The "serve" command's options; serve() runs it.
#include "host/cli/serve_command.h"

namespace plumehost {

CLI::App* addServeCommand(CLI::App& app, ServeOptions& options, const CLI::Validator& seconds) {
    auto* cmd = app.add_subcommand("serve", "Serve a web page on this machine to fill in, run and keep scenarios");
    cmd->add_option("--port", options.port, "port to listen on; 0 picks a free one (default: 8470)")
        ->check(CLI::Range(0, 65535));
    cmd->add_option("--bind", options.bind, "address to listen on (default: 127.0.0.1)");
    cmd->add_option("--data", options.data, "folder the runs are kept in (default: plumehost in the cache folder)");
    cmd->add_option("--max-body", options.maxBodyBytes, "largest request body in bytes (default: 4 MiB)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--max-rows", options.maxRows, "most rows of a sweep inventory (default: 1000)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--max-runs", options.maxRuns, "most runs and sweeps at the same time (default: 4)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--max-run-seconds", options.maxRunSeconds, "longest wait for one run, in seconds (default: 120)")
        ->check(seconds);
    return cmd;
}

}  // namespace plumehost
