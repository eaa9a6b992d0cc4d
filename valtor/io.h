// The files and devices of one VALTOR run, and the way every answer is read.
//
// The procedures of the run take a `Units&` next to the run state. main()
// opens the real files; tests hand in memory units and a string stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "valtor/physics/notes.h"

namespace valtor {

struct Units {
    records::Reader& ird;  // answers (standard input)
    records::Unit& icon;   // console: progress line and read-error messages
    records::Unit& idat;   // "VALTOR.DAT": echo of the accepted answers
    records::Unit& igrf;   // "GRAPH.FIL": plot data
    records::Unit& ihdr;   // "VALTOR1.OUT": page header and input echo
    records::Unit& isum;   // "VALTOR2.OUT": summary table
    records::Unit& idet;   // "VALTOR3.OUT": detailed results
};

// The physics' notes as free-form records of a unit: the run hands its
// detail report (u.idet), where each note becomes one line with a leading
// blank (" NO CONVERGENCE IN CUBIC").
class UnitNotes final : public Notes {
public:
    explicit UnitNotes(records::Unit& unit) : unit_(unit) {}
    void note(std::string_view text) override { records::writeFree(unit_, text); }

private:
    records::Unit& unit_;
};

// An answer could not be read (wrong kind of value, or the input ended).
// `errnam` is the field name already blank-padded to the width that the
// reading routine declares (21 in the main program, 30 in most procedures,
// 6 in the meteorology choice). main() writes the read-error line and the
// stop message, and ends the run with "ERROR.OUT" in place.
struct ReadError {
    std::string errnam;
};

// The run must stop with messages on the console (for example the cavity
// search running out of wind speeds). main() writes `lines` to the console
// as free-form records, then the stop message, and leaves "ERROR.OUT".
struct RunStop {
    std::vector<std::string> lines;
};

// Reading one answer. Each throws ReadError{ERRNAM padded to `width`} when
// the record does not hold a value of the expected kind or the input ended.
char readA1(Units& u, std::string_view errnam, int width);                         // one character (A1)
std::string readText(Units& u, std::string_view errnam, int width, int w);         // w characters (wA1)
float readReal(Units& u, std::string_view errnam, int width);                      // one real, free form
int readInt(Units& u, std::string_view errnam, int width);                         // one integer, free form
void readReals(Units& u, std::string_view errnam, int width, float& a, float& b);  // two reals, one record

// True for the upper- or lower-case form of `letter`.
inline bool isLetter(char answer, char upper) {
    return answer == upper || answer == static_cast<char>(upper - 'A' + 'a');
}

// Echoes a one-character answer to "VALTOR.DAT" (A1).
void echoA1(Units& u, char c);

// A yes/no question: reads A1 answers until one is "Y"/"y" or "N"/"n"
// (others are read again without a message), echoes that one and returns
// true for "Y"/"y".
bool askYesNo(Units& u, std::string_view errnam, int width);

}  // namespace valtor
