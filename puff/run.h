// The case loop of PUFF, callable in-process: the case file comes from any
// stream and the records go to the units given.
#pragma once

#include "puff/case_reader.h"
#include "puff/report.h"
#include "puff/state.h"
#include "puff/tables.h"

namespace puff {

enum class RunEnd {
    Summary,  // a case with flag 4 ran the summary: the run is complete
    Stop,     // ICASE of 100 or more stopped the run before a summary
};

// Reads the title and the cases; every case writes its title block, the
// case with flag 4 set runs the summary. Throws InputError for a fault of
// the case file (nothing more is written then), and for case values that
// drive a result of the summary out of single precision (the pages written
// before stay, no plot number is written).
RunEnd runCases(CaseReader& in, PuffState& st, Units& u, SummaryValues* keep = nullptr);

}  // namespace puff
