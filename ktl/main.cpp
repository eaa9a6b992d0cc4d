// KTL: dense-gas release model. Reads "KTLIN.DAT" in the current directory,
// writes "graph.fil" and the report, and deletes "ERROR.OUT" when the run
// is complete. Exit status 0 after a complete run, 1 after a failure.
#include "engine/engine.h"

int main() { return engine::runProgram(engine::Model::Ktl); }
