// PUFF: worst-case concentrations downwind of an instantaneous release.
// Reads "IPUF.DAT" in the current directory, writes "PUFF.OUT" and
// "GRAPH.FIL"; "ERROR.OUT" remains when the run did not complete.
#include "engine/engine.h"

int main() { return engine::runProgram(engine::Model::Puff); }
