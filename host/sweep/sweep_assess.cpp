// Sweep rows' assessments.
#include "host/sweep/sweep_assess.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/analysis/permit.h"
#include "host/core/results.h"
#include "host/sweep/sweep.h"
#include "platform/version.h"

namespace plumehost {
using nlohmann::ordered_json;

ordered_json rowAssessment(const ordered_json& result) {
    ordered_json out = ordered_json::object();
    for (const char* k : {"averaging", "limits", "levels_of_concern"})
        if (result.contains(k)) out[k] = result[k];
    return out;
}

std::optional<ordered_json> keptRowAssessment(const Scenario& s, const ordered_json& maxima) {
    ordered_json result = ordered_json::object();
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        if (wantsPermit(*v)) addPermitJson(assessPermit(*v, maxima), result);
    } else if (const auto* p = std::get_if<PuffScenario>(&s); p && p->concern) {
        return std::nullopt;
    } else if (const auto* k = std::get_if<KtlScenario>(&s); k && k->concern) {
        return std::nullopt;
    }
    return rowAssessment(result);
}

namespace {

std::string cell(const ordered_json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return fmt::format("{}", v.get<double>());
    return v.dump();
}

// The flat fields of one row's blocks, in order.
std::vector<std::pair<std::string, std::string>> flatten(const ordered_json& a) {
    std::vector<std::pair<std::string, std::string>> out;
    if (a.contains("averaging"))
        for (const auto& [p, e] : a["averaging"]["estimates"].items()) {
            out.emplace_back("averaging." + p + ".ratio", cell(a["averaging"]["ratios"][p]));
            out.emplace_back("averaging." + p + ".concentration_ug_m3", cell(e["concentration_ug_m3"]));
            out.emplace_back("averaging." + p + ".procedure", cell(e["procedure"]));
        }
    if (a.contains("limits"))
        for (const auto& [p, e] : a["limits"]["periods"].items())
            for (const char* k : {"limit_ug_m3", "pass", "ratio", "allowable_emission_g_s"})
                out.emplace_back("limits." + p + "." + k, cell(e[k]));
    if (a.contains("levels_of_concern")) {
        const auto& levels = a["levels_of_concern"]["levels"];
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const std::string n = fmt::format("levels_of_concern.{}.", i + 1);
            out.emplace_back(n + "level_ug_m3", cell(levels[i]["level_ug_m3"]));
            for (const auto& [series, d] : levels[i]["distances"].items()) {
                out.emplace_back(n + series + ".distance_m", cell(d["distance_m"]));
                out.emplace_back(n + series + ".beyond_last_distance", cell(d["beyond_last_distance"]));
            }
        }
    }
    return out;
}

}  // namespace

void addAssessmentCells(const ordered_json& assessment, std::map<std::string, std::string>& flat) {
    if (!assessment.is_object()) return;
    for (auto& [k, v] : flatten(assessment)) flat[k] = v;
}

namespace {

const char* const kPuffSeries[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};

std::size_t words(std::string_view s) {
    std::size_t n = 0;
    bool in = false;
    for (char c : s) {
        const bool sep = c == ' ' || c == ';' || c == '\t';
        if (!sep && !in) ++n;
        in = !sep;
    }
    return n;
}

}  // namespace

void AssessmentColumns::note(const std::vector<std::string>& header, const std::vector<std::string>& cells,
                             const toml::table* base) {
    std::string model;
    bool concern = false;
    std::size_t levels = 0;
    if (base) {
        if (auto m = (*base)["model"].value<std::string>()) model = *m;
        if (base->contains("limits") || base->contains("averaging")) permit_ = true;
        if (const auto* c = (*base)["concern"].as_table()) {
            concern = true;
            if (const auto* l = (*c)["levels"].as_array()) levels = l->size();
        }
    }
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) {
        if (cells[i].find_first_not_of(" \t") == std::string::npos) continue;
        const std::string& h = header[i];
        if (h == "model") model = cells[i];
        else if (h.rfind("limits.", 0) == 0 || h.rfind("averaging.", 0) == 0) permit_ = true;
        else if (h == "concern.levels") concern = true, levels = words(cells[i]);
        else if (h.rfind("concern.", 0) == 0) concern = true;
    }
    const auto b = model.find_first_not_of(' '), e = model.find_last_not_of(' ');
    model = b == std::string::npos ? std::string() : model.substr(b, e - b + 1);
    if (concern && (model == "puff" || model == "ktl")) {
        (model == "puff" ? puff_ : ktl_) = true;
        levels_ = std::max(levels_, std::min<std::size_t>(levels, 10));
    }
}

