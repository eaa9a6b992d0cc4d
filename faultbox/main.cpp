// FAULTBOX, started by the host right after a model run has failed.
#include <cstdio>

#include "faultbox/faultbox.h"

int main() {
    auto console = textdisplay::Console::open(textdisplay::Console::Needs::DisplayAndKeyboard);
    faultbox::Run state;
    const int status = faultbox::run(*console, state);
    console->close();
    if (!state.saved) std::fprintf(stderr, "FAULTBOX: the captured lines could not be appended to %s\n", faultbox::kErrorFile);
    return status;
}
