// An inventory row as a scenario document: its cells put at their dotted
// names over a base scenario, and the header checks that come first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "host/core/csv.h"
#include "host/core/scenario.h"

namespace plumehost {

// The header problems that make an inventory unusable (duplicate column
// names, a name with an empty part, a list entry number that is 0, over
// 999 or not followed by a field): one message per problem, empty when
// the header is good.
std::vector<std::string> headerProblems(const std::vector<std::string>& header);

// True when the column's field holds a list ("distances", "terrain" and
// the other fields whose cells are lists of numbers).
bool listField(std::string_view column);

// True when the column's field is text ("title", "source.type", "model").
bool textField(std::string_view column);

// The scenario document of one row: `base` with the row's cells put in.
// `problems` holds what is wrong with the cells themselves (a number out
// of range, a cell beyond the header or under a column without a name, a
// list entry given past the end of its list, a field inside a value that
// is not a table); the scenario checks come after.
struct RowDocument {
    toml::table doc;
    std::vector<Problem> problems;
};
RowDocument rowDocument(const std::vector<std::string>& header, const std::vector<std::string>& cells,
                        const toml::table& base, const std::string& where);
// The same for row `row` of a table, problems dropped.
toml::table rowDocument(const CsvTable& t, std::size_t row, const toml::table& base);

}  // namespace plumehost