std::vector<std::string> AssessmentColumns::columns() const {
    std::vector<std::string> out;
    if (permit_) {
        for (Period p : kPeriods)
            for (const char* k : {"ratio", "concentration_ug_m3", "procedure"})
                out.push_back(fmt::format("averaging.{}.{}", periodKey(p), k));
        for (Period p : kPeriods)
            for (const char* k : {"limit_ug_m3", "pass", "ratio", "allowable_emission_g_s"})
                out.push_back(fmt::format("limits.{}.{}", periodKey(p), k));
    }
    for (std::size_t n = 1; n <= levels_; ++n) {
        out.push_back(fmt::format("levels_of_concern.{}.level_ug_m3", n));
        std::vector<std::string> series;
        if (puff_) series.assign(std::begin(kPuffSeries), std::end(kPuffSeries));
        if (ktl_) series.push_back("offsite");
        for (const auto& s : series) {
            out.push_back(fmt::format("levels_of_concern.{}.{}.distance_m", n, s));
            out.push_back(fmt::format("levels_of_concern.{}.{}.beyond_last_distance", n, s));
        }
    }
    return out;
}

namespace {

// A row of results.csv as the sweep report ranks it.
struct ReportRow {
    std::string row, id, status;
    double maximum = -1;
    std::string procedure;
    std::optional<double> ratio;
    std::string period;
    std::optional<bool> pass;
    std::string message, warnings;
};

// The rows of results.csv with each one's largest maximum and largest
// ratio to a limit, ranked: by ratio, then rows without limits by their
// maximum. `ok` and `failed` count them by status.
std::vector<ReportRow> rankedRows(const std::filesystem::path& resultsCsv, std::size_t& ok, std::size_t& failed) {
    std::vector<ReportRow> rows;
    CsvReader reader(resultsCsv);
    std::vector<std::string> header, cells;
    if (!reader.next(header)) throw std::runtime_error(resultsCsv.string() + " is empty");
    // The columns of the maxima and of the limits, by position.
    std::vector<std::pair<std::size_t, std::string>> maxima, ratios;
    std::optional<std::size_t> messageColumn, warningsColumn;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string& h = header[i];
        if (h == "message") messageColumn = i;
        if (h == "warnings") warningsColumn = i;
        for (const char* unit : {".concentration_ug_m3", ".concentration_g_m3"}) {
            const std::string u(unit);
            if (h.size() > u.size() && h.compare(h.size() - u.size(), u.size(), u) == 0 &&
                h.rfind("averaging.", 0) != 0)
                maxima.emplace_back(i, h.substr(0, h.size() - u.size()) + (u == ".concentration_g_m3" ? "*" : ""));
        }
        if (h.rfind("limits.", 0) == 0 && h.size() > 13 && h.compare(h.size() - 6, 6, ".ratio") == 0)
            ratios.emplace_back(i, h.substr(7, h.size() - 13));
    }
    while (reader.next(cells)) {
        auto at = [&](std::size_t i) -> std::string { return i < cells.size() ? cells[i] : std::string(); };
        ReportRow r;
        r.row = at(0), r.id = at(1), r.status = at(2);
        if (messageColumn) r.message = at(*messageColumn);
        if (warningsColumn) r.warnings = at(*warningsColumn);
        (rowStatusNamed(r.status) == RowStatus::Ok ? ok : failed) += 1;
        for (const auto& [i, proc] : maxima) {
            const auto v = reportNumber(at(i));
            if (!v) continue;
            const bool grams = !proc.empty() && proc.back() == '*';
            const double c = grams ? *v * 1.0e6 : *v;
            if (c > r.maximum) r.maximum = c, r.procedure = grams ? proc.substr(0, proc.size() - 1) : proc;
        }
        for (const auto& [i, period] : ratios) {
            const auto v = reportNumber(at(i));
            if (v && (!r.ratio || *v > *r.ratio)) r.ratio = *v, r.period = period, r.pass = *v <= 1.0;
        }
        rows.push_back(std::move(r));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
        if (a.ratio.has_value() != b.ratio.has_value()) return a.ratio.has_value();
        if (a.ratio && *a.ratio != *b.ratio) return *a.ratio > *b.ratio;
        return a.maximum > b.maximum;
    });
    return rows;
}

