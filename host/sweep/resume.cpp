// Taking up an interrupted sweep.
#include "host/sweep/resume.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "host/core/csv.h"
#include "host/core/input_files.h"
#include "host/core/text.h"
#include "host/sweep/sweep.h"
#include "platform/version.h"

namespace plumehost::sweeping {

std::string sweepOptionsLine(const RunOptions& run) {
    std::string line = "sweep version=" + platform::versionText();
    if (run.inProcess) line += " in-process";
    else
        line += fmt::format(" --processes --timeout={} --bin-dir={}", run.timeoutSeconds,
                            bytesDigest(run.binDir.string()));
    return line;
}

std::string optionsChange(const std::string& was, const std::string& now) {
    std::istringstream a(was), b(now);
    std::vector<std::string> x, y;
    for (std::string w; a >> w;) x.push_back(w);
    for (std::string w; b >> w;) y.push_back(w);
    auto value = [](const std::vector<std::string>& words, std::string_view name) -> std::string {
        for (const auto& w : words)
            if (w.rfind(name, 0) == 0) return w.substr(name.size());
        return {};
    };
    if (value(x, "version=") != value(y, "version=")) return "the program's version changed";
    const bool px = std::find(x.begin(), x.end(), "--processes") != x.end();
    const bool py = std::find(y.begin(), y.end(), "--processes") != y.end();
    if (px != py) return py ? "--processes is given now, not before" : "--processes was given before, not now";
    if (value(x, "--timeout=") != value(y, "--timeout="))
        return fmt::format("--timeout changed from {} to {}", value(x, "--timeout="), value(y, "--timeout="));
    if (value(x, "--bin-dir=") != value(y, "--bin-dir=")) return "--bin-dir changed";
    return "the earlier run was made by another kind of sweep";
}

namespace {

// The partial results file of an interrupted run and its digests file,
// read a line of each at a time.
class EarlierRun {
public:
    EarlierRun(const fs::path& partial, const fs::path& digests) : sums_(std::fopen(digests.c_str(), "rb")) {
        try {
            old_.emplace(partial);
        } catch (const std::exception&) {
        }
    }
    ~EarlierRun() {
        if (sums_) std::fclose(sums_);
    }
    EarlierRun(const EarlierRun&) = delete;
    EarlierRun& operator=(const EarlierRun&) = delete;

    // The next complete line of the results into `line`; a line cut off
    // inside quotes ends the complete lines too.
    bool nextLine() {
        try {
            return old_ && old_->next(line) && old_->complete();
        } catch (const std::exception&) {
            return false;
        }
    }
    // The next line of the digests into `sum`.
    bool nextSum() {
        sum.clear();
        for (int c; sums_ && (c = std::getc(sums_)) != EOF;) {
            if (c == '\n') {
                sumBytes += sum.size() + 1;
                return true;
            }
            sum += static_cast<char>(c);
        }
        return false;
    }
    // Bytes of the results up to the end of the last line read.
    std::uint64_t lineBytes() const { return old_->offset(); }

