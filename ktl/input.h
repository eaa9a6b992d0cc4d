// Reader of the input file "KTLIN.DAT": 21 items in a fixed order.
//
// Items are separated by line ends, commas or blanks. A number is written in
// decimal or exponent notation ("12", "-.5", "1.5E+03"); a text item starts
// after any leading blanks and ends at a comma or a line end. A Ctrl-Z
// (DOS end-of-file mark) ends the file. Failures:
//   the file is missing                                -> Failure{53}
//   the file ends before the 21st item                 -> Failure{62}
//   a numeric item is not a number ("abc", "1.2.3")   -> Failure{13}
//   a number beyond the float range ("1E+39")          -> Failure{6}
//   a wind count outside 1..9 or receptor count
//   outside 1..30, found before its list is read       -> Failure{9}
//   a count that is not a whole number ("2.5")         -> Failure{9} with a
//     detail naming the line, the item and the value:
//     "line 14: windCount 2.5 is not whole"
// Whole counts may be written as reals ("3.", "3.0", "3E0"). The output file
// name loses the blanks after it as well as those before it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "ktl/state.h"

namespace ktl {

KtlInput parseInput(std::string_view text);
KtlInput readInputFile(const std::string& path);

// Whether `name` (outputFileName) can name the report file: not empty, no
// control character (a NUL would silently cut the name short), and not one
// of the run's own files `runFiles`, which the report would overwrite or
// the run delete ("graph.fil", "./ERROR.OUT" and "a/../KTLIN.DAT" are such
// names).
bool isUsableReportName(std::string_view name, std::initializer_list<std::string_view> runFiles);

}  // namespace ktl
