// KTL: dense-gas release model. Reads "KTLIN.DAT" in the current directory,
// writes "graph.fil" and the report, and deletes "ERROR.OUT" when the run
// is complete. Exit status 0 after a complete run, 1 after a failure.
#include "engine/engine.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    if (auto handled = platform::handleProgramArguments(argc, argv, platform::kKtlProgram)) return *handled;
    return engine::runProgram<engine::Model::Ktl>();
}
