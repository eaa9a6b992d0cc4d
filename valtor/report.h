// The final report: the three report parts joined into "VALTOR.OUT", and
// the printer copy of it.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "records/records.h"

namespace valtor {

// Copies every record of the parts, in order, to `iout`. A record shorter
// than 79 columns is padded with blanks to 79; a longer one (the 80-column
// title, terrain-height and complex-terrain lines) is copied whole.
using ReportPart = std::reference_wrapper<const std::vector<std::string>>;
void assembleReport(std::initializer_list<ReportPart> parts, records::Unit& iout);
// The same from the parts as their files hold them.
using FilePart = std::reference_wrapper<const records::BytesUnit>;
void assembleReport(std::initializer_list<FilePart> parts, records::Unit& iout);

// The bytes of the disk file that assembleReport's records make: each
// record as assembleReport gives it, ending with CR LF.
std::string reportFileBytes(std::initializer_list<FilePart> parts);

// Sends each report record to the printer unit padded to 80 columns; the
// first column is the printer's carriage control.
void printReport(const std::vector<std::string>& report, records::Unit& printer);

}  // namespace valtor
