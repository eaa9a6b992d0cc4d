// PUFF: worst-case concentrations downwind of an instantaneous release.
// Reads "IPUF.DAT" in the current directory, writes "PUFF.OUT" and
// "GRAPH.FIL"; "ERROR.OUT" remains when the run did not complete.
#include "engine/engine.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    if (auto handled = platform::handleProgramArguments(argc, argv, platform::kPuffProgram)) return *handled;
    return engine::runProgram<engine::Model::Puff>();
}
