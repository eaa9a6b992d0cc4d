// What the page is answered, apart from how it asks: the server's handlers
// (serve.cpp) and the WebAssembly module of the page without a server
// (wasm/entry.cpp) both call these, so the two give the same answers to
// the same requests. Nothing here knows of HTTP, threads or the server's
// store of runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/assessment.h"
#include "host/core/scenario.h"
#include "host/sweep/sweep.h"

namespace plumehost {

// An answer: its HTTP status (200 for a good one) and body.
struct PageAnswer {
    int status = 200;
    nlohmann::ordered_json body;
};

// GET /api/template/<model>: the template as the form edits it. The model
// is one of valtor, puff, ktl.
PageAnswer templateAnswer(const std::string& model);

// GET /api/names: the human names of the fields and results.
PageAnswer namesAnswer();

// POST /api/open: a scenario file's document, or why it cannot be opened.
PageAnswer openAnswer(std::string_view text);

// The 422 answer of a scenario with problems ("nothing was run").
PageAnswer problemsAnswer(const std::vector<Problem>& problems);

// A number the page gives in a request ("1.5"): none when the text is
// empty, false when it is not a finite number.
bool pageNumber(const std::string& text, std::optional<double>& out);

// A solve request of the page (POST /api/solve?what=&limit=&from=&to=&step=),
// its values checked.
struct PageSolve {
    ValtorScenario scenario;
    std::string what;  // "height" or "emission"
    Period period = Period::Hour1;
    double limit = 0;                 // ug/m3
    double from = 0, to = 0, by = 1;  // the heights searched (m)
};

// The request, or the 400 answer that refuses it. `from`, `to` and `step`
// are absent when not given; `badNumber` says one of them was given and is
// not a number.
struct SolveCheck {
    std::optional<PageSolve> request;
    PageAnswer refusal;
};
SolveCheck checkSolve(const Scenario& scenario, const std::string& what, const std::string& limit,
                      std::optional<double> from, std::optional<double> to, std::optional<double> step, bool badNumber);

// Solves, writing solve.json (and, for a height, solve.csv and solve.svg)
// in `dir`. Returns the run's message: the answer, or what complies with
// nothing. Throws std::exception when the solve cannot be done.
std::string solveInFolder(const PageSolve& request, const std::filesystem::path& dir);

// An inventory the page sent for a sweep: its table, or the answer that
// refuses it (413 past the rows or columns taken, 400 for a text that
// cannot be used). `tooManyRows` words the refusal of `rows` rows.
struct InventoryCheck {
    std::optional<CsvTable> table;
    PageAnswer refusal;
};
InventoryCheck checkInventory(std::string_view text, std::size_t maxRows,
                              const std::function<std::string(std::size_t rows)>& tooManyRows);

// The failed rows a sweep shows, the first ones (results.csv has them all).
inline constexpr std::size_t kShownFailures = 200;

// Runs the rows of a checked inventory in process, `jobs` at a time, and
// writes results.csv in `dir`. `progress` hears of every row as it ends.
// Returns the run's message ("998 of 1,000 ok, 2 not ok"). Throws
// std::exception when the sweep cannot be done.
std::string sweepInFolder(const CsvTable& table, const std::filesystem::path& dir, unsigned jobs,
                          const RowProgress& progress);

// A failed row as the page lists it.
nlohmann::ordered_json failedRow(const RowOutcome& o);

// What the page shows of a run, a sweep, a solve or a study: its record
// (id, kind, status and the rest) and what its files hold, read through
// `file` (none when the run has no file of that name). `state` is a
// sweep's or study's progress, shown under "sweep" or "study".
nlohmann::ordered_json runDetails(const nlohmann::ordered_json& record,
                                  const std::function<std::optional<std::string>(const char* name)>& file,
                                  const nlohmann::ordered_json& state);

// A sweep's progress from its results.csv alone (a sweep that has ended).
nlohmann::ordered_json sweepStateOf(const std::optional<std::string>& resultsCsv);

}  // namespace plumehost
