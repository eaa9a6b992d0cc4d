// The plan of an inventory's rows.
#include "host/sweep/row_plan.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/text.h"
#include "host/sweep/row_documents.h"
#include "host/sweep/sweep.h"
#include "host/sweep/sweep_assess.h"

namespace plumehost {
namespace sweeping {

bool validId(const std::string& id) {
    if (id.empty() || id[0] == '.' || id[0] == '-') return false;
    return std::all_of(id.begin(), id.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

bool sweepFileName(std::string_view id) {
    for (const char* name :
         {"results.csv", "failures.log", "results-for-spreadsheets.csv", "report.pdf", "report.html"})
        if (id == name) return true;
    return false;
}

std::string bytesDigest(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return fmt::format("{:016x}", h);
}

std::shared_ptr<const BaseCache::Entry> BaseCache::get(const fs::path& file) {
    const std::string key = file.string();
    {
        std::lock_guard lock(m_);
        if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    }
    auto e = std::make_shared<Entry>();
    try {
        // The library's own words when the file cannot be opened.
        const auto text = readFile(file);
        e->digest = text ? bytesDigest(*text) : "-";
        if (!text) throw toml::parse_error("File could not be opened for reading", toml::source_position{}, {});
        e->doc = parseToml(*text, key);
        e->ok = true;
    } catch (const toml::parse_error& err) {
        e->error = fmt::format("{}: {}", key, err.description());
    } catch (const std::exception&) {
        e->error = key + " cannot be read";
    }
    std::lock_guard lock(m_);
    if (entries_.size() >= 256) entries_.clear();  // an inventory of many files: keep memory bounded
    return entries_.emplace(key, std::move(e)).first->second;
}

void startPlan(Plan& plan, std::vector<std::string> header) {
    plan.header = std::move(header);
    const auto problems = headerProblems(plan.header);
    if (!problems.empty()) {
        std::string all;
        for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
        throw std::runtime_error(all);
    }
    auto column = [&](std::string_view name) -> std::ptrdiff_t {
        auto it = std::find(plan.header.begin(), plan.header.end(), name);
        return it == plan.header.end() ? -1 : it - plan.header.begin();
    };
    plan.idColumn = column("id");
    plan.scenarioColumn = column("scenario");
    plan.modelColumn = column("model");
}

RowId rowId(const Plan& plan, std::size_t index, const std::vector<std::string>& cells) {
    RowId r;
    const std::string* given = plan.cell(cells, plan.idColumn);
    if (!given || given->empty()) {
        // A name of its own, never one that a row of the inventory gives.
        r.id = fmt::format("row-{:04}", index + 1);
        for (int k = 2; plan.explicitIds.contains(r.id); ++k) r.id = fmt::format("row-{:04}-{}", index + 1, k);
        return r;
    }
    r.id = *given;
    if (!validId(r.id)) r.invalid = "id must be letters, digits, '-', '_' or '.', not starting with '.' or '-'";
    else if (plan.keepFiles && sweepFileName(r.id))
        r.invalid = fmt::format(
            "id {} is the name of a file of the sweep itself; with --keep-files each row's folder "
            "is named by its id",
            r.id);
    else if (auto d = plan.duplicates.find(index); d != plan.duplicates.end())
        r.invalid = fmt::format("id {} is used by an earlier row, {}", r.id, plan.rowName(d->second));
    return r;
}

std::optional<Scenario> checkRow(Plan& plan, std::size_t index, const std::vector<std::string>& cells, RowOutcome& r,
                                 toml::table* docOut) {
    const std::string where = plan.where(index);
    std::shared_ptr<const BaseCache::Entry> base;
    if (const std::string* s = plan.cell(cells, plan.scenarioColumn); s && !s->empty()) {
        base = plan.bases.get(plan.baseDir / *s);
        r.sourceDigest = base->digest;
        if (!base->ok) {
            r.status = RowStatus::Invalid;
            r.message = fmt::format("{}: scenario {}", where, base->error);
            return std::nullopt;
        }
    }
    static const toml::table empty;
    RowDocument d = rowDocument(plan.header, cells, base ? base->doc : empty, where);
    // A row that gives no title (nor its base scenario) is titled by its
    // id, which every model takes as a title.
    if (!d.doc.contains("title")) d.doc.insert("title", rowId(plan, index, cells).id.substr(0, 79));
    std::vector<Problem> problems = std::move(d.problems);
    std::optional<Scenario> scenario;
    if (problems.empty()) {
        Parsed parsed = readScenario(d.doc, where);
        problems = std::move(parsed.problems);
        scenario = std::move(parsed.scenario);
    }
    if (!scenario) {
        r.status = RowStatus::Invalid;
        for (const auto& p : problems) r.message += (r.message.empty() ? "" : "; ") + describe(p);
        return std::nullopt;
    }
    r.model = std::string(modelName(*scenario));
    if (docOut) *docOut = std::move(d.doc);
    return scenario;
}

void planRow(Plan& plan, std::size_t index, const std::vector<std::string>& cells) {
    plan.rows = index + 1;
    const std::string* given = plan.cell(cells, plan.idColumn);
    bool idGood = true;
    if (given && !given->empty()) {
        if (!validId(*given) || (plan.keepFiles && sweepFileName(*given))) idGood = false;
        else if (auto first = plan.explicitIds.insert(*given, index))
            plan.duplicates.emplace(index, *first), idGood = false;
    }
    if (!idGood || plan.models.size() == kModels.size()) return;
    // The model the row names; only a row that passes the checks counts,
    // but one such row per model is enough.
    std::string model;
    if (const std::string* m = plan.cell(cells, plan.modelColumn)) model = trimmed(*m);
    if (model.empty())
        if (const std::string* s = plan.cell(cells, plan.scenarioColumn); s && !s->empty()) {
            auto base = plan.bases.get(plan.baseDir / *s);
            if (base->ok)
                if (auto v = base->doc["model"].value<std::string>()) model = *v;
        }
    if (std::find(kModels.begin(), kModels.end(), model) == kModels.end() ||
        std::find(plan.models.begin(), plan.models.end(), model) != plan.models.end())
        return;
    RowOutcome scratch;
    if (checkRow(plan, index, cells, scratch, nullptr)) plan.models.push_back(scratch.model);
}

void planAssessedRow(Plan& plan, AssessmentColumns& assessment, std::size_t index,
                     const std::vector<std::string>& cells) {
    planRow(plan, index, cells);
    std::shared_ptr<const BaseCache::Entry> base;
    if (const std::string* f = plan.cell(cells, plan.scenarioColumn); f && !f->empty())
        base = plan.bases.get(plan.baseDir / *f);
    assessment.note(plan.header, cells, base && base->ok ? &base->doc : nullptr);
}

void planColumns(Plan& plan, const AssessmentColumns& assessment) {
    plan.columns = columnsOf(plan.models);
    for (auto& c : assessment.columns()) plan.columns.push_back(std::move(c));
}

}  // namespace sweeping

using namespace sweeping;

struct InventoryRows::State {
    Plan plan;
    std::optional<CsvReader> reader;
    std::size_t index = 0;
    std::vector<std::string> cells;
};

InventoryRows::InventoryRows(const fs::path& csv) : state_(std::make_unique<State>()) {
    Plan& plan = state_->plan;
    std::vector<std::string>& cells = state_->cells;
    {
        CsvReader reader(csv);
        if (!reader.next(cells)) throw std::runtime_error("the inventory has no header row");
        for (auto& h : cells) h = trimmed(h, " ");
        startPlan(plan, cells);
        // The explicit ids only: generated ones step aside for them.
        for (std::size_t i = 0; reader.next(cells); ++i) {
            plan.rows = i + 1;
            if (const std::string* given = plan.cell(cells, plan.idColumn); given && !given->empty())
                if (validId(*given))
                    if (auto first = plan.explicitIds.insert(*given, i)) plan.duplicates.emplace(i, *first);
        }
    }
    state_->reader.emplace(csv);
    state_->reader->next(cells);  // the header
}

InventoryRows::~InventoryRows() = default;

bool InventoryRows::next(std::string& id, std::vector<std::string>& cells) {
    State& s = *state_;
    if (!s.reader->next(s.cells)) return false;
    id = rowId(s.plan, s.index++, s.cells).id;
    cells.clear();
    for (std::size_t c = 0; c < s.plan.header.size(); ++c)
        if (s.plan.header[c] != "id") cells.push_back(c < s.cells.size() ? s.cells[c] : "");
    return true;
}

}  // namespace plumehost
