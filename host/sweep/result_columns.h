// The lines of results.csv: a row's outcome, its cells and its maxima
// flattened under the columns of the models the inventory names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumehost {

// How a row ended: its model run and results read (Ok); the run, the host's
// work for it or its files failed (Failed); or it was never run, its cells
// or id not being a valid scenario (Invalid).
enum class RowStatus { Ok, Failed, Invalid };
// The word results.csv, failures.log and the other hosts give a status:
// "ok", "failed" or "invalid".
std::string_view statusWord(RowStatus s);
// The status a word of results.csv names; none for any other text.
std::optional<RowStatus> rowStatusNamed(std::string_view word);

struct RowOutcome {
    std::size_t row = 0;  // 1 for the first row under the header
    std::string id;
    std::string model;                     // once the row is read
    RowStatus status = RowStatus::Failed;  // set by every path that ends a row
    std::string message;
    bool reused = false;            // a complete earlier result was kept
    nlohmann::ordered_json maxima;  // and the other members results.csv shows (controlling, receptors)
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    nlohmann::ordered_json assessment;  // averaging, limits, levels of concern of result.json (empty: none asked)
    std::string digest;                 // of the model input (result.json's input_digest); empty when not checked
    std::string sourceDigest;           // of the bytes of the scenario file the row reads; empty: none
    double modelSeconds = 0, hostSeconds = 0;
    std::string line;  // the row's line of results.csv, with its line end
};

// The result columns of results.csv for a model: "procedure.quantity" as
// in result.json's maxima. A sweep lists those of every model its rows
// name (rows that pass the checks), in the order valtor, puff, ktl, so
// inventories of one model give one header whatever their rows compute.
std::vector<std::string> resultColumns(std::string_view model);
// The columns after every model's (and before those of averaging, limits
// and levels of concern): the controlling maximum and the plausibility
// warnings.
std::vector<std::string> trailingColumns();

// The header line of results.csv (with its line end) for an inventory
// header and the models of its rows (any order; listed valtor, puff, ktl),
// without the columns of averaging, limits and levels of concern (runRows
// gives the full header line).
std::string resultsHeader(const std::vector<std::string>& header, const std::vector<std::string>& models);

// For the sweep's own files.
namespace sweeping {

// The models in the order their columns are listed.
inline constexpr std::array<const char*, 3> kModels = {"valtor", "puff", "ktl"};

// The result columns of the models named (any order), then the trailing
// columns.
std::vector<std::string> columnsOf(const std::vector<std::string>& models);

// The members of result.json beside the maxima that results.csv shows as
// "name.quantity" columns too, put into `flat` (the row's maxima).
void keepExtras(const nlohmann::ordered_json& result, nlohmann::ordered_json& flat);

// The row's line of results.csv, with its line end.
std::string resultLine(const RowOutcome& r, const std::vector<std::string>& header,
                       const std::vector<std::string>& cells, const std::vector<std::string>& columns);

// The header line of results.csv for an inventory header and its result
// columns.
std::string headerLine(const std::vector<std::string>& header, const std::vector<std::string>& columns);

}  // namespace sweeping
}  // namespace plumehost
