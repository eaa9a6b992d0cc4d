// The files of a VALTOR run in its run directory.
#pragma once

#include <string>
#include <vector>

#include "platform/run_directory.h"
#include "records/records.h"

namespace valtor {

inline constexpr const char* kFailureMarker = "ERROR.OUT";

// The output files of the run and the "DISTNUM" input. The records of each
// output are kept as they are written, as the bytes of its file, and reach
// the directory when the run joins its report (the three parts,
// "VALTOR.OUT", "GRAPH.FIL") or ends ("VALTOR.DAT", and every file not yet
// written when the run failed). The records of "VALTOR.OUT" are laid out
// (in `iout`) only for a printer copy.
class RunFiles {
public:
    explicit RunFiles(platform::RunDirectory& dir) : dir_(dir) {}

    // Creates or replaces every output file in the run's order, then reads
    // "DISTNUM"; on failure `failed` names the file that could not be
    // opened and the files after it are left alone.
    bool open(std::string& failed);

    // Writes the three report parts, joins them into "VALTOR.OUT" and
    // writes it and "GRAPH.FIL", so that the report is complete before any
    // printer copy starts. Throws RunStop when a file could not be written.
    void assemble();

    // Copies "VALTOR.OUT" to the printer. False when that failed.
    bool print();

    // Writes "VALTOR.DAT"; false when that failed.
    bool finish();
    // After a failure: every output not written yet gets what the run had
    // written to it, as a file written along the way would hold.
    void flushAfterFailure();

    records::BytesUnit idat, igrf, ihdr, isum, idet;
    records::MemoryUnit iout;
    std::string distnum;

private:
    // Writes a file of the run; it no longer counts as not yet written.
    int writeBytes(const char* name, std::string_view bytes);

    platform::RunDirectory& dir_;
    std::vector<std::string> opened_;
};

// The bytes of a disk file holding these records: each ends with CR LF.
std::string diskBytes(const std::vector<std::string>& records);

}  // namespace valtor
