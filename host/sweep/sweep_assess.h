// What a sweep row answers beyond its maxima (averaging periods, limits,
// levels of concern): kept with the row, written as trailing columns of
// results.csv when any row has them, and summed up in the sweep's report.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/scenario.h"
#include "host/report/report.h"

namespace plumehost {

// The blocks "averaging", "limits" and "levels_of_concern" of a row's
// result.json (an empty object when it has none).
nlohmann::ordered_json rowAssessment(const nlohmann::ordered_json& result);

// The blocks of a row whose earlier result is kept, from its maxima. None
// when they cannot be had so (levels of concern need the model's own
// tables): the row then runs again.
std::optional<nlohmann::ordered_json> keptRowAssessment(const Scenario& s, const nlohmann::ordered_json& maxima);

// The trailing columns of results.csv, fixed before the rows run from what
// the inventory's rows may ask: with limits or averaging anywhere (a
// column "limits..." or "averaging..." with a value, or a scenario file
// with such a table) the five periods' "averaging.<p>.ratio",
// ".concentration_ug_m3", ".procedure" and "limits.<p>.limit_ug_m3", ".pass",
// ".ratio", ".allowable_emission_g_s"; with levels of concern, for each
// level n up to the most any row gives "levels_of_concern.<n>.level_ug_m3"
// and per series of the models named ".<series>.distance_m",
// ".<series>.beyond_last_distance". None when no row asks.
class AssessmentColumns {
public:
    // One row: its cells under `header` and its scenario file's document
    // (null when it has none).
    void note(const std::vector<std::string>& header, const std::vector<std::string>& cells, const toml::table* base);
    std::vector<std::string> columns() const;

private:
    bool permit_ = false, puff_ = false, ktl_ = false;
    std::size_t levels_ = 0;
};

// Puts a row's blocks into its flat "column -> cell" map.
void addAssessmentCells(const nlohmann::ordered_json& assessment, std::map<std::string, std::string>& flat);

// The sweep's summary report, from its results.csv: the rows sorted by
// their largest ratio to a limit (then by their maximum; the first
// kReportRows of them), and the distribution of the maxima of all rows.
inline constexpr std::size_t kReportRows = 500;
Report sweepReport(const std::filesystem::path& resultsCsv, const std::string& inventory);

}  // namespace plumehost
