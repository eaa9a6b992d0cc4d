// How deep text nests, found before a parser sees it.
//
// The TOML and JSON libraries build nested values by recursion (and free
// them by recursion), so text nested some thousands of levels deep runs a
// reader off its stack. Every reader of text from outside asks here first:
// a flat pass over the bytes, with a stack bounded by the limit, that gives
// an upper bound of the depth the parser would build and refuses text whose
// bound is above kMaxNesting, naming the line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace plumehost {

// Far below what a stack holds, far above what any scenario, result or
// run record of the tool nests (a handful of levels).
inline constexpr std::size_t kMaxNesting = 64;

struct TooDeep {
    std::size_t line = 1, column = 1;  // where the limit is passed, from 1
    std::string message;               // "nests deeper than 64 levels"
};

// An upper bound of the nesting of the TOML document `text` (table
// headers and dotted keys count a level per part, arrays and inline
// tables a level each) passes `most`: where it does. None when it does
// not; text that is not valid TOML is left for the parser to refuse.
std::optional<TooDeep> tomlTooDeep(std::string_view text, std::size_t most = kMaxNesting);

// The same for JSON: arrays and objects a level each.
std::optional<TooDeep> jsonTooDeep(std::string_view text, std::size_t most = kMaxNesting);

// The levels a dotted name makes ("a.b.c": 3).
std::size_t dottedDepth(std::string_view name);

// toml::parse after the depth check: text nested too deep throws
// toml::parse_error at the place it passes the limit, as any other fault
// of the text does.
toml::table parseToml(std::string_view text, std::string_view source = {});

// nlohmann's parse after the depth check: text nested too deep throws
// nlohmann::json::parse_error (as other faults of the text do). The
// ordered and the plain kind.
nlohmann::ordered_json parseOrderedJson(std::string_view text);
nlohmann::json parseJson(std::string_view text);

}  // namespace plumehost
