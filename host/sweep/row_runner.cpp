// Running one row of a sweep.
#include "host/sweep/row_runner.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/input_files.h"
#include "host/core/nesting.h"
#include "host/core/outdir.h"
#include "host/sweep/row_documents.h"
#include "host/sweep/sweep_assess.h"

namespace plumehost::sweeping {
using Clock = std::chrono::steady_clock;

namespace {

// True when `dir` holds a complete result of the same model input; its
// maxima are then taken over.
// In an inventory whose decimal mark is a comma, a number such as 1.200
// is read as 1.2 although a point there usually groups thousands: the
// row's warnings say so, before the model's.
void warnPointGrouped(const Plan& plan, const std::vector<std::string>& cells, RowOutcome& r) {
    auto warnings = nlohmann::ordered_json::array();
    for (std::size_t c = 0; c < cells.size() && c < plan.header.size(); ++c) {
        const std::string& name = plan.header[c];
        if (name.empty() || textField(name)) continue;
        for (const auto& n : pointGroupedNumbers(cells[c])) {
            // 1.200.000 is no number at all: the checks refuse it.
            if (std::count(n.begin(), n.end(), '.') != 1) continue;
            std::string whole = n;
            whole.erase(whole.find('.'), 1);
            warnings.push_back(
                {{"field", name},
                 {"message", fmt::format("= {}: read as {}, but this file writes decimals with a comma, where a "
                                         "point usually groups thousands; write {} if that is meant",
                                         n, std::strtod(n.c_str(), nullptr), whole)}});
        }
    }
    if (warnings.empty()) return;
    for (auto& w : r.warnings) warnings.push_back(std::move(w));
    r.warnings = std::move(warnings);
}

bool reusable(const fs::path& dir, const Scenario& s, nlohmann::ordered_json& maxima,
              nlohmann::ordered_json& warnings) {
    std::error_code ec;
    if (!fs::exists(dir / "result.json", ec)) return false;
    try {
        auto text = readFile(dir / "result.json");
        if (!text) return false;
        const auto old = parseOrderedJson(*text);
        if (old.value("status", "") != "ok" || old.value("input_digest", "") != inputDigest(modelInput(s)) ||
            !old.contains("maxima"))
            return false;
        maxima = old["maxima"];
        keepExtras(old, maxima);
        warnings = old.contains("warnings") ? old["warnings"] : nlohmann::ordered_json::array();
        return true;
    } catch (const std::exception&) {
        return false;  // unreadable: run the row again
    }
}

}  // namespace

RowOutcome RowRunner::operator()(Plan& plan, const Item& item, unsigned worker) const {
    RowOutcome r;
    r.row = item.index + 1;
    const auto hostStart = Clock::now();
    try {
        RowId id = rowId(plan, item.index, item.cells);
        r.id = id.id;
        if (!id.invalid.empty()) {
            r.status = RowStatus::Invalid;
            r.message = id.invalid;
        } else {
            toml::table doc;
            if (auto scenario = checkRow(plan, item.index, item.cells, r, rowsDir.empty() ? nullptr : &doc))
                runChecked(*scenario, doc, r, worker, hostStart);
        }
    } catch (const std::exception& e) {
        fail(r, std::string("the row could not be run: ") + e.what());
    }
    if (plan.decimalComma) warnPointGrouped(plan, item.cells, r);
    r.line = resultLine(r, plan.header, item.cells, plan.columns);
    return r;
}

void RowRunner::fail(RowOutcome& r, std::string message) {
    r.status = RowStatus::Failed;
    r.message = std::move(message);
}

bool RowRunner::rowFolder(const fs::path& dir, const Scenario& s, const toml::table& doc, RowOutcome& r) {
    std::error_code ec;
    const auto st = fs::symlink_status(dir, ec);
    if (st.type() != fs::file_type::not_found) {
        // An empty folder is taken too: one made by a sweep that was
        // stopped before it could mark it (nothing is in it to lose).
        if (st.type() != fs::file_type::directory || (!madeByTool(dir) && !fs::is_empty(dir, ec))) {
            fail(r, fmt::format("{} exists and was not made by plumehost (it has no {} file); it is left as it is",
                                dir.string(), kMarkerFile));
            return false;
        }
        std::optional<nlohmann::ordered_json> kept;
        if (reusable(dir, s, r.maxima, r.warnings) && (kept = keptRowAssessment(s, r.maxima))) {
            r.assessment = std::move(*kept);
            r.status = RowStatus::Ok;
            r.reused = true;
            r.digest = inputDigest(modelInput(s));
            return false;
        }
        // What an earlier run left is removed whole, or the row is not
        // run in it.
        if (fs::remove_all(dir, ec); ec) {
            fail(r, "cannot remove the earlier " + dir.string() + ": " + ec.message());
            return false;
        }
    }
    fs::create_directory(dir, ec);
    if (ec) {
        fail(r, "cannot create " + dir.string() + ": " + ec.message());
        return false;
    }
    markAsMade(dir);
    std::ostringstream text;
    text << doc << "\n";
    writeFile(dir / "scenario.toml", text.str());
    return true;
}

bool RowRunner::scratchFolder(const fs::path& dir, RowOutcome& r) {
    std::error_code ec;
    if (fs::remove_all(dir, ec); ec) {
        fail(r, "cannot empty " + dir.string() + ": " + ec.message());
        return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
        fail(r, "cannot create " + dir.string() + ": " + ec.message());
        return false;
    }
    return true;
}

void RowRunner::runChecked(const Scenario& s, const toml::table& doc, RowOutcome& r, unsigned worker,
                           Clock::time_point hostStart) const {
    RunOptions ro = run;
    ro.echo = false;
    ro.parts = ResultParts::Maxima;  // whole when the row's folder is kept
    fs::path dir;
    if (!rowsDir.empty()) {
        dir = rowsDir / r.id;
        if (!rowFolder(dir, s, doc, r)) return;
    } else if (!ro.inProcess) {
        dir = scratch.at(worker);
        if (!scratchFolder(dir, r)) return;
    }
    const double checkSeconds = std::chrono::duration<double>(Clock::now() - hostStart).count();
    RunReport rep = runScenario(s, dir, ro);
    if (rep.result.contains("warnings")) r.warnings = rep.result["warnings"];
    r.status = rep.ok ? RowStatus::Ok : RowStatus::Failed;
    r.message = std::move(rep.message);
    r.digest = rep.result.value("input_digest", "");
    if (rep.ok) {
        r.assessment = rowAssessment(rep.result);
        r.maxima = std::move(rep.result["maxima"]);
        keepExtras(rep.result, r.maxima);
    }
    r.modelSeconds = rep.modelSeconds;
    r.hostSeconds = checkSeconds + rep.hostSeconds;
}

}  // namespace plumehost::sweeping
