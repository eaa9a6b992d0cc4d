// Averaging periods by name and unit conversions of limits and levels.
#include "host/core/assessment.h"

namespace plumehost {

std::string_view periodKey(Period p) {
    switch (p) {
        case Period::Hour1: return "1h";
        case Period::Hour3: return "3h";
        case Period::Hour8: return "8h";
        case Period::Hour24: return "24h";
        case Period::Annual: return "annual";
    }
    return "";
}

std::optional<Period> periodNamed(std::string_view key) {
    for (Period p : kPeriods)
        if (periodKey(p) == key) return p;
    return std::nullopt;
}

std::string_view periodWords(Period p) {
    switch (p) {
        case Period::Hour1: return "1-hour";
        case Period::Hour3: return "3-hour";
        case Period::Hour8: return "8-hour";
        case Period::Hour24: return "24-hour";
        case Period::Annual: return "annual";
    }
    return "";
}

// Litres per mole of an ideal gas at 25 C and 1 atm.
constexpr double kMolarVolume = 24.45;

double ugPerM3FromPpm(double ppm, double MW) { return ppm * 1000.0 * MW / kMolarVolume; }
double ppmFromUgPerM3(double ugm3, double MW) { return ugm3 * kMolarVolume / (1000.0 * MW); }

}  // namespace plumehost
