// Report writer of PUFF: the title block of every case, the progress step,
// the two summary pages of "PUFF.OUT" and the plot numbers of "GRAPH.FIL".
#pragma once

#include <array>
#include <string_view>

#include "puff/tables.h"
#include "records/records.h"

namespace puff {

// Where PUFF sends its records.
struct Units {
    records::Unit& report;   // "PUFF.OUT"
    records::Unit& graph;    // "GRAPH.FIL"
    records::Unit& console;  // carriage control in the first character
};

// An empty line, one blank and the 79-character title, an empty line in the
// report; the title alone in the plot file.
void writeTitleBlock(Units& u, std::string_view title);

// "+", 30X, I3, " % Complete": the percentage overwrites the line in place.
void writeProgress(records::Unit& console, int percent);

// MARK(I): "*" for the selected averaging time, blank otherwise.
using Marks = std::array<char, NTIME>;
Marks marksFor(int ISEL);

void writePage1(records::Unit& report, const Tables& t, const Marks& mark, float DMIN);
void writePage2(records::Unit& report, const Tables& t, const Marks& mark);

// The 30 plot numbers: 13, DMIN and the selected maximum, then 13 pairs of
// concentration (micrograms/m**3) and distance (m).
inline constexpr int NPLOTNUM = 30;
std::array<float, NPLOTNUM> plotNumbers(float DMIN, float CMAX, float XCMAX, const std::array<float, NPLOT>& CROW,
                                        const std::array<float, NPLOT>& XTAB);

// The plot numbers as G12.4 records, one number each.
void writePlot(records::Unit& graph, const std::array<float, NPLOTNUM>& numbers);

}  // namespace puff
