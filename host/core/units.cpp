// The conversion table of scenario units.
#include "host/core/units.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace plumehost {
namespace {

enum class Quantity { Length, Speed, Temperature, MassRate, Mass, HeatRate, Time, Density };

const char* quantityName(Quantity q) {
    switch (q) {
        case Quantity::Length: return "a length";
        case Quantity::Speed: return "a speed";
        case Quantity::Temperature: return "a temperature";
        case Quantity::MassRate: return "a mass rate";
        case Quantity::Mass: return "a mass";
        case Quantity::HeatRate: return "a heat release rate";
        case Quantity::Time: return "a time";
        case Quantity::Density: return "a concentration";
    }
    return "?";
}

// A unit: its name, its quantity and the value of one of it in the base
// unit of the quantity (m, m/s, g/s, g, cal/s, s, g/m3); temperatures are
// converted by their own rule.
struct Unit {
    const char* name;
    Quantity q;
    double base;
};

constexpr double kFoot = 0.3048, kPound = 453.59237 /* g */, kCalorie = 4.184 /* J */;

const std::vector<Unit>& table() {
    static const std::vector<Unit> t = {
        {"m", Quantity::Length, 1},
        {"km", Quantity::Length, 1000},
        {"cm", Quantity::Length, 0.01},
        {"mm", Quantity::Length, 0.001},
        {"ft", Quantity::Length, kFoot},
        {"in", Quantity::Length, kFoot / 12},
        {"yd", Quantity::Length, 3 * kFoot},
        {"mi", Quantity::Length, 5280 * kFoot},
        {"m/s", Quantity::Speed, 1},
        {"km/h", Quantity::Speed, 1000.0 / 3600},
        {"ft/s", Quantity::Speed, kFoot},
        {"ft/min", Quantity::Speed, kFoot / 60},
        {"mph", Quantity::Speed, 5280 * kFoot / 3600},
        {"kn", Quantity::Speed, 1852.0 / 3600},
        {"K", Quantity::Temperature, 1},
        {"degC", Quantity::Temperature, 1},
        {"\xC2\xB0"
         "C",
         Quantity::Temperature, 1},
        {"degF", Quantity::Temperature, 1},
        {"\xC2\xB0"
         "F",
         Quantity::Temperature, 1},
        {"degR", Quantity::Temperature, 1},
        {"g/s", Quantity::MassRate, 1},
        {"mg/s", Quantity::MassRate, 0.001},
        {"kg/s", Quantity::MassRate, 1000},
        {"g/h", Quantity::MassRate, 1.0 / 3600},
        {"kg/h", Quantity::MassRate, 1000.0 / 3600},
        {"t/h", Quantity::MassRate, 1e6 / 3600},
        {"lb/h", Quantity::MassRate, kPound / 3600},
        {"lb/s", Quantity::MassRate, kPound},
        {"g", Quantity::Mass, 1},
        {"mg", Quantity::Mass, 0.001},
        {"kg", Quantity::Mass, 1000},
        {"t", Quantity::Mass, 1e6},
        {"lb", Quantity::Mass, kPound},
        {"cal/s", Quantity::HeatRate, 1},
        {"kcal/s", Quantity::HeatRate, 1000},
        {"W", Quantity::HeatRate, 1 / kCalorie},
        {"kW", Quantity::HeatRate, 1e3 / kCalorie},
        {"MW", Quantity::HeatRate, 1e6 / kCalorie},
        {"s", Quantity::Time, 1},
        {"min", Quantity::Time, 60},
        {"h", Quantity::Time, 3600},
        {"g/m3", Quantity::Density, 1},
        {"mg/m3", Quantity::Density, 1e-3},
        {"ug/m3", Quantity::Density, 1e-6},
    };
    return t;
}

const Unit* unitCalled(std::string_view name) {
    for (const auto& u : table())
        if (name == u.name) return &u;
    return nullptr;
}

// A temperature in kelvin.
double kelvin(double v, std::string_view unit) {
    if (unit == "degC" || unit ==
                              "\xC2\xB0"
                              "C")
        return v + 273.15;
    if (unit == "degF" || unit ==
                              "\xC2\xB0"
                              "F")
        return (v - 32) * 5 / 9 + 273.15;
    if (unit == "degR") return v * 5 / 9;
    return v;
}

}  // namespace

