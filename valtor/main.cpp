// VALTOR: maximum one-hour ground-level concentration from a continuous
// point, flare or area source. Reads its answers from standard input, writes
// its reports to the current directory. Exit status 0 after a normal end,
// 1 when the run failed ("ERROR.OUT" left in place), 2 when only the
// printer copy failed.
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    const char* valuesFile = nullptr;
    if (auto handled = platform::handleModelArguments(argc, argv, platform::kValtorProgram, valuesFile))
        return *handled;
    const int status = engine::runProgram<engine::Model::Valtor>(valuesFile);
#if !defined(__SANITIZE_ADDRESS__)
    // The run has left its files and console bytes: the process ends here,
    // the C streams flushed, without exit handlers and finalisers. (Under
    // the sanitizers it returns, for the leak check at exit.)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}
