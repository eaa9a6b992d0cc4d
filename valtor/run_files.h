// The files of a VALTOR run in the current directory, for main().
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "records/records.h"

namespace valtor {

inline constexpr const char* kFailureMarker = "ERROR.OUT";

// Creates "ERROR.OUT" empty when it is missing and leaves an existing one
// unchanged. False when it can neither be found nor created.
bool createFailureMarker();

// Deletes "ERROR.OUT" at the normal end of a run.
bool removeFailureMarker();

// The records of a file as written (line ends CR LF or LF removed).
// False when the file cannot be read.
bool readRecords(const std::string& path, std::vector<std::string>& records);

// The output files of the run, created or replaced in the run's order, and
// the "DISTNUM" input.
class RunFiles {
public:
    // Opens everything; on failure `failed` names the file that could not be
    // opened and the remaining files stay unopened.
    bool open(std::string& failed);

    // Joins the three report parts into "VALTOR.OUT" and closes it, so that
    // the report is complete before any printer copy starts. Throws RunStop
    // when a file of the run could not be written completely.
    void assemble();

    // Copies "VALTOR.OUT" to the printer device. False when it failed.
    bool print();

    records::DiskUnit iout, idat, igrf, ihdr, isum, idet;
    std::ifstream distnum;
};

}  // namespace valtor