std::optional<std::string_view> fieldUnit(std::string_view key) {
    struct Field {
        const char* key;
        const char* unit;
    };
    static constexpr Field fields[] = {
        // VALTOR
        {"Q", "g/s"},
        {"HS", "m"},
        {"DS", "m"},
        {"VS", "m/s"},
        {"TS", "K"},
        {"TA", "K"},
        {"ZR", "m"},
        {"HSTK", "m"},
        {"H", "cal/s"},
        {"S", "m"},
        {"HB", "m"},
        {"HL", "m"},
        {"HW", "m"},
        {"UINP", "m/s"},
        {"HTER", "m"},
        {"XMIN", "m"},
        {"XMAX", "m"},
        {"XS", "m"},
        {"distances", "m"},
        {"terrain", "m"},
        // PUFF
        {"QMASS", "g"},
        {"HREL", "m"},
        {"SR0", "m"},
        {"SZ0", "m"},
        {"UWIND", "m/s"},
        {"ZMIX", "m"},
        {"TSAMP", "s"},
        {"CCRIT", "g/m3"},
        {"DMIN", "km"},
        // KTL
        {"emissionRate", "kg/s"},
        {"exitVelocity", "m/s"},
        {"stackDiameter", "m"},
        {"exitTemperature", "K"},
        {"stackHeight", "m"},
        {"exhaustMassFlow", "kg/s"},
        {"releaseDuration", "min"},
        {"averagingTime", "min"},
        {"windSpeeds", "m/s"},
        {"receptorDistances", "m"},
        {"ambientTemps", "K"},
    };
    for (const auto& f : fields)
        if (key == f.key) return std::string_view(f.unit);
    return std::nullopt;
}

bool unitNamed(std::string_view name) { return name == "ppm" || unitCalled(name) != nullptr; }

std::string unitsLike(std::string_view unit) {
    const Unit* target = unitCalled(unit);
    if (!target) return std::string(unit);
    std::string out;
    for (const auto& u : table())
        if (u.q == target->q) out += (out.empty() ? "" : ", ") + std::string(u.name);
    return out;
}

std::variant<double, std::string> convertToUnit(std::string_view text, std::string_view unit, std::string_view key) {
    const Unit* target = unitCalled(unit);
    // The number: decimal digits with an optional sign, point and exponent
    // (no hexadecimal, "inf" or "nan").
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool any = digits();
    if (i < text.size() && text[i] == '.') ++i, any = digits() || any;
    if (any && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const std::size_t mark = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) i = mark;
    }
    // A number alone, or no number at all: not a value with a unit (the
    // caller says what the field takes).
    if (!any || i == text.size()) return std::string();
    const std::string written(text.substr(0, i));
    const double v = std::strtod(written.c_str(), nullptr);
    if (text[i] != ' ' && !std::isalpha(static_cast<unsigned char>(text[i])) &&
        static_cast<unsigned char>(text[i]) < 0x80)
        return std::string();
    std::string_view rest = text.substr(i);
    const bool spaced = !rest.empty() && rest.front() == ' ';
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    const Unit* given = unitCalled(rest);
    // "0x10" is not 0 of a unit "x10": without a blank only a known unit counts.
    if (!given && !spaced) return std::string();
    if (!given)
        return fmt::format("has the unknown unit '{}'; {} is {}: use {}", rest, key,
                           target ? quantityName(target->q) : "a number", unitsLike(unit));
    if (!target || given->q != target->q)
        return fmt::format("'{}' is {}; {} is {}: use {}", rest, quantityName(given->q), key,
                           target ? quantityName(target->q) : "a number", unitsLike(unit));
    // Fifteen digits: the factors are exact, their doubles not quite
    // (0.2 mg/m3 is 200 ug/m3, not 200.00000000000003).
    const double out = target->q == Quantity::Temperature ? kelvin(v, given->name) : v * given->base / target->base;
    return std::isfinite(out) ? std::strtod(fmt::format("{:.15g}", out).c_str(), nullptr) : out;
}

}  // namespace plumehost
