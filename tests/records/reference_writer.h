// A reference record writer for the equivalence tests: the editing and
// layout as first written, plainly and without regard to cost. Numbers are
// edited from the full exact expansion of the float (std::to_chars with more
// digits than any float has), as strings, and rounded half away from zero
// on that digit string; records are built in a std::string. The writer in
// records/ must produce the same characters for every value and field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/records.h"

namespace reference {

// The exact decimal expansion of a finite float: |v| = 0.d... * 10**exp,
// d without trailing zeros (empty for zero).
struct Exact {
    std::string d;
    int exp = 0;
    bool negative = false;
};
Exact expand(float v);

// The edit routines, on a value whose expansion is given (any for a value
// that is not finite); each returns exactly w characters.
std::string editI(std::int32_t v, int w, int m = -1);
std::string editF(float v, const Exact& x, int w, int d);
std::string editE(float v, const Exact& x, int w, int d, int scale = 0);
std::string editG(float v, const Exact& x, int w, int d, int scale = 0);
std::string freeReal(float v, const Exact& x);

// The layout of a description, as records::format does it.
std::vector<std::string> format(const records::FormatView& fmt, std::span<const records::Value> values);
std::vector<std::string> formatFree(std::span<const records::Value> values);

}  // namespace reference
