// FAULTBOX, started by the host right after a model run has failed.
#include <cstdio>

#include "faultbox/faultbox.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
    if (auto handled = platform::handleProgramArguments(argc, argv, platform::kFaultboxProgram)) return *handled;

    auto console = textdisplay::Console::open(textdisplay::Console::Needs::DisplayAndKeyboard);
    // Without a display image there are no model messages to show or keep.
    if (!console->imageProblem().empty()) {
        console->close();
        std::fprintf(stderr, "FAULTBOX: %s; nothing was added to %s\n", console->imageProblem().c_str(),
                     faultbox::kErrorFile);
        return 1;
    }
    faultbox::Run state;
    const int status = faultbox::run(*console, state);
    console->close();
    if (!state.saved)
        std::fprintf(stderr, "FAULTBOX: the captured lines could not be appended to %s\n", faultbox::kErrorFile);
    return status;
}
