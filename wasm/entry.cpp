// The WebAssembly module's one entry: call(operation, query, body) gives
// the answer the server gives to the same request, as JSON text
// {"status": N, "data": {...}, "files": {name: text}}. Runs, solves and
// sweeps work in a folder of emscripten's memory file system, named by the
// id the page gives; their files come back under "files" (for the page's
// downloads) and the folder is removed.
//
// Operations: template (query {"model"}), names, check, open, run (query
// {"id", "created"}), solve (query as the server's: what, limit, from,
// to, step, with id and created), sweep (query {"id", "created"}; body the
// inventory).
#include <emscripten/bind.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/analysis/run.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/core/text.h"
#include "host/serve/page_answers.h"
#include "host/serve/serve_form.h"

namespace plumehost {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The most rows a sweep in the browser takes: the page holds the
// inventory, its results and their download at once.
constexpr std::size_t kMaxRows = 100000;

std::string answerText(const PageAnswer& a, const json& files = json::object()) {
    const json out{{"status", a.status}, {"data", a.body}, {"files", files}};
    // A byte of a model's file that is not UTF-8 is shown replaced.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> readWhole(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A run's folder, its record and its files once the work is done.
class RunFolder {
public:
    RunFolder(const json& query, std::string kind, std::string model, std::string title) {
        id_ = query.value("id", "");
        // The id names a folder: the page's own ("20270105-021500-valtor-3").
        if (id_.empty() || id_.size() > 80 ||
            id_.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") != std::string::npos)
            throw std::runtime_error("the request's id cannot name a run");
        dir_ = fs::path("/runs") / id_;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        record_ = {{"id", id_},      {"kind", kind},          {"model", model},
                   {"title", title}, {"status", "running"},   {"created", query.value("created", "")},
                   {"message", ""},  {"files", json::array()}};
    }
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& dir() const { return dir_; }

    // The answer: the run's details, as the server gives them, and its
    // files.
    std::string finish(bool ok, const std::string& message, int status, const json& state = nullptr) {
        record_["status"] = ok ? "ok" : "failed";
        record_["message"] = message;
        json names = json::array(), files = json::object();
        std::vector<std::string> list;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_, ec))
            if (e.is_regular_file()) list.push_back(e.path().filename().string());
        std::sort(list.begin(), list.end());
        for (const auto& name : list) {
            names.push_back(name);
            if (auto bytes = readWhole(dir_ / name)) files[name] = *bytes;
        }
        record_["files"] = names;
        auto file = [this](const char* name) { return readWhole(dir_ / name); };
        return answerText({status, runDetails(record_, file, state)}, files);
    }

private:
    std::string id_;
    fs::path dir_;
    json record_;
};

json parsedQuery(const std::string& query) {
    if (query.empty()) return json::object();
    json q = parseOrderedJson(query);
    if (!q.is_object()) throw std::runtime_error("the query is not an object");
    return q;
}

std::string run(const json& query, const std::string& body) {
    Parsed parsed = parseScenario(body, "scenario.toml");
    if (!parsed.scenario) return answerText(problemsAnswer(parsed.problems));
    const Scenario& scenario = *parsed.scenario;
    RunFolder folder(query, "run", std::string(modelName(scenario)), titleOf(scenario));
    writeFile(folder.dir() / "scenario.toml", body);
    RunOptions ro;
    ro.inProcess = true;
    ro.echo = false;
    ro.plots = true;
    RunReport report;
    try {
        report = runScenario(scenario, folder.dir(), ro);
    } catch (const std::exception& e) {
        report.ok = false;
        report.message = e.what();
    }
    return folder.finish(report.ok, report.message, 200);
}

std::string solve(const json& query, const std::string& body) {
    Parsed parsed = parseScenario(body, "scenario.toml");
    if (!parsed.scenario) return answerText(problemsAnswer(parsed.problems));
    std::optional<double> from, to, step;
    const bool numbers = pageNumber(query.value("from", ""), from) && pageNumber(query.value("to", ""), to) &&
                         pageNumber(query.value("step", ""), step);
    SolveCheck checked = checkSolve(*parsed.scenario, query.value("what", ""), query.value("limit", ""), from, to, step,
                                    !numbers);
    if (!checked.request) return answerText(checked.refusal);
    RunFolder folder(query, "solve", "valtor", titleOf(*parsed.scenario));
    writeFile(folder.dir() / "scenario.toml", body);
    try {
        return folder.finish(true, solveInFolder(*checked.request, folder.dir()), 200);
    } catch (const std::exception& e) {
        return folder.finish(false, e.what(), 200);
    }
}

std::string sweep(const json& query, const std::string& body) {
    InventoryCheck checked = checkInventory(body, kMaxRows, [](std::size_t rows) {
        return fmt::format("the inventory has {} rows; the page takes at most {} (run plumehost sweep for more)",
                           groupedCount(rows), groupedCount(kMaxRows));
    });
    if (!checked.table) return answerText(checked.refusal);
    const CsvTable& table = *checked.table;
    RunFolder folder(query, "sweep", "", fmt::format("{} rows", groupedCount(table.rows.size())));
    writeFile(folder.dir() / "inventory.csv", body);
    json failures = json::array();
    std::size_t failed = 0, done = 0;
    bool ok = true;
    std::string message;
    try {
        message = sweepInFolder(table, folder.dir(), 1, [&](const RowOutcome& o, std::size_t n, std::size_t) {
            done = n;
            if (o.status != RowStatus::Ok && ++failed <= kShownFailures) failures.push_back(failedRow(o));
            return true;
        });
    } catch (const std::exception& e) {
        ok = false;
        message = e.what();
    }
    const json state{
        {"total", table.rows.size()}, {"done", done}, {"failed", failed}, {"finished", true}, {"failures", failures}};
    return folder.finish(ok, message, 202, state);
}

std::string call(const std::string& operation, const std::string& query, const std::string& body) {
    try {
        const json q = parsedQuery(query);
        if (operation == "template") {
            const std::string model = q.value("model", "");
            if (!scenarioTemplate(model)) return answerText({404, json{{"error", "there is no such page"}}});
            return answerText(templateAnswer(model));
        }
        if (operation == "names") return answerText(namesAnswer());
        if (operation == "check") return answerText({200, checkForForm(body)});
        if (operation == "open") return answerText(openAnswer(body));
        if (operation == "run") return run(q, body);
        if (operation == "solve") return solve(q, body);
        if (operation == "sweep") return sweep(q, body);
        return answerText({404, json{{"error", "there is no such page"}}});
    } catch (const std::exception& e) {
        return answerText({500, json{{"error", std::string("the request could not be handled: ") + e.what()}}});
    }
}

}  // namespace
}  // namespace plumehost

EMSCRIPTEN_BINDINGS(plume) { emscripten::function("call", &plumehost::call); }
