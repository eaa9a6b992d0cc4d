#include "puff/report.h"

#include <string>

namespace puff {

namespace {

// Labels of the sampling times: table 1 prints 14 characters, table 2 five.
constexpr std::array<std::string_view, NTIME> LABEL1 = {"INSTANTANEOUS ", "      1       ", "      5       ",
                                                        "      15      ", "      60      "};
constexpr std::array<std::string_view, NTIME> LABEL2 = {"INST.", "1    ", "5    ", "15   ", "60   "};

void empty(records::Unit& u) { records::write(u, ""); }

// The view points at the caller's character, so the parameter must remain a reference; a copy
// would be gone when the function returns.
std::string_view letter(const char& c) { return {&c, 1}; }

// A value row and a letter row of the distance table for distances
// first..first+5.
void writeDistanceRows(records::Unit& r, const Tables& t, const Marks& mark, int first) {
    for (int I = 0; I < NTIME; ++I) {
        const auto& c = t.CDIST[I];
        const auto& l = t.LDIST[I];
        records::write(r, R"(A1, A5, 3X, 1P, 6(E9.3, 1X))", letter(mark[I]), LABEL2[I], c[first], c[first + 1],
                       c[first + 2], c[first + 3], c[first + 4], c[first + 5]);
        records::write(r, R"(15X, 6(A1, 9X))", letter(l[first]), letter(l[first + 1]), letter(l[first + 2]),
                       letter(l[first + 3]), letter(l[first + 4]), letter(l[first + 5]));
    }
}

void writeDistanceHeading(records::Unit& r) {
    records::write(r, R"(' SAMPLING', 25X, 'DOWNWIND ', 'DISTANCE (KM)')");
    records::write(r, R"(1X, 'TIME (MIN)', 5X, 'MAXIMUM CONCENTRATION ', '(G/M**3) AT THE DOWNWIND DISTANCE.')");
    records::write(r, R"(16X, '  STABILITY CLASS', ' THAT PRODUCED THE MAX. LISTED BELOW')");
}

}  // namespace

void writeTitleBlock(Units& u, std::string_view title) {
    empty(u.report);
    records::write(u.report, R"(1X, A79)", title);
    empty(u.report);
    records::write(u.graph, R"(A79)", title);
}

// A leading '+' is Fortran carriage control for overprinting the previous line. I3 has room for
// 100.
void writeProgress(records::Unit& console, int percent) {
    records::write(console, R"('+', 30X, I3, ' % Complete')", percent);
}

// ISEL counts from 1 and the rows from 0: ISEL 3 stars row 2, the 5 minute one. A value outside
// the table stars no row.
Marks marksFor(int ISEL) {
    Marks m;
    for (int I = 0; I < NTIME; ++I) m[I] = (I + 1 == ISEL) ? '*' : ' ';
    return m;
}

void writePage1(records::Unit& r, const Tables& t, const Marks& mark, float DMIN) {
    empty(r);
    records::write(r, R"(1X, 54('*'))");
    records::write(r, R"(' ***         SUMMARY OF PUFF MODEL RESULTS          ***')");
    records::write(r, R"(1X, 54('*'))");
    empty(r);
    records::write(r, R"(' THE MAXIMUM CONCENTRATION AND THE DISTANCE')");
    records::write(r, R"(' TO ', 'MAXIMUM CONCENTRATION FOR DISTANCES BEYOND', F7.3, ' (KM). ')", DMIN);
    empty(r);
    empty(r);
    records::write(r, R"(T5, 'SAMPLING', T25, 'MAXIMUM', T45, 'DISTANCE TO', T65, 'STABILITY')");
    records::write(r, R"(T5, 'TIME (MIN)', T20, 'CONCENTRATION (G/M**3)', T45, 'MAX. CONC. (KM)', T65, 'CLASS')");
    empty(r);
    empty(r);
    for (int I = 0; I < NTIME; ++I) {
        records::write(r, R"(A1, A14, T25, 1P, E12.3, T45, 0P, F8.3, T68, A1)", letter(mark[I]), LABEL1[I], t.CMAX[I],
                       t.XCMAX[I], letter(t.LCMAX[I]));
    }
    empty(r);
    records::write(r, R"(1X, 54('*'))");
    records::write(r, R"(' **   REMEMBER TO INCLUDE BACKGROUND CONCENTRATIONS  **')");
    records::write(r, R"(1X, 54('*'))");
    empty(r);
}

void writePage2(records::Unit& r, const Tables& t, const Marks& mark) {
    empty(r);
    records::write(r, R"(1X, 33('*'))");
    records::write(r, R"(' ***      PUFF DISTANCES       ***')");
    records::write(r, R"(1X, 33('*'))");
    empty(r);
    records::write(r, R"(' THE MAXIMUM CONCENTRATION AS A FUNCTION OF', ' DOWNWIND DISTANCE')");
    records::write(r, R"(' AND THE CONDITIONS THAT PRODUCED THE MAXIMUM AT THAT', ' DISTANCE.')");
    empty(r);
    empty(r);
    records::write(r, R"(1X, 'MIXING HEIGHT (M)', 2X, F5.0)", ZREF);
    records::write(r, R"(1X, 'WIND SPEED (M/SEC)', 2X, F5.1)", UREF);
    empty(r);

    writeDistanceHeading(r);
    // The distances are literal text, while the rows beneath are picked by index, so a change to
    // the table's distances must be repeated in both headings.
    records::write(r, R"(13X, '0.01', 6X, '0.03', 6X, '0.05', 6X, '0.07', 7X, '0.1', 7X, '0.5')");
    records::write(r, R"(1X, 74('='))");
    writeDistanceRows(r, t, mark, 0);
    for (int k = 0; k < 4; ++k) empty(r);

    writeDistanceHeading(r);
    records::write(r, R"(13X, '1.0', 7X, '3.0', 7X, '5.0', 7X, '7.0', 6X, '10.0', 6X, '30.0')");
    records::write(r, R"(1X, 74('='))");
    // The second block continues with columns 6 to 11.
    writeDistanceRows(r, t, mark, 6);
    empty(r);

    records::write(r, R"(' STABILITY CLASSES')");
    records::write(r, R"(' U = UNSTABLE')");
    records::write(r, R"(' N = NEUTRAL')");
    records::write(r, R"(' S = STABLE')");
    empty(r);
    records::write(r, R"(' * INDICATES AVERAGING TIME THAT WAS SELECTED ')");
}

std::array<float, NPLOTNUM> plotNumbers(float DMIN, float CMAX, float XCMAX, const std::array<float, NPLOT>& CROW,
                                        const std::array<float, NPLOT>& XTAB) {
    std::array<float, NPLOTNUM> v{};
    v[0] = 13.0f;
    v[1] = DMIN * 1000.0f;
    v[2] = CMAX * 1.0E6f;
    v[3] = XCMAX * 1000.0f;
    for (int K = 0; K < NPLOT; ++K) {
        v[4 + 2 * K] = CROW[K] * 1.0E6f;
        v[5 + 2 * K] = XTAB[K] * 1000.0f;
    }
    return v;
}

void writePlot(records::Unit& g, const std::array<float, NPLOTNUM>& numbers) {
    // Each number gets a record of its own with no label, so a reader can tell the values apart
    // only by their position.
    for (const float v : numbers) records::write(g, R"(G12.4)", v);
}

}  // namespace puff
