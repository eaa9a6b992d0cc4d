#include "puff/summary.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace puff {

namespace {

// Ten progress steps make 100 %.
void progressStep(records::Unit* console, float& counter) {
    counter = counter + 1.0f;
    const int percent = static_cast<int>(std::lround(counter / 10.0f * 100.0f));
    if (console) writeProgress(*console, percent);
}

}  // namespace

void computeTable1(Tables& t, const SummaryCase& c, records::Unit* console, float& counter) {
    for (int I = 0; I < NTIME; ++I) {
        progressStep(console, counter);
        table1Step(t, I, c);
    }
}

void computeTable2(Tables& t, const SummaryCase& c, const std::array<float, 13>& XTAB,
                   records::Unit* console, float& counter) {
    for (int I = 0; I < NTIME; ++I) {
        progressStep(console, counter);
        for (int J = 0; J < NDIST; ++J) table2Step(t, I, J, XTAB[J], c);
    }
    blankStep(t);
}

void insertMaximum(Tables& t, std::array<float, 13>& XTAB, int ISEL) {
    const int I = ISEL - 1;
    int K = NDIST;
    for (int j = 0; j < NDIST; ++j) {
        if (XTAB[j] > t.XCMAX[I]) {
            K = j;
            break;
        }
    }
    auto& row = t.CDIST[I];
    for (int j = NDIST; j > K; --j) {
        XTAB[j] = XTAB[j - 1];
        row[j] = row[j - 1];
    }
    XTAB[K] = t.XCMAX[I];
    row[K] = t.CMAX[I];
}

void PUFFSUM(float Q, float HREL, float SR0, float SZ0, std::array<float, 13>& XTAB, float DMIN,
             int ISEL, Units& u) {
    const Marks mark = marksFor(ISEL);
    const SummaryCase c{Q, summaryHeight(HREL), SR0, SZ0, DMIN};
    Tables t;

    records::write(u.console, "");
    records::write(u.console, "");
    float counter = 0.0f;

    computeTable1(t, c, &u.console, counter);
    writePage1(u.report, t, mark, DMIN);
    computeTable2(t, c, XTAB, &u.console, counter);
    writePage2(u.report, t, mark);

    if (ISEL < 1 || ISEL > NTIME) {
        throw std::invalid_argument("ISEL " + std::to_string(ISEL) + " is not 1 to 5");
    }
    insertMaximum(t, XTAB, ISEL);
    writePlot(u.graph, DMIN, t.CMAX[ISEL - 1], t.XCMAX[ISEL - 1], t.CDIST[ISEL - 1], XTAB);
}

}  // namespace puff
