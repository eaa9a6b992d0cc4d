// The advance widths of the plot's font from a table, for a build that
// draws no PNG and so has no cairo to measure text with (WebAssembly). The
// table is cairo's widths of each character at each size the plot uses, so
// a text of those characters measures as cairo measures it.
#pragma once

#include <iterator>
#include <string_view>

namespace plumehost {

// The sizes and characters of the table, and the widths at each.
#include "host/output/plot_metrics_table.inc"

// The width of UTF-8 text at `size`: the sum of its characters' widths
// (a character the table lacks counts as an 'o', a byte that is not UTF-8
// as the replacement character; a size between the table's as the one
// below it).
double plotTableWidth(std::string_view text, double size);

}  // namespace plumehost
