// Units in scenario values: a field may be given as text with a unit
// ("177 degC", "150 ft", "20 lb/h", "5 MW") besides a plain number in the
// model's unit. The conversion table is our own and exact: every factor is
// a defined one (1 ft = 0.3048 m, 1 lb = 0.45359237 kg, 1 cal = 4.184 J,
// the thermochemical calorie; degC = K - 273.15; degF = degC * 9/5 + 32).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plumehost {

// The model's unit of a field by its key ("TS" -> "K", "Q" -> "g/s"); the
// fields of every model share one table since their keys differ. nullopt
// for a field that takes no unit (a flag, a class, a count).
std::optional<std::string_view> fieldUnit(std::string_view key);

// The value of `text` ("177 degC") in `unit` (a unit fieldUnit gives), as
// a double; or why not, in words ("'lb/h' is a mass rate; HS is a length:
// use m, km, cm, mm, ft, in, yd or mi"); an empty text when `text` is not
// a decimal number followed by a unit at all ("tall", "0x10", "12").
std::variant<double, std::string> convertToUnit(std::string_view text, std::string_view unit, std::string_view key);

// True when `name` is a unit of the table ("m", "degC", "ug/m3") or ppm.
bool unitNamed(std::string_view name);

// The units accepted for the quantity of `unit`, for messages and docs.
std::string unitsLike(std::string_view unit);

}  // namespace plumehost
