// A whole VALTOR run in-process: any answer stream and any "DISTNUM" text,
// every output into memory.
//
// Input: the first line is the content of "DISTNUM", the rest is the answer
// stream (standard input of the program). Invariants:
//   - the run returns (the answer stream is finite, so every re-asked
//     question and every distance list must come to an end);
//   - a completed run has its summary, the background reminder, the plot
//     file and an assembled report, with no non-finite number in any of
//     them, the input and answer echoes included;
//   - a failed run ends with the stop message on the console, never with a
//     fault of the program itself ("INTERNAL ERROR").
#include <string>

#include "check.h"
#include "valtor/run.h"

namespace {

bool hasNonFinite(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (l.find("NaN") != std::string::npos || l.find("Inf") != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    const std::size_t split = input.find('\n');
    const std::string distnum(input.substr(0, split));
    const std::string answers(split == std::string_view::npos ? std::string_view{} : input.substr(split + 1));

    valtor::MemoryRun run(answers, distnum);
    const valtor::RunOutcome outcome = run.run();

    FUZZ_CHECK(!fuzz::contains(run.icon.lines, "INTERNAL ERROR"), joined(run.icon.lines));
    switch (outcome) {
        case valtor::RunOutcome::Completed:
        case valtor::RunOutcome::PrinterFailed:
            FUZZ_CHECK(fuzz::contains(run.isum.lines, "REMEMBER TO INCLUDE BACKGROUND"),
                       "summary without its reminder");
            FUZZ_CHECK(!run.iout.lines.empty(), "completed run without a report");
            FUZZ_CHECK(!run.igrf.lines.empty(), "completed run without plot data");
            if (run.state.TITLE.find("NaN") == std::string::npos && run.state.TITLE.find("Inf") == std::string::npos) {
                FUZZ_CHECK(!hasNonFinite(run.ihdr.lines),
                           "non-finite number in the input echo:\n" + joined(run.ihdr.lines));
                FUZZ_CHECK(!hasNonFinite(run.idat.lines),
                           "non-finite number in the answer echo:\n" + joined(run.idat.lines));
                FUZZ_CHECK(!hasNonFinite(run.isum.lines),
                           "non-finite number in the summary:\n" + joined(run.isum.lines));
                FUZZ_CHECK(!hasNonFinite(run.idet.lines),
                           "non-finite number in the details:\n" + joined(run.idet.lines));
                FUZZ_CHECK(!hasNonFinite(run.igrf.lines),
                           "non-finite number in the plot data:\n" + joined(run.igrf.lines));
            }
            break;
        case valtor::RunOutcome::Failed:
            FUZZ_CHECK(!run.icon.lines.empty(), "failed run with nothing on the console");
            FUZZ_CHECK(run.icon.lines.back() == " Stop - Program terminated.", "failed run without the stop message");
            break;
    }
    return 0;
}
