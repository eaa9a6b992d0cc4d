// The human names of a scenario's fields: one table, read by everything
// that shows a field to a person (the report's Inputs table, the web
// page's forms and result views, messages), so that a field reads the
// same wherever it appears.
//
// Keys are the scenario file's paths with the indices of repeated tables
// dropped: "source.Q", "case.source.QMASS", "automated.XMIN",
// "windSpeeds". fieldName() drops them for you:
//   fieldName("case[2].source.QMASS") -> {"case.source.QMASS", "mass released", "g"}
//   fieldName("automated[1].XMAX")     -> {"automated.XMAX", "last automated distance", "m"}
//   fieldName("no.such")               -> nullopt
// A field that is read by the model but changes none of its results is
// marked `inert` (the check's warning about it gives the model's rule).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plumehost {

struct FieldName {
    std::string_view key;   // path in the scenario file, indices dropped
    std::string_view name;  // what a person calls it, lower case
    std::string_view unit;  // the unit the file gives it in; empty: none
    // Read and kept by the model, but no result depends on it.
    bool inert = false;
};

inline constexpr FieldName kFieldNames[] = {
    // the scenario as a whole
    {"model", "model", ""},
    {"title", "title", ""},
    {"simple_terrain", "simple elevated terrain", ""},
    {"hardcopy", "copy the report to the printer", ""},
    // VALTOR
    {"source.type", "kind of release", ""},
    {"source.Q", "emission rate", "g/s"},
    {"source.HS", "stack height", "m"},
    {"source.DS", "stack inside diameter", "m"},
    {"source.VS", "exit velocity", "m/s"},
    {"source.TS", "exit gas temperature", "K"},
    {"source.TA", "ambient air temperature", "K"},
    {"source.HSTK", "flare stack height", "m"},
    {"source.H", "heat release", "cal/s"},
    {"source.S", "side of the square area", "m"},
    {"source.ZR", "receptor height", "m"},
    {"source.IOPT", "urban or rural", ""},
    {"building.HB", "building height", "m"},
    {"building.HL", "building horizontal dimension", "m"},
    {"building.HW", "building other horizontal dimension", "m"},
    {"complex_terrain.terrain", "terrain height above stack base at distance", "m at m"},
    {"complex_terrain.continue_simple", "simple terrain after complex terrain", ""},
    {"meteorology.IMET", "meteorology choice", ""},
    {"meteorology.IST", "stability class", ""},
    {"meteorology.UINP", "10-m wind speed", "m/s"},
    {"automated.XMIN", "first automated distance", "m"},
    {"automated.XMAX", "last automated distance", "m"},
    {"automated.HTER", "terrain height of the automated distances", "m"},
    {"discrete.distances", "discrete distances", "m"},
    {"discrete.HTER", "terrain height of the discrete distances", "m"},
    {"fumigation.XS", "distance to the shoreline", "m"},
    // PUFF
    {"case.ICASE", "case code", ""},
    {"case.source.QMASS", "mass released", "g"},
    {"case.source.HREL", "release height", "m"},
    {"case.source.SR0", "initial horizontal spread", "m"},
    {"case.source.SZ0", "initial vertical spread", "m"},
    {"case.meteorology.UWIND", "wind speed", "m/s", true},
    {"case.meteorology.ZMIX", "mixing height", "m", true},
    {"case.meteorology.TSAMP", "sampling time", "s", true},
    {"case.meteorology.KCAT", "stability category", "", true},
    {"case.receptors", "receptors", "km, m, m", true},
    {"case.CCRIT", "critical concentration", "g/m3", true},
    {"case.ISEL", "plotted sampling time", ""},
    {"case.DMIN", "maximum searched beyond", "km"},
    // KTL
    {"emissionRate", "pollutant emission rate", "kg/s"},
    {"exitVelocity", "exit velocity", "m/s"},
    {"stackDiameter", "stack inner diameter", "m"},
    {"exitTemperature", "exhaust temperature", "K"},
    {"stackHeight", "release height", "m"},
    {"pollutantVolPercent", "pollutant in the exhaust", "vol %"},
    {"exhaustMolWeight", "exhaust molecular weight", "g/mol"},
    {"exhaustMassFlow", "exhaust mass flow", "kg/s"},
    {"pollutantMolWeight", "pollutant molecular weight", "g/mol"},
    {"releaseDuration", "release duration", "min"},
    {"averagingTime", "averaging time", "min"},
    {"windSpeeds", "10-m wind speeds", "m/s"},
    {"receptorDistances", "receptor distances", "m"},
    {"ambientTemps", "ambient temperatures, classes A to F", "K"},
    {"ruralFlag", "urban or rural", ""},
    {"outputOption", "report destination", ""},
    {"outputFileName", "report file", ""},
    {"plotFlag", "plot flag", ""},
    // the tables any scenario may add
    {"averaging.1h", "1-hour persistence ratio", ""},
    {"averaging.3h", "3-hour persistence ratio", ""},
    {"averaging.8h", "8-hour persistence ratio", ""},
    {"averaging.24h", "24-hour persistence ratio", ""},
    {"averaging.annual", "annual persistence ratio", ""},
    {"limits.unit", "unit of the limits", ""},
    {"limits.molecular_weight", "molecular weight", "g/mol"},
    {"limits.1h", "1-hour limit", "ug/m3"},
    {"limits.3h", "3-hour limit", "ug/m3"},
    {"limits.8h", "8-hour limit", "ug/m3"},
    {"limits.24h", "24-hour limit", "ug/m3"},
    {"limits.annual", "annual limit", "ug/m3"},
    {"concern.unit", "unit of the levels of concern", ""},
    {"concern.molecular_weight", "molecular weight", "g/mol"},
    {"concern.levels", "levels of concern", "ug/m3"},
    {"location.latitude", "latitude", "degrees"},
    {"location.longitude", "longitude", "degrees"},
    {"report.facility", "facility", ""},
    {"report.pollutant", "pollutant", ""},
    {"report.author", "author", ""},
    {"report.notes", "notes", ""},
};

