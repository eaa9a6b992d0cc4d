// KTL: dense-gas release model. Reads "KTLIN.DAT" in the current directory,
// writes "graph.fil" and the report, and deletes "ERROR.OUT" when the run
// is complete. Exit status 0 after a complete run, 1 after a failure.
#include "ktl/display_console.h"
#include "ktl/run.h"
#include "textdisplay/console.h"

int main() {
    auto display = textdisplay::Console::open();
    ktl::DisplayConsole console(*display);
    const int status = ktl::runKtl(console);
    display->close();
    return status;
}
