// VALTOR: maximum one-hour ground-level concentration from a continuous
// point, flare or area source. Reads its answers from standard input, writes
// its reports to the current directory. Exit status 0 after a normal end,
// 1 when the run failed ("ERROR.OUT" left in place), 2 when only the
// printer copy failed.
#include <csignal>
#include <iostream>

#include "records/records.h"
#include "textdisplay/console.h"
#include "valtor/run.h"
#include "valtor/run_files.h"

int main() {
    // The failure marker comes before any other file operation (the console
    // keeps its display image in the run directory too), so that a run
    // ending anywhere after this point leaves it for the host.
    const bool marked = valtor::createFailureMarker();
    // Beyond a file-size limit a write then fails, and the run reports it,
    // instead of the process being killed without a word.
    std::signal(SIGXFSZ, SIG_IGN);

    auto display = textdisplay::Console::open();
    records::DeviceUnit console(display->sink());
    if (!marked) {
        valtor::reportStop(console, {"CANNOT CREATE ERROR.OUT"});
        return 1;
    }

    valtor::RunFiles files;
    std::string failed;
    if (!files.open(failed)) {
        valtor::reportStop(console, {"CANNOT OPEN " + failed});
        return 1;
    }

    records::Reader answers(std::cin);
    records::Reader distnum(files.distnum);
    valtor::Units units{answers, console, files.idat, files.igrf, files.ihdr, files.isum, files.idet};
    valtor::RunState state;
    valtor::RunContext context;
    valtor::RunHooks hooks{[&files] { files.assemble(); }, [&files] { return files.print(); }};

    valtor::RunOutcome outcome = valtor::runValtor(state, units, context, distnum, hooks);
    if (outcome == valtor::RunOutcome::Failed) return 1;

    files.idat.close();
    if (files.idat.failed()) {
        valtor::reportStop(console, {"CANNOT WRITE VALTOR.DAT"});
        return 1;
    }
    if (!valtor::removeFailureMarker()) return 1;
    return outcome == valtor::RunOutcome::Completed ? 0 : 2;
}
