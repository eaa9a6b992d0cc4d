// The files a sweep writes into its out directory (results.csv, the
// failure log, the digests of the rows for a later resume) and the
// summary of the rows handed to them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "host/sweep/partial_file.h"
#include "host/sweep/resume.h"
#include "host/sweep/sweep.h"

namespace plumehost::sweeping {

class SweepOutput {
public:
    // For `rows` rows, into `outDir`; nothing is opened yet.
    SweepOutput(const fs::path& outDir, std::size_t rows);

    // Opens the failure log (before any row is taken).
    void openFailures() { failures_.open(); }
    // Opens results.csv and the digests file: cut to what `resume` keeps,
    // or anew with the header and the options line.
    void openResults(const Resume& resume, const std::string& header, const std::string& optionsLine);
    // Counts a row's outcome; with `write` (a row run now, not one kept
    // from an earlier run) its line and digests are written.
    void take(RowOutcome&& r, bool write);
    // Commits the files and gives the summary.
    SweepSummary finish();

    SweepSummary& summary() { return summary_; }
    std::size_t done() const { return done_; }
    const fs::path& resultsPartial() const { return results_.temp(); }
    const fs::path& digestsFile() const { return digests_.temp(); }

private:
    fs::path outDir_;
    SweepSummary summary_;
    PartialFile results_, failures_, digests_;
    bool anyFailure_ = false;
    std::size_t done_ = 0;
};

}  // namespace plumehost::sweeping
