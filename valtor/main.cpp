// VALTOR: maximum one-hour ground-level concentration from a continuous
// point, flare or area source. Reads its answers from standard input, writes
// its reports to the current directory. Exit status 0 after a normal end,
// 1 when the run failed ("ERROR.OUT" left in place), 2 when only the
// printer copy failed.
#include "engine/engine.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    if (auto handled = platform::handleProgramArguments(argc, argv, platform::kValtorProgram)) return *handled;
    return engine::runProgram<engine::Model::Valtor>();
}
