// KTL: dense-gas release model. Reads "KTLIN.DAT" in the current directory,
// writes "graph.fil" and the report, and deletes "ERROR.OUT" when the run
// is complete.
#include "ktl/run.h"
#include "ktl/terminal_console.h"

int main() {
    ktl::TerminalConsole console;
    return ktl::runKtl(console);
}
