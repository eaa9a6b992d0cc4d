// The steps of a PUFF run in its run directory: the case file, the two
// output files, the case loop and the successful end. A step that fails
// throws Stop with its message; run() catches it, writes the message and
// the stop line to the console and ends the run as failed, as VALTOR and
// KTL end theirs.
#pragma once

#include <string>

#include "platform/run_directory.h"
#include "puff/report.h"
#include "puff/state.h"
#include "puff/tables.h"
#include "records/records.h"

namespace puff {

inline constexpr const char* kReportFile = "PUFF.OUT";
inline constexpr const char* kGraphFile = "GRAPH.FIL";
inline constexpr const char* kMarkerFile = "ERROR.OUT";

// A step of the run failed; the message says which and why.
struct Stop {
    std::string message;
};

class Program {
public:
    // With `valuesOnly`, the run is made for the summary's values alone:
    // no output file is made or written, no report page or plot record is
    // formed and the console is left alone (a failure's words stay in
    // message()).
    Program(platform::RunDirectory& dir, records::Unit& console, bool valuesOnly = false)
        : dir_(dir), console_(console), valuesOnly_(valuesOnly) {}

    // The whole run: case file, outputs, case loop, output files written.
    // False after a failure (its message on the console and in message()).
    bool run();

    // The steps of run(); each throws Stop.
    void openCaseFile();
    // Creates or replaces "PUFF.OUT" and "GRAPH.FIL".
    void openOutputs();
    // The case loop: an input error ends it (the pages written so far go
    // to the files).
    void runCases();
    // Writes the output files.
    void closeOutputs();

    // True when the case loop ended with the summary, false after the stop
    // code (a normal end that leaves the marker: the run is not complete).
    bool summaryWritten() const { return summaryWritten_; }

    // The failure of a marker that could not be created or removed (errno
    // `error`), written as any other failure.
    void markerNotCreated(int error);
    void markerNotRemoved(int error);
    // The failure of a display image that cannot be kept (`problem` names
    // what stands at its name), written as any other failure.
    void displayNotKept(const std::string& problem);

    // The summary's tables, once summaryWritten().
    const SummaryValues& summaryValues() const { return summary_; }
    // The values read from the case file (ISEL and DMIN of the summary).
    const PuffState& state() const { return state_; }

    // The message of the failure, when there was one.
    const std::string& message() const { return message_; }

private:
    void failure(const std::string& message);
    void writeOutputs();

    platform::RunDirectory& dir_;
    records::Unit& console_;
    bool valuesOnly_;
    std::string caseText_;
    records::BytesUnit report_;
    records::BytesUnit graph_;
    bool outputsOpen_ = false;
    PuffState state_;
    bool summaryWritten_ = false;
    SummaryValues summary_;
    std::string message_;
};

}  // namespace puff
