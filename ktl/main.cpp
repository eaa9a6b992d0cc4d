// KTL: dense-gas release model. Reads "KTLIN.DAT" in the current directory,
// writes "graph.fil" and the report, and deletes "ERROR.OUT" when the run
// is complete. Exit status 0 after a complete run, 1 after a failure.
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    const char* valuesFile = nullptr;
    if (auto handled = platform::handleModelArguments(argc, argv, platform::kKtlProgram, valuesFile)) return *handled;
    const int status = engine::runProgram<engine::Model::Ktl>(valuesFile);
#if !defined(__SANITIZE_ADDRESS__)
    // The run has left its files and console bytes: the process ends here,
    // the C streams flushed, without exit handlers and finalisers. (Under
    // the sanitizers it returns, for the leak check at exit.)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
