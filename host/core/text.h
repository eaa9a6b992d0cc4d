// Text from input files as it is shown in messages and on a terminal:
// control characters escaped, long text cut, long lists summarised.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plumehost {

// The text between the first and last character that is not one of
// `blanks` (empty when every character is).
std::string trimmed(std::string_view s, const char* blanks = " \t");

// The text with control characters and DEL written as \n, \r, \t, \e or
// \xNN (C1 controls in UTF-8 as \uNNNN), cut after `most` characters with " ... (N more characters)".
//     shownText("a\x1b[2Jb")          -> "a\\e[2Jb"
//     shownText(std::string(70, 'x'), 60)
//         -> 60 x's, then " ... (10 more characters)"
// Text already shown once (a message holding shown values) is passed with
// `backslashes` false, so that its escapes are not escaped again.
std::string shownText(std::string_view text, std::size_t most = 60, bool backslashes = true);

// The text for XML and HTML (SVG, KML, report pages): & < > " escaped,
// control characters other than line ends and tabs dropped (they have no
// place in a well-formed document).
std::string xmlEscaped(std::string_view text);

// A count with thousands separated by commas: 199990 -> "199,990".
std::string groupedCount(std::size_t n);

// Four significant digits without an exponent for everyday sizes, for
// people to read: 1655.3 -> "1655", 0.29171 -> "0.2917", 15712 -> "15712",
// 2.5e-5 -> "2.5e-05".
std::string fourDigits(double v);

}  // namespace plumehost
