// The steps of a PUFF run in the current directory: the failure marker,
// the case file, the two output files, the case loop and the successful
// end. Each step returns false after writing its message to the console.
#pragma once

#include <fstream>

#include "puff/report.h"
#include "puff/state.h"
#include "records/records.h"

namespace puff {

inline constexpr const char* REPORT_FILE = "PUFF.OUT";
inline constexpr const char* GRAPH_FILE = "GRAPH.FIL";
inline constexpr const char* MARKER_FILE = "ERROR.OUT";

class Program {
public:
    explicit Program(records::Unit& console) : console_(console) {}

    // Creates "ERROR.OUT" when missing and leaves an existing one as it is.
    // It comes first, so that every later failure leaves the marker.
    bool createMarker();
    bool openCaseFile();
    // Creates or replaces "PUFF.OUT" and "GRAPH.FIL".
    bool openOutputs();
    // The case loop; false for an input error.
    bool runCases();
    // True when the case loop ended with the summary, false after the stop
    // code (a normal end that leaves the marker: the run is not complete).
    bool summaryWritten() const { return summaryWritten_; }
    // Closes the output files; false when any write to them failed.
    bool closeOutputs();
    // Removes the marker: the run is complete.
    bool removeMarker();

private:
    void failure(const std::string& message);

    records::Unit& console_;
    std::ifstream caseFile_;
    records::DiskUnit report_;
    records::DiskUnit graph_;
    PuffState state_;
    bool summaryWritten_ = false;
};

}  // namespace puff
