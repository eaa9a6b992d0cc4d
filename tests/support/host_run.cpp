#include "host_run.h"

namespace testsupport {

HostRun runHost(const std::vector<std::string>& args, const fs::path& dir, const HostOptions& options) {
    RunSpec spec;
    spec.program = args.at(0);
    spec.argv0 = args.at(0);
    spec.args.assign(args.begin() + 1, args.end());
    spec.dir = dir;
    spec.stdoutFile = dir / ".stdout";
    spec.stderrFile = dir / ".stderr";
    spec.setEnv = options.setEnv;
    spec.fileLimit = options.fileLimit;
    spec.timeLimit = options.timeLimit;
    // Nothing of an earlier run is read back when this one does not start.
    std::error_code ec;
    fs::remove(spec.stdoutFile, ec);
    fs::remove(spec.stderrFile, ec);
    const RunResult r = runProgram(spec);
    HostRun run;
    run.status = r.exited() ? r.exitStatus : -1;
    run.out = readBytes(spec.stdoutFile);
    run.err = readBytes(spec.stderrFile);
    return run;
}

}  // namespace testsupport
