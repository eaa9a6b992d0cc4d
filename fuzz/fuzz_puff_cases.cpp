// The "IPUF.DAT" reader with the whole PUFF case loop and summary, into
// memory.
//
// Input: the bytes of the case file. Invariants:
//   - the run returns: a summary, the stop code, or an input error whose
//     message names the case file; nothing else escapes;
//   - a summary run writes one title line per case and the 30 plot records
//     after them, and no non-finite number;
//   - after an input error nothing follows the title blocks already written.
#include <sstream>

#include "check.h"
#include "puff/run.h"

namespace {

bool hasNonFinite(const std::vector<std::string>& lines, std::size_t from) {
    for (std::size_t k = from; k < lines.size(); ++k)
        if (lines[k].find("NaN") != std::string::npos || lines[k].find("Inf") != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream file{std::string(fuzz::bytes(data, size))};
    puff::CaseReader reader(file);
    puff::PuffState state;
    records::MemoryUnit report, graph, console;
    puff::Units units{report, graph, console};

    try {
        const puff::RunEnd end = puff::runCases(reader, state, units);
        if (end == puff::RunEnd::Summary) {
            // Title lines first, then the 30 plot records.
            FUZZ_CHECK(graph.lines.size() >= 31, "plot file of " + std::to_string(graph.lines.size()) + " lines");
            const std::size_t titles = graph.lines.size() - 30;
            for (std::size_t k = 0; k < titles; ++k)
                FUZZ_CHECK(graph.lines[k] == state.TITLE, "plot file title line " + std::to_string(k));
            if (state.TITLE.find("NaN") == std::string::npos && state.TITLE.find("Inf") == std::string::npos) {
                FUZZ_CHECK(!hasNonFinite(graph.lines, titles), "non-finite plot number");
                FUZZ_CHECK(!hasNonFinite(report.lines, 0), "non-finite number in the report");
            }
        } else {
            FUZZ_CHECK(end == puff::RunEnd::Stop, "unknown end of the run");
        }
    } catch (const puff::InputError& e) {
        const std::string what = e.what();
        FUZZ_CHECK(what.find(puff::kCaseFile) != std::string::npos, "input error without the file name: " + what);
        for (const auto& l : graph.lines) FUZZ_CHECK(l == state.TITLE, "plot record after an input error");
    }
    return 0;
}
