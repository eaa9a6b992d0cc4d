// The summary of PUFF: both tables of maxima for the five sampling times,
// with the progress display, the two report pages and the plot data.
#pragma once

#include <array>
#include <stdexcept>

#include "puff/report.h"
#include "puff/tables.h"

namespace puff {

// Fills table 1 (maximum beyond DMIN) for every sampling time, with a
// progress step on the console before each.
void computeTable1(Tables& t, const SummaryCase& c, records::Unit& console, float& counter);
// Fills table 2 (maximum over the categories at each of the 12 standard
// distances of XTAB) and blanks the letters of zero concentrations.
void computeTable2(Tables& t, const SummaryCase& c, const std::array<float, 13>& XTAB, records::Unit& console,
                   float& counter);

// Places the maximum of row ISEL (1..5) into that row and into XTAB, so that
// the 13 points are in distance order, the maximum after any standard
// distance equal to it.
void insertMaximum(Tables& t, std::array<float, 13>& XTAB, int ISEL);

// A result of the summary that is not a finite number (an overflow of
// single precision, for example from a mass near 3E38 g or a spread or
// distance so large that its square overflows).
class ArithmeticError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole summary: progress on the console, pages 1 and 2 in the report,
// the plot numbers in the plot file. Reorders XTAB. Throws
// std::invalid_argument, after page 2 and before any plot number, when
// ISEL is outside 1 to 5. Throws ArithmeticError before a page or the plot
// numbers would show a value that is not finite, so that no NaN or Inf is
// ever written.
// `keep`, when given, receives both tables once they are complete.
void PUFFSUM(float Q, float HREL, float SR0, float SZ0, std::array<float, 13>& XTAB, float DMIN, int ISEL, Units& u,
             SummaryValues* keep = nullptr);

}  // namespace puff
