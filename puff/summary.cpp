#include "puff/summary.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace puff {

namespace {

// Ten progress steps make 100 %.
void progressStep(records::Unit& console, float& counter) {
    counter = counter + 1.0f;
    // Five steps per table take the counter from 0 to 10; the third gives 30. Rounding keeps a
    // product just under a whole number from losing a percent.
    const int percent = static_cast<int>(std::lround(counter / 10.0f * 100.0f));
    writeProgress(console, percent);
}

// Ends the summary when `v` is not a finite number.
void requireFinite(float v, const std::string& what) {
    if (!std::isfinite(v)) {
        throw ArithmeticError("the summary overflows, " + what + " is not finite");
    }
}

void requireFiniteTable1(const Tables& t) {
    for (int I = 0; I < NTIME; ++I) {
        const std::string at = "(" + std::to_string(I + 1) + ")";
        requireFinite(t.CMAX[I], "CMAX" + at);
        requireFinite(t.XCMAX[I], "XCMAX" + at);
    }
}

void requireFiniteTable2(const Tables& t) {
    for (int I = 0; I < NTIME; ++I) {
        for (int J = 0; J < NDIST; ++J) {
            requireFinite(t.CDIST[I][J], "CDIST(" + std::to_string(I + 1) + "," + std::to_string(J + 1) + ")");
        }
    }
}

}  // namespace

void computeTable1(Tables& t, const SummaryCase& c, records::Unit& console, float& counter) {
    for (int I = 0; I < NTIME; ++I) {
        progressStep(console, counter);
        table1Step(t, I, c);
    }
}

void computeTable2(Tables& t, const SummaryCase& c, const std::array<float, 13>& XTAB, records::Unit& console,
                   float& counter) {
    for (int I = 0; I < NTIME; ++I) {
        progressStep(console, counter);
        for (int J = 0; J < NDIST; ++J) table2Step(t, I, J, XTAB[J], c);
    }
    blankStep(t);
}

void insertMaximum(Tables& t, std::array<float, 13>& XTAB, int ISEL) {
    const int I = ISEL - 1;
    // Stays 12, the last slot, when no standard distance exceeds the maximum. For a maximum at 0.6
    // the first larger entry is 1.0 at index 6, so 1.0 to 30.0 move up one and 0.6 goes in at 6.
    int K = NDIST;
    for (int j = 0; j < NDIST; ++j) {
        if (XTAB[j] > t.XCMAX[I]) {
            K = j;
            break;
        }
    }
    auto& row = t.CDIST[I];
    // Runs from the top down so that an entry is copied before it is overwritten.
    for (int j = NDIST; j > K; --j) {
        XTAB[j] = XTAB[j - 1];
        row[j] = row[j - 1];
    }
    XTAB[K] = t.XCMAX[I];
    row[K] = t.CMAX[I];
}

void PUFFSUM(float Q, float HREL, float SR0, float SZ0, std::array<float, 13>& XTAB, float DMIN, int ISEL, Units& u,
             SummaryValues* keep) {
    const Marks mark = marksFor(ISEL);
    const SummaryCase c{Q, summaryHeight(HREL), SR0, SZ0, DMIN};
    Tables t;

    records::write(u.console, "");
    records::write(u.console, "");
    float counter = 0.0f;

    computeTable1(t, c, u.console, counter);
    requireFiniteTable1(t);
    writePage1(u.report, t, mark, DMIN);
    computeTable2(t, c, XTAB, u.console, counter);
    requireFiniteTable2(t);
    writePage2(u.report, t, mark);

    if (ISEL < 1 || ISEL > NTIME) {
        throw std::invalid_argument("ISEL " + std::to_string(ISEL) + " is not 1 to 5");
    }
    if (keep) {
        keep->tables = t;
        for (int j = 0; j < NDIST; ++j)
            keep->distances[static_cast<std::size_t>(j)] = XTAB[static_cast<std::size_t>(j)];
    }
    insertMaximum(t, XTAB, ISEL);
    // The plot numbers are scaled to metres and micrograms, which can
    // overflow where the tables did not.
    const int I = ISEL - 1;
    const auto plot = plotNumbers(DMIN, t.CMAX[I], t.XCMAX[I], t.CDIST[I], XTAB);
    for (int n = 0; n < NPLOTNUM; ++n) {
        requireFinite(plot[n], "plot number " + std::to_string(n + 1));
    }
    writePlot(u.graph, plot);
}

}  // namespace puff