// The table of the first kReportRows rows by rank; the rows whose inputs
// drew a warning are marked, their marks in `warned`.
ReportTable rankTable(const std::vector<ReportRow>& rows,
                      std::vector<std::pair<std::string, const ReportRow*>>& warned) {
    ReportTable t;
    t.columns = {"rank",           "row",    "id",     "status", "maximum (ug/m3)", "procedure", "worst period",
                 "estimate/limit", "result", "warning"};
    t.numeric = {true, true, false, false, true, false, false, true, false, false};
    // A row whose inputs drew a warning is marked beside its rank, the
    // warnings themselves listed after the table.
    for (std::size_t k = 0; k < rows.size() && k < kReportRows; ++k) {
        const ReportRow& r = rows[k];
        std::string mark = "-";
        if (!r.warnings.empty()) {
            warned.push_back({fmt::format("W{}", warned.size() + 1), &r});
            mark = warned.back().first;
        }
        t.rows.push_back({std::to_string(k + 1), r.row, r.id, r.status, r.maximum >= 0 ? shortNumber(r.maximum) : "-",
                          r.maximum >= 0 ? r.procedure : "-", r.ratio ? r.period : "-",
                          r.ratio ? fmt::format("{:.3f}", *r.ratio) : "-", r.pass ? (*r.pass ? "PASS" : "FAIL") : "-",
                          mark});
    }
    return t;
}

}  // namespace

Report sweepReport(const std::filesystem::path& resultsCsv, const std::string& inventory) {
    std::size_t ok = 0, failed = 0;
    const std::vector<ReportRow> rows = rankedRows(resultsCsv, ok, failed);

    Report rep;
    rep.title = "Sweep of " + inventory;
    rep.subtitle = fmt::format("{} rows: {} ok, {} not ok{}", rows.size(), ok, failed,
                               failed > 0 ? " (listed under \"Rows not ok\")" : "");
    std::size_t passing = 0, failing = 0;
    for (const auto& r : rows)
        if (r.pass) ++(*r.pass ? passing : failing);
    rep.facts = {{"Inventory", inventory},
                 {"Rows with limits",
                  fmt::format("{} ({} pass every limit, {} fail one or more)", passing + failing, passing, failing)},
                 {"Program version", platform::versionText()},
                 {"Date", reportDate()}};
    std::vector<std::pair<std::string, const ReportRow*>> warned;
    const ReportTable t = rankTable(rows, warned);
    std::string text =
        "Each row's largest ratio of estimate to limit over the periods its limits give, then rows without limits by "
        "their largest maximum. A mark W1, W2, ... in the last column: the row's inputs drew a warning (listed "
        "below); read its numbers with it.";
    if (rows.size() > kReportRows)
        text += fmt::format(" The first {} of {} rows; all are in results.csv.", kReportRows, rows.size());
    rep.sections.push_back({"Rows by ratio to the limit", text, t, ""});
    if (!warned.empty()) {
        ReportTable w{{"mark", "row", "id", "warning"}, {}, {false, true, false, false}};
        for (const auto& [mark, r] : warned) w.rows.push_back({mark, r->row, r->id, r->warnings});
        rep.sections.push_back({"Warnings of the ranked rows", "", w, ""});
    }
    // The rows that gave no result, by name, with what stopped them.
    ReportTable f{{"row", "id", "status", "why"}, {}, {true, false, false, false}};
    for (const auto& r : rows)
        if (rowStatusNamed(r.status) != RowStatus::Ok) f.rows.push_back({r.row, r.id, r.status, r.message});
    if (!f.rows.empty())
        rep.sections.push_back(
            {"Rows not ok", fmt::format("{} rows gave no result; failures.log holds the same.", f.rows.size()), f, ""});
    ReportPlot p;
    p.title = "Maxima across the inventory";
    std::vector<double> values;
    for (const auto& r : rows)
        if (r.maximum > 0) values.push_back(r.maximum);
    std::sort(values.begin(), values.end(), std::greater<>());
    for (std::size_t k = 0; k < values.size(); ++k) p.curve.points.push_back({static_cast<double>(k + 1), values[k]});
    p.marks.logX = false;
    p.marks.logY = true;
    p.marks.xLabel = "Rows ranked by their largest maximum";
    if (!p.curve.points.empty()) rep.plots.push_back(p);
    return rep;
}

}  // namespace plumehost
