// The files a sweep writes.
#include "host/sweep/sweep_output.h"

#include <fmt/format.h>

#include "host/core/text.h"
#include "host/sweep/spreadsheet_copy.h"

namespace plumehost::sweeping {

namespace {

// The failure log's line of a row: as the row is shown on the terminal,
// its text escaped but not cut.
std::string failureEntry(const RowOutcome& r) {
    std::string message = r.message;
    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
    return fmt::format("row {} ({}) {}: {}\n", r.row, shownText(r.id, SIZE_MAX), statusWord(r.status),
                       shownText(message, SIZE_MAX, false));
}

}  // namespace

// Beside the partial results file, the digests file says how the sweep
// was run (its first line) and, for each row, the digests of its model
// input and of the scenario file it reads: whether a line still holds the
// results of the row as it is.
SweepOutput::SweepOutput(const fs::path& outDir, std::size_t rows)
    : outDir_(outDir),
      results_(outDir / "results.csv", outDir / ".results.csv.partial"),
      failures_(outDir / "failures.log", outDir / ".failures.log.partial"),
      digests_(outDir / ".results.csv.digests", outDir / ".results.csv.digests") {
    summary_.rows = rows;
    summary_.results = outDir / "results.csv";
}

void SweepOutput::openResults(const Resume& resume, const std::string& header, const std::string& optionsLine) {
    if (resume.bytes > 0) {
        results_.open(resume.bytes, true);
        digests_.open(resume.digestBytes, true);
    } else {
        results_.open();
        results_.write(header);
        digests_.open();
        digests_.write(optionsLine + "\n");
    }
}

void SweepOutput::take(RowOutcome&& r, bool write) {
    if (write) {
        results_.write(r.line);
        digests_.write(fmt::format("{} {} {}\n", r.row, r.digest.empty() ? "-" : r.digest,
                                   r.sourceDigest.empty() ? "-" : r.sourceDigest));
    }
    ++done_;
    if (r.status == RowStatus::Ok) ++summary_.ok;
    else if (r.status == RowStatus::Invalid) ++summary_.invalid;
    else ++summary_.failed;
    if (r.reused) ++summary_.reused;
    summary_.modelSeconds += r.modelSeconds;
    summary_.hostSeconds += r.hostSeconds;
    if (r.status != RowStatus::Ok) {
        anyFailure_ = true;
        failures_.write(failureEntry(r));
        if (summary_.failures.size() < SweepSummary::kKeptFailures) {
            r.line.clear();
            summary_.failures.push_back(std::move(r));
        }
    }
}

SweepSummary SweepOutput::finish() {
    results_.commit();
    summary_.writeError = results_.error();
    digests_.abandon();
    if (summary_.writeError.empty()) {
        std::error_code ec;
        fs::remove(digests_.temp(), ec);
    }
    if (anyFailure_) {
        failures_.commit();
        summary_.failureLog = outDir_ / "failures.log";
        if (!failures_.error().empty() && summary_.writeError.empty()) summary_.writeError = failures_.error();
    } else {
        failures_.abandon();
        std::error_code ec;
        fs::remove(failures_.temp(), ec);
        if (summary_.writeError.empty()) fs::remove(outDir_ / "failures.log", ec);
    }
    // The copy for spreadsheets, of results.csv as it now is.
    if (summary_.writeError.empty())
        summary_.writeError = writeSpreadsheetCopy(summary_.results, outDir_ / kSpreadsheetResults);
    return std::move(summary_);
}

}  // namespace plumehost::sweeping
