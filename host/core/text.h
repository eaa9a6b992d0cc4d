// Text from input files as it is shown in messages and on a terminal:
// control characters escaped, long text cut, long lists summarised.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A value computed from the models' floats (a maximum times a ratio, a
// mean of maxima) with the digits the float nearest it has: the shortest
// text that reads back as that float, and the double of that text, for
// files that print doubles in full. Values beyond float range are kept.
//     floatText(185.16726000000003)   -> "185.16727" (185.16726684570312)
//     floatDigits(27.635944366455078) -> 27.635944
std::string floatText(double v);
double floatDigits(double v);

// The name among `known` that `given` most likely means, for "did you
// mean": one that differs only in case, else the one nearest in edit
// distance (letters inserted, dropped, changed or swapped, case ignored)
// when at most one edit in four letters of it separates them. Empty when
// none is near or two are equally near.
//     nearestName("Hs", {"HS", "DS"})    -> "HS"
//     nearestName("XMXA", {"XMIN", "XMAX"}) -> "XMAX"
std::string nearestName(std::string_view given, const std::vector<std::string>& known);

}  // namespace plumehost