// `path` with every "[n]" index dropped ("case[2].source.QMASS" gives
// "case.source.QMASS").
inline std::string fieldKey(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '[') {
            const auto close = path.find(']', i);
            if (close == std::string_view::npos) break;
            i = close;
            continue;
        }
        out += path[i];
    }
    return out;
}

// The entry of a field by its path (indices allowed); nullopt for a path
// the table does not hold.
inline std::optional<FieldName> fieldName(std::string_view path) {
    const std::string key = fieldKey(path);
    for (const auto& f : kFieldNames)
        if (f.key == key) return f;
    return std::nullopt;
}

// The human names of the results: the procedures and sampling times that
// key result.json's maxima, for whatever shows a result to a person (the
// page's result view). Same shape as the field names; no unit.
inline constexpr FieldName kResultNames[] = {
    {"simple_terrain", "simple terrain", ""},
    {"complex_terrain", "complex terrain (24-hour)", ""},
    {"building_cavity_1", "building cavity 1", ""},
    {"building_cavity_2", "building cavity 2", ""},
    {"inversion_breakup_fumigation", "inversion break-up fumigation", ""},
    {"shoreline_fumigation", "shoreline fumigation", ""},
    {"instantaneous", "instantaneous", ""},
    {"1_min", "1-minute average", ""},
    {"5_min", "5-minute average", ""},
    {"15_min", "15-minute average", ""},
    {"60_min", "60-minute average", ""},
    {"offsite", "offsite, from the fenceline out", ""},
};

// The entry of a result key ("building_cavity_1"); nullopt for a key the
// table does not hold.
inline std::optional<FieldName> resultName(std::string_view key) {
    for (const auto& f : kResultNames)
        if (f.key == key) return f;
    return std::nullopt;
}

}  // namespace plumehost
