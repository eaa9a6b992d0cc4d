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

    bool normalEnd = run.createMarker() && run.openCaseFile() && run.openOutputs() &&
                     run.runCases() && run.closeOutputs();
    // The stop code ends normally but keeps the marker: no summary was made.
    if (normalEnd && run.summaryWritten()) normalEnd = run.removeMarker();

    console.close();
    screen->close();
    return normalEnd ? EXIT_SUCCESS : EXIT_FAILURE;
}
