// PUFF: worst-case concentrations downwind of an instantaneous release.
// Reads "IPUF.DAT" in the current directory, writes "PUFF.OUT" and
// "GRAPH.FIL"; "ERROR.OUT" remains when the run did not complete.
#include <cstdlib>

#include "puff/program.h"
#include "records/records.h"
#include "textdisplay/console.h"

int main() {
    auto screen = textdisplay::Console::open();
    records::DeviceUnit console(screen->sink());
    puff::Program run(console);

    // The stop code (ICASE of 100 or more) ends the cases without a summary:
    // the marker stays and the exit status says the run did not complete.
    const bool complete = run.createMarker() && run.openCaseFile() && run.openOutputs() &&
                          run.runCases() && run.closeOutputs() && run.summaryWritten() &&
                          run.removeMarker();

    console.close();
    screen->close();
    return complete ? EXIT_SUCCESS : EXIT_FAILURE;
}
