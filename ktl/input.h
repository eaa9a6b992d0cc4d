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
#pragma once

#include <string>
#include <string_view>

#include "ktl/state.h"

namespace ktl {

KtlInput parseInput(std::string_view text);
KtlInput readInputFile(const std::string& path);

}  // namespace ktl
