/*
 * Reads the title once, then reads cases into the one shared state and writes a title block for
 * each, until readCase returns false or a case with its fourth flag at 1 has run the summary.
 */
#include "puff/run.h"

#include <stdexcept>

#include "puff/summary.h"

namespace puff {

RunEnd runCases(CaseReader& in, PuffState& st, Units& u, SummaryValues* keep) {
    st.TITLE = in.readTitle(kTitleLength);
    for (;;) {
        if (!readCase(in, st)) {
            records::write(u.console, R"(' Stop - Program terminated.')");
            return RunEnd::Stop;
        }
        writeTitleBlock(u, st.TITLE);
        if (st.IOPTN[3] == 1) {
            try {
                PUFFSUM(st.QMASS, st.HREL, st.SR0, st.SZ0, st.XTAB, st.DMIN, st.ISEL, u, keep);
            } catch (const std::invalid_argument& e) {
                // An ISEL outside 1 to 5 arrives here with both pages written; rethrown as
                // InputError, like other faults of the case file.
                throw InputError(std::string("ERROR IN ") + kCaseFile + ": " + e.what());
            } catch (const ArithmeticError& e) {
                // The values of the case file drive the summary out of range.
                throw InputError(std::string("ERROR IN ") + kCaseFile + ": " + e.what());
            }
            return RunEnd::Summary;
        }
    }
}

}  // namespace puff
