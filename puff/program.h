// The steps of a PUFF run in its run directory: the case file, the two
// output files, the case loop and the successful end. Each step returns
// false after writing its message to the console.
#pragma once

#include <string>

#include "platform/run_directory.h"
#include "puff/report.h"
#include "puff/state.h"
#include "records/records.h"

namespace puff {

inline constexpr const char* REPORT_FILE = "PUFF.OUT";
inline constexpr const char* GRAPH_FILE = "GRAPH.FIL";
inline constexpr const char* MARKER_FILE = "ERROR.OUT";

class Program {
public:
    Program(platform::RunDirectory& dir, records::Unit& console) : dir_(dir), console_(console) {}

    // The message of a marker that could not be created (errno `error`).
    void markerNotCreated(int error);
    bool openCaseFile();
    // Creates or replaces "PUFF.OUT" and "GRAPH.FIL".
    bool openOutputs();
    // The case loop; false for an input error.
    bool runCases();
    // True when the case loop ended with the summary, false after the stop
    // code (a normal end that leaves the marker: the run is not complete).
    bool summaryWritten() const { return summaryWritten_; }
    // Writes the output files; false when any write to them failed.
    bool closeOutputs();
    // The message of a marker that could not be removed (errno `error`).
    void markerNotRemoved(int error);

    // The message of the failure, when there was one.
    const std::string& message() const { return message_; }

private:
    void failure(const std::string& message);

    platform::RunDirectory& dir_;
    records::Unit& console_;
    std::string caseText_;
    records::MemoryUnit report_;
    records::MemoryUnit graph_;
    bool outputsOpen_ = false;
    PuffState state_;
    bool summaryWritten_ = false;
    std::string message_;
};

}  // namespace puff