    std::vector<std::string> line;
    std::string sum;
    std::uint64_t sumBytes = 0;  // of the digests up to the end of `sum`

private:
    std::optional<CsvReader> old_;
    std::FILE* sums_;
};

// Why the earlier line of row `i` (earlier.line, `fields` the header's
// fields) is not kept; empty when it is, `r` then its outcome.
std::string unkeptReason(Plan& plan, std::size_t i, const std::vector<std::string>& cells,
                         const std::vector<std::string>& fields, EarlierRun& earlier, RowOutcome& r) {
    const std::vector<std::string>& line = earlier.line;
    r.row = i + 1;
    const RowId id = rowId(plan, i, cells);
    r.id = id.id;
    if (line.size() != fields.size() || line[0] != std::to_string(r.row) || line[1] != r.id)
        return "the inventory's rows changed";
    bool same = true;
    for (std::size_t c = 0, k = 4; c < plan.header.size() && same; ++c)
        if (plan.header[c] != "id") same = line[k++] == (c < cells.size() ? cells[c] : "");
    if (!same) return "the row's cells changed";
    if (!earlier.nextSum()) return "the earlier run's digests end before its lines";
    // The row as it is now: invalid with the same words, or
    // the same model input from the same scenario file.
    std::string digest = "-";
    if (!id.invalid.empty()) {
        r.status = RowStatus::Invalid;
        r.message = id.invalid;
    } else if (auto scenario = checkRow(plan, i, cells, r, nullptr)) {
        digest = inputDigest(modelInput(*scenario));
    }
    std::string message = r.message;
    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
    const std::optional<RowStatus> was = rowStatusNamed(line[2]);
    const bool kept = r.status == RowStatus::Invalid ? was == RowStatus::Invalid && line[3] == message
                                                     : was == RowStatus::Ok || was == RowStatus::Failed;
    const std::string source = r.sourceDigest.empty() ? "-" : r.sourceDigest;
    std::istringstream words(earlier.sum);
    std::string wasRow, wasDigest, wasSource;
    words >> wasRow >> wasDigest >> wasSource;
    std::string why;
    if (wasRow != std::to_string(r.row)) why = "the earlier run's digests do not match its lines";
    else if (wasSource != source && plan.cell(cells, plan.scenarioColumn))
        why = fmt::format("the scenario file {} the row reads changed",
                          shownText(*plan.cell(cells, plan.scenarioColumn), 200));
    else if (!kept) why = "the row's checks say otherwise now";
    else if (wasDigest != digest) why = "the row's model input changed";
    if (!why.empty()) return why;
    r.status = *was;
    r.message = line[3];
    r.reused = r.status == RowStatus::Ok;
    r.model.clear();
    return {};
}

// Keeps the earlier lines of the block's rows while each matches its row,
// from the first on. True when it stopped at a line it read and did not
// keep (`why` then says why).
bool keepMatchingLines(const EarlierRunFiles& f, Plan& plan, const std::vector<std::string>& fields,
                       EarlierRun& earlier, Resume& resume, std::string& why,
                       const std::function<void(RowOutcome&&)>& keep) {
    resume.bytes = earlier.lineBytes();
    resume.digestBytes = earlier.sumBytes;
    std::vector<std::string> cells;
    CsvReader inv(f.inventory);
    inv.next(cells);  // the header
    std::size_t i = 0;
    for (; i < f.first && inv.next(cells); ++i) {
    }
    bool lineRead = false;  // earlier.line is the first line not kept
    for (; i < f.end && inv.next(cells) && (lineRead = earlier.nextLine()); ++i) {
        RowOutcome r;
        why = unkeptReason(plan, i, cells, fields, earlier, r);
        if (!why.empty()) break;
        keep(std::move(r));
        resume.rows = i + 1 - f.first;
        resume.bytes = earlier.lineBytes();
        resume.digestBytes = earlier.sumBytes;
        lineRead = false;
    }
    return lineRead;
}

}  // namespace

Resume takeUpEarlierRun(const EarlierRunFiles& f, Plan& plan, SweepSummary& summary,
                        const std::function<void(RowOutcome&&)>& keep) {
    Resume resume;
    struct stat st;
    if (::lstat(f.partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::lstat(f.digests.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return resume;
    const std::vector<std::string> fields = parseCsv(f.header).header;
    EarlierRun earlier(f.partial, f.digests);
    // Why the first line not kept was not; the lines after it are run
    // again with it.
    std::string why;
    bool lineRead = false;  // earlier.line is the first line not kept
    if (!earlier.nextLine() || earlier.line != fields) return resume;
    if (!earlier.nextSum() || earlier.sum != f.optionsLine) {
        why = earlier.sum.rfind("sweep ", 0) == 0 ? optionsChange(earlier.sum, f.optionsLine)
                                                  : "the earlier run was made by an older plumehost";
    } else {
        lineRead = keepMatchingLines(f, plan, fields, earlier, resume, why, keep);
    }
    // The complete lines not kept, run again.
    if (lineRead || (why.empty() ? false : earlier.nextLine())) {
        summary.rerun = 1;
        while (earlier.nextLine()) ++summary.rerun;
    }
    if (summary.rerun > 0) summary.rerunReason = why.empty() ? "the inventory's rows changed" : why;
    return resume;
}

}  // namespace plumehost::sweeping
