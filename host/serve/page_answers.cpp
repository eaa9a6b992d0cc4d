// The page's answers, shared by the server and the WebAssembly module.
#include "host/serve/page_answers.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "host/analysis/solve.h"
#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/templates.h"
#include "host/core/text.h"
#include "host/output/field_names.h"
#include "host/serve/serve_form.h"
#include "host/serve/serve_rules.h"
#include "host/sweep/spreadsheet_copy.h"

namespace plumehost {
namespace fs = std::filesystem;
// Kept in the order written: the maxima as the model lists them.
using json = nlohmann::ordered_json;

namespace {

PageAnswer refusal(int status, const std::string& message) { return {status, json{{"error", message}}}; }

// The columns of a sweep inventory taken.
constexpr std::size_t kMaxColumns = 500;

// The rows of results.csv the page shows at most (the download has all).
constexpr std::size_t kShownRows = 5000;

// curve.csv as the page shows it: its columns and its rows of cells.
json curveJson(const std::string& csv) {
    json out{{"columns", json::array()}, {"rows", json::array()}};
    try {
        const CsvTable t = parseCsv(csv);
        out["columns"] = t.header;
        out["rows"] = t.rows;
    } catch (const std::exception&) {
    }
    return out;
}

// results.csv as the page shows it: its columns and its first rows.
json resultsTable(const std::string& csv) {
    json out{{"columns", json::array()}, {"rows", json::array()}, {"total", 0}};
    try {
        const CsvTable t = parseCsv(csv);
        out["columns"] = t.header;
        out["total"] = t.rows.size();
        for (std::size_t i = 0; i < t.rows.size() && i < kShownRows; ++i) out["rows"].push_back(t.rows[i]);
    } catch (const std::exception&) {
    }
    return out;
}

// "998 of 1,000 ok, 2 not ok" ("1,000 of 1,000 ok" when every row is ok).
std::string sweepCounts(std::size_t ok, std::size_t rows) {
    std::string out = fmt::format("{} of {} ok", groupedCount(ok), groupedCount(rows));
    if (ok < rows) out += fmt::format(", {} not ok", groupedCount(rows - ok));
    return out;
}

}  // namespace

bool pageNumber(const std::string& text, std::optional<double>& out) {
    if (text.empty()) return true;
    const NumberText n = readNumberText(text);
    if (n.kind == NumberText::Kind::Whole) out = static_cast<double>(n.whole);
    else if (n.kind == NumberText::Kind::Real) out = n.real;
    else return false;
    return std::isfinite(*out);
}

PageAnswer templateAnswer(const std::string& model) {
    const std::string text = *scenarioTemplate(model);
    return {200, json{{"model", model}, {"doc", editableDocument(toml::parse(text))}}};
}

PageAnswer namesAnswer() {
    json fields = json::object(), results = json::object();
    for (const auto& f : kFieldNames) fields[std::string(f.key)] = {{"name", f.name}, {"unit", f.unit}};
    for (const auto& r : kResultNames) results[std::string(r.key)] = r.name;
    return {200, json{{"fields", fields}, {"results", results}}};
}

PageAnswer openAnswer(std::string_view text) {
    try {
        const toml::table doc = parseToml(text, "scenario.toml");
        const auto* model = doc.get_as<std::string>("model");
        if (!model || !scenarioTemplate(model->get()))
            return refusal(422, "the file does not say model = \"valtor\", \"puff\" or \"ktl\"");
        return {200, json{{"model", model->get()}, {"doc", editableDocument(doc)}}};
    } catch (const toml::parse_error& e) {
        return refusal(400,
                       fmt::format("the file is not valid TOML (line {}): {}", e.source().begin.line, e.description()));
    }
}

PageAnswer problemsAnswer(const std::vector<Problem>& problems) {
    json list = json::array();
    for (const auto& p : problems) list.push_back(describe(p));
    return {422, json{{"error", "the scenario has problems; nothing was run"}, {"problems", list}}};
}

SolveCheck checkSolve(const Scenario& scenario, const std::string& what, const std::string& limitText,
                      std::optional<double> from, std::optional<double> to, std::optional<double> step,
                      bool badNumber) {
    const auto* v = std::get_if<ValtorScenario>(&scenario);
    if (!v)
        return {std::nullopt, refusal(400, fmt::format("this is a {} scenario; solve works on valtor scenarios",
                                                       modelName(scenario)))};
    if (what != "height" && what != "emission")
        return {std::nullopt,
                refusal(400, "what must be \"height\" (the stack height) or \"emission\" (the emission rate)")};
    const auto period = periodNamed(limitText);
    if (!period) return {std::nullopt, refusal(400, "limit must be one of 1h, 3h, 8h, 24h, annual")};
    if (!v->limits || !v->limits->ugm3[periodIndex(*period)])
        return {std::nullopt,
                refusal(400, fmt::format("the scenario gives no {} limit in [limits]", periodKey(*period)))};
    const double limit = *v->limits->ugm3[periodIndex(*period)];
    if (badNumber) return {std::nullopt, refusal(400, "from, to and step must be numbers of metres")};
    const HeightRange range = defaultHeightRange(*v);
    const double lo = from.value_or(range.from), hi = to.value_or(range.to), by = step.value_or(1.0);
    if (what == "height") {
        if (!(lo > 0) || !(hi >= lo) || hi > 1.0e5)
            return {std::nullopt,
                    refusal(400, fmt::format("the range {} to {} m cannot be searched: heights start above 0 m and "
                                             "end at most at 100000 m",
                                             lo, hi))};
        if (!(by >= 0.1) || (hi - lo) / by > 20000)
            return {std::nullopt, refusal(400, "step must be at least 0.1 m and give at most 20000 heights")};
    }
    return {PageSolve{*v, what, *period, limit, lo, hi, by}, {}};
}

std::string solveInFolder(const PageSolve& q, const fs::path& dir) {
    const Period p = q.period;
    json out{{"what", q.what}, {"period", periodKey(p)}, {"limit_ug_m3", q.limit}};
    if (q.what == "height") {
        std::vector<std::string> files;
        const HeightSolution s = solveHeightFiles(q.scenario, p, q.limit, q.from, q.to, q.by, dir, true, files);
        out["from_m"] = s.from, out["to_m"] = s.to, out["step_m"] = s.step;
        out["evaluations"] = s.evaluations;
        out["crossings"] = json::array();
        for (const auto& c : s.crossings)
            out["crossings"].push_back({{"failing_m", c.failing}, {"passing_m", c.passing}, {"upward", c.upward}});
        out["answer_m"] = s.answer ? json(*s.answer) : json(nullptr);
        out["answer"] = s.answer ? heightAnswer(s) : std::string();
        if (s.answer) {
            for (const auto& pt : s.points)
                if (pt.height == *s.answer && pt.value.estimate)
                    out["estimate_ug_m3"] = *pt.value.estimate, out["procedure"] = pt.value.procedure;
        } else {
            const SolvePoint& top = s.points.back();
            out["none"] = fmt::format(
                "no stack height from {:.1f} to {:.1f} m keeps the {} estimate within {} ug/m3 (at {:.1f} m: {})",
                s.from, s.to, periodKey(p), shortNumber(q.limit), top.height,
                top.value.estimate ? shortNumber(*top.value.estimate) + " ug/m3, " + top.value.procedure
                                   : "no estimate: " + top.value.failure);
        }
    } else {
        const EmissionAnswer a = solveEmission(q.scenario, p);
        out["emission_rate_g_s"] = q.scenario.Q;
        if (!a.failure.empty()) out["none"] = "the model run failed: " + a.failure;
        else if (!a.rate) out["none"] = a.none;
        if (a.permit) {
            const PeriodResult& pr = a.permit->periods[periodIndex(p)];
            if (pr.estimate) out["estimate_ug_m3"] = *pr.estimate, out["procedure"] = pr.procedure;
        }
        out["answer_g_s"] = a.rate ? json(*a.rate) : json(nullptr);
        out["answer"] = a.rate ? fmt::format("Q = {} g/s", *a.rate) : std::string();
    }
    writeFile(dir / "solve.json", out.dump(2) + "\n");
    std::string message = out.value("answer", "");
    if (message.empty()) message = "nothing complies: " + out.value("none", "");
    return message;
}

InventoryCheck checkInventory(std::string_view text, std::size_t maxRows,
                              const std::function<std::string(std::size_t rows)>& tooManyRows) {
    // Counted before anything is kept: an inventory past the limits is
    // refused without holding its cells.
    const CsvDialect dialect = detectCsvDialect(text);
    const std::string_view body = text.substr(dialect.bom);
    const CsvCount count = countCsv(body, maxRows, dialect.separator);
    if (count.rows > maxRows)
        return {std::nullopt, refusal(413, tooManyRows(countCsv(body, SIZE_MAX, dialect.separator).rows))};
    if (count.headerCells > kMaxColumns)
        return {std::nullopt, refusal(413, fmt::format("the inventory has {} columns; this server takes at most {}",
                                                       count.headerCells, kMaxColumns))};
    if (count.longRow)
        return {std::nullopt,
                refusal(400, fmt::format("the inventory is not valid CSV: row {} has {} cells, the header {}",
                                         count.longRow, count.longRowCells, count.headerCells))};
    CsvTable table;
    try {
        // Read as plumehost sweep reads a file: a spreadsheet's export
        // (';' with decimal commas, a byte-order mark, tabs) too.
        table = parseInventory(text);
    } catch (const std::exception& e) {
        return {std::nullopt, refusal(400, fmt::format("the inventory is not valid CSV: {}", e.what()))};
    }
    if (count.badUtf8) {
        const std::string column = count.badCell >= 1 && count.badCell <= table.header.size() && count.badRecord > 0
                                       ? fmt::format(" ({})", escapedUtf8(shownText(table.header[count.badCell - 1])))
                                       : std::string();
        return {std::nullopt,
                refusal(400, fmt::format("the inventory is not UTF-8: {}, column {}{} has the byte 0x{:02X}; save it "
                                         "as UTF-8 (CSV UTF-8 in a spreadsheet) and send it again",
                                         count.badRecord == 0 ? std::string("the header")
                                                              : fmt::format("row {}", count.badRecord),
                                         count.badCell, column, count.badByte))};
    }
    if (table.header.empty() ||
        std::all_of(table.header.begin(), table.header.end(), [](const std::string& h) { return h.empty(); }))
        return {std::nullopt, refusal(400, "the inventory has no header row")};
    if (const auto problems = headerProblems(table.header); !problems.empty()) {
        std::string all;
        for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
        return {std::nullopt, refusal(400, "the inventory's header cannot be used: " + all)};
    }
    if (std::find(table.header.begin(), table.header.end(), "scenario") != table.header.end())
        return {std::nullopt,
                refusal(400,
                        "the inventory has a scenario column, which names files on the server's machine; give "
                        "every field in its own column instead")};
    if (table.rows.empty()) return {std::nullopt, refusal(400, "the inventory has a header row and no rows")};
    if (table.rows.size() > maxRows) return {std::nullopt, refusal(413, tooManyRows(table.rows.size()))};
    return {std::move(table), {}};
}

json failedRow(const RowOutcome& o) {
    return {{"row", o.row}, {"id", o.id}, {"status", statusWord(o.status)}, {"message", o.message}};
}

std::string sweepInFolder(const CsvTable& table, const fs::path& dir, unsigned jobs, const RowProgress& progress) {
    RowsOptions ro;
    ro.jobs = jobs;
    ro.run.inProcess = true;
    ro.run.plots = false;
    ro.source = "inventory.csv";
    ro.baseDir = dir;  // no scenario column: nothing is read from it
    std::string header;
    const auto outcomes = runRows(table.header, table.rows, ro, progress, nullptr, &header);
    std::string csv = header;
    std::size_t failed = 0;
    for (const auto& o : outcomes) {
        csv += o.line;
        if (o.status != RowStatus::Ok) ++failed;
    }
    writeFile(dir / "results.csv", csv);
    if (const std::string e = writeSpreadsheetCopy(dir / "results.csv", dir / kSpreadsheetResults); !e.empty())
        throw std::runtime_error(e);
    // A sweep that ran every row has ended well, whatever its rows'
    // outcomes: the message counts them.
    return sweepCounts(outcomes.size() - failed, outcomes.size());
}

json sweepStateOf(const std::optional<std::string>& resultsCsv) {
    json failures = json::array();
    std::size_t total = 0, failed = 0;
    if (resultsCsv) {
        try {
            const CsvTable t = parseCsv(*resultsCsv);
            total = t.rows.size();
            for (const auto& row : t.rows) {
                if (row.size() < 4 || rowStatusNamed(row[2]) == RowStatus::Ok) continue;
                if (++failed <= kShownFailures)
                    failures.push_back({{"row", row[0]}, {"id", row[1]}, {"status", row[2]}, {"message", row[3]}});
            }
        } catch (const std::exception&) {
        }
    }
    return json{{"total", total}, {"done", total}, {"failed", failed}, {"finished", true}, {"failures", failures}};
}

json runDetails(const json& record, const std::function<std::optional<std::string>(const char* name)>& file,
                const json& state) {
    json out = record;
    const std::string kind = record.value("kind", ""), status = record.value("status", "");
    // A file of the data folder may have been changed since the run: one
    // nested past what the server writes is not read.
    auto jsonFile = [&](const char* name) -> json {
        if (auto text = file(name)) {
            try {
                return parseOrderedJson(*text);
            } catch (const json::exception&) {
            }
        }
        return nullptr;
    };
    if (kind == "sweep") {
        out["sweep"] = state;
        if (status != "running")
            if (auto csv = file("results.csv")) out["table"] = resultsTable(*csv);
        return out;
    }
    if (kind == "uncertainty") {
        out["study"] = state;
        if (status == "running") return out;
        out["summary"] = jsonFile("summary.json");
        if (auto csv = file("sensitivity.csv")) out["sensitivity"] = curveJson(*csv);
        for (const char* plot : {"distribution.svg", "tornado.svg"})
            if (auto svg = file(plot)) out["plots"][plot] = *svg;
        return out;
    }
    if (kind == "solve") {
        if (status == "running") return out;
        out["solve"] = jsonFile("solve.json");
        if (auto csv = file("solve.csv")) out["curve"] = curveJson(*csv);
        if (auto svg = file("solve.svg")) out["svg"] = *svg;
        return out;
    }
    if (status == "running") return out;
    if (json result = jsonFile("result.json"); !result.is_null()) out["result"] = std::move(result);
    if (auto svg = file("plot.svg")) out["svg"] = *svg;
    if (auto csv = file("curve.csv")) out["curve"] = curveJson(*csv);
    if (auto scenario = file("scenario.toml")) out["scenario"] = *scenario;
    return out;
}

}  // namespace plumehost
