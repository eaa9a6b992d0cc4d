// The "KTLIN.DAT" reader with the whole KTL computation, plot data and
// report, into memory.
//
// Input: the bytes of the input file. Invariants:
//   - every failure is one of the codes that reading and computing can
//     raise (the console shows that record of "ErMsg.Dat"); nothing else
//     escapes;
//   - an accepted file holds 1..9 wind speeds and 1..30 receptors, whole
//     numbers, so no loop runs past a table and the loops and the files
//     agree on the counts;
//   - a run that gets through has a plot file of finite numbers, one pair
//     per receptor, and a report whose progress ends at "100 % Complete".
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "ktl/compute.h"
#include "ktl/failure.h"
#include "ktl/input.h"
#include "ktl/report.h"

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos, "plot file line without CR LF");
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool finiteNumber(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    while (*end == ' ') ++end;
    return *end == '\0' && std::isfinite(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::set<int> kComputeCodes = {ktl::code::kIllegalFunctionCall, ktl::code::kOverflow,
                                                ktl::code::kCountOutOfRange,     ktl::code::kDivisionByZero,
                                                ktl::code::kBadNumber,           ktl::code::kInputPastEnd};
    ktl::KtlRun run;
    std::vector<std::string> progress;
    int stage = 0;  // 0 reading, 1 computing, 2 reporting
    try {
        ktl::setUp(run, 2026, 1, 2);
        run.input = ktl::parseInput(fuzz::bytes(data, size));
        const int winds = run.input.winds(), receptors = run.input.receptors();
        FUZZ_CHECK(winds >= 1 && winds <= ktl::kMaxWinds, "accepted wind count " + std::to_string(run.input.windCount));
        FUZZ_CHECK(run.input.windCount == static_cast<float>(winds) &&
                       run.input.receptorCount == static_cast<float>(receptors),
                   "accepted a count that is not whole");
        FUZZ_CHECK(receptors >= 1 && receptors <= ktl::kMaxReceptors,
                   "accepted receptor count " + std::to_string(run.input.receptorCount));
        ktl::chooseWindExponents(run);

        stage = 1;
        const ktl::Progress show = [&progress](std::string_view line) { progress.emplace_back(line); };
        ktl::compute(run, show);

        stage = 2;
        const std::vector<std::string> plot = splitLines(ktl::graphFileText(run));
        const std::size_t numbers = 4 + 2 * static_cast<std::size_t>(receptors);
        FUZZ_CHECK(plot.size() >= numbers + 1, "plot file of " + std::to_string(plot.size()) + " lines");
        for (std::size_t k = plot.size() - numbers; k < plot.size(); ++k)
            FUZZ_CHECK(finiteNumber(plot[k]), "plot line " + std::to_string(k) + ": '" + plot[k] + "'");

        ktl::MemoryChannel report(run.input.outputOption == 0.0f);
        ktl::writeReport(run, report, show);
        FUZZ_CHECK(!report.text.empty(), "empty report");
        if (!run.neutralOnly)
            FUZZ_CHECK(!progress.empty() && progress.back() == "100 % Complete",
                       "report ended at '" + (progress.empty() ? std::string() : progress.back()) + "'");
    } catch (const ktl::Failure& f) {
        FUZZ_CHECK(kComputeCodes.count(f.code) == 1,
                   "failure code " + std::to_string(f.code) + " at stage " + std::to_string(stage));
        // Counts are checked while reading, before anything is stored.
        if (f.code == ktl::code::kCountOutOfRange) FUZZ_CHECK(stage == 0, "count fault after reading");
    }
    return 0;
}
