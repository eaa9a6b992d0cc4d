// What a scenario may ask beyond the model run: averaging-period
// estimates and limits (VALTOR), levels of concern (PUFF, KTL) and the
// source's place on the map (any model). The scenario reader fills these
// from the tables [averaging], [limits], [concern] and [location].
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumehost {

// The averaging periods of the limits, in the order they are reported.
enum class Period { Hour1, Hour3, Hour8, Hour24, Annual };
inline constexpr std::array<Period, 5> kPeriods = {Period::Hour1, Period::Hour3, Period::Hour8, Period::Hour24,
                                                   Period::Annual};
inline constexpr std::size_t periodIndex(Period p) { return static_cast<std::size_t>(p); }

// "1h", "3h", "8h", "24h", "annual": the keys of [averaging] and [limits].
std::string_view periodKey(Period p);
std::optional<Period> periodNamed(std::string_view key);
// "1-hour", "3-hour", "8-hour", "24-hour", "annual".
std::string_view periodWords(Period p);

// Persistence ratios that turn a worst-case one-hour estimate into one of
// the longer periods. The 1-hour ratio is 1 by definition.
struct Averaging {
    std::array<double, 5> ratio = {1.0, 0.9, 0.7, 0.4, 0.08};
    bool given = false;  // the scenario holds an [averaging] table
};

// Concentrations in ug/m3 from ppm of a gas of molecular weight MW
// (g/mol) at 25 C and 1 atm, where one mole fills 24.45 litres:
//   ppm = ug/m3 * 24.45 / (1000 * MW), so 1 ppm of MW 64.07 = 2620.5 ug/m3.
double ugPerM3FromPpm(double ppm, double MW);
double ppmFromUgPerM3(double ugm3, double MW);

// A limit per averaging period. The values are kept as given and in
// ug/m3.
struct Limits {
    std::string unit = "ug/m3";                  // "ug/m3" or "ppm"
    std::optional<double> molecularWeight;       // g/mol, needed for ppm
    std::array<std::optional<double>, 5> given;  // in `unit`
    std::array<std::optional<double>, 5> ugm3;   // converted
};

// Levels of concern: the farthest distance at which each is exceeded.
struct Concern {
    std::string unit = "ug/m3";             // "ug/m3" or "ppm"
    std::optional<double> molecularWeight;  // g/mol (KTL: the pollutant's by default)
    std::vector<double> given;              // in `unit`
    std::vector<double> ugm3;               // converted
};

// The source on the map (decimal degrees, WGS 84).
struct Location {
    double latitude = 0.0;   // -90 .. 90, north positive
    double longitude = 0.0;  // -180 .. 180, east positive
};

// What a report names beside the numbers ([report]): all optional text.
struct ReportInfo {
    std::string facility, pollutant, author, notes;
};

}  // namespace plumehost
