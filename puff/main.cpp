// PUFF: worst-case concentrations downwind of an instantaneous release.
// Reads "IPUF.DAT" in the current directory, writes "PUFF.OUT" and
// "GRAPH.FIL"; "ERROR.OUT" remains when the run did not complete.
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    const char* valuesFile = nullptr;
    if (auto handled = platform::handleModelArguments(argc, argv, platform::kPuffProgram, valuesFile)) return *handled;
    const int status = engine::runProgram<engine::Model::Puff>(valuesFile);
#if !defined(__SANITIZE_ADDRESS__)
    // The run has left its files and console bytes: the process ends here,
    // the C streams flushed, without exit handlers and finalisers. (Under
    // the sanitizers it returns, for the leak check at exit.)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
