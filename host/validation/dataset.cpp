#include "host/validation/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "engine/engine.h"
#include "host/core/csv.h"
#include "host/core/scenario.h"
#include "host/sweep/sweep.h"

namespace fs = std::filesystem;

namespace plumehost::validation {

namespace {

constexpr std::size_t kShownProblems = 50;

// The problems found so far; reading goes on after each, so that one run
// shows them all.
class Problems {
public:
    void add(std::string message) {
        if (list_.size() < kShownProblems) list_.push_back(std::move(message));
        ++count_;
    }
    bool any() const { return count_ > 0; }
    [[noreturn]] void raise() {
        if (count_ > list_.size()) list_.push_back(fmt::format("and {} more problems", count_ - list_.size()));
        throw DataSetError(std::move(list_));
    }
    void raiseIfAny() {
        if (any()) raise();
    }

private:
    std::vector<std::string> list_;
    std::size_t count_ = 0;
};

// ---- release.toml -----------------------------------------------------------

class ReleaseReader {
public:
    ReleaseReader(const toml::table& doc, std::string where, Problems& problems)
        : doc_(doc), where_(std::move(where)), problems_(problems) {}

    std::string at(const toml::node* n) const {
        if (n && n->source().begin.line > 0)
            return fmt::format("{}:{}:{}", where_, n->source().begin.line, n->source().begin.column);
        return where_;
    }
    void fault(const toml::node* n, const std::string& field, const std::string& message) {
        // "field = value: why" or "field: why".
        problems_.add(fmt::format("{}: {}{}{}", at(n), field, message.rfind("= ", 0) == 0 ? " " : ": ", message));
    }

    const toml::table* table(const char* name, bool required) {
        const toml::node* n = doc_.get(name);
        if (!n) {
            if (required) fault(nullptr, name, "is missing (a table)");
            return nullptr;
        }
        if (!n->is_table()) {
            fault(n, name, "must be a table");
            return nullptr;
        }
        return n->as_table();
    }

    std::optional<std::string> text(const toml::table* t, const std::string& section, const char* key,
                                    std::optional<std::string> fallback) {
        const toml::node* n = t ? t->get(key) : nullptr;
        const std::string field = section.empty() ? key : section + "." + key;
        if (!n) {
            if (!fallback) fault(t, field, "is missing");
            return fallback;
        }
        if (!n->is_string() || n->as_string()->get().empty()) {
            fault(n, field, "must be a text that is not empty");
            return std::nullopt;
        }
        return n->as_string()->get();
    }

    std::optional<double> number(const toml::table* t, const std::string& section, const char* key,
                                 std::optional<double> fallback, double lo, bool loOpen, const char* unit) {
        const toml::node* n = t ? t->get(key) : nullptr;
        const std::string field = section + "." + key;
        if (!n) {
            if (!fallback) fault(t, field, fmt::format("is missing (a number, {})", unit));
            return fallback;
        }
        auto v = n->value<double>();
        if (!v || n->is_boolean() || !std::isfinite(*v)) {
            fault(n, field, fmt::format("must be a number ({})", unit));
            return std::nullopt;
        }
        if (*v < lo || (loOpen && *v == lo)) {
            fault(n, field, fmt::format("= {}: must be {} {} {}", *v, loOpen ? "greater than" : "at least", lo, unit));
            return std::nullopt;
        }
        return *v;
    }

    // A number for every period, or { column = "name" }.
    Fact fact(const toml::table* t, const std::string& section, const char* key, std::optional<double> fallback,
              double lo, bool loOpen, const char* unit) {
        const toml::node* n = t ? t->get(key) : nullptr;
        if (n && n->is_table()) {
            const toml::table* c = n->as_table();
            const std::string field = section + "." + key;
            for (auto&& [k, v] : *c)
                if (k.str() != "column") fault(&v, field + "." + std::string(k.str()), "is not a field (only column)");
            auto name = text(c, field, "column", std::nullopt);
            return {std::nullopt, name.value_or("")};
        }
        if (n && n->is_string()) {
            fault(n, section + "." + key,
                  fmt::format("must be a number ({}) or {{ column = \"...\" }} naming a column of the periods file",
                              unit));
            return {};
        }
        return {number(t, section, key, fallback, lo, loOpen, unit), ""};
    }

    void unknownKeys(const toml::table* t, const std::string& section, std::initializer_list<const char*> known) {
        if (!t) return;
        for (auto&& [k, v] : *t) {
            const std::string key(k.str());
            if (std::none_of(known.begin(), known.end(), [&](const char* s) { return key == s; }))
                fault(&v, section.empty() ? key : section + "." + key, "is not a field of a data set's release file");
        }
    }

private:
    const toml::table& doc_;
    std::string where_;
    Problems& problems_;
};

// [source]: the release, a point source.
void readReleaseSource(ReleaseReader& r, Release& rel) {
    const toml::table* src = r.table("source", true);
    r.unknownKeys(src, "source", {"type", "Q", "HS", "DS", "VS", "TS", "TA", "ZR", "IOPT"});
    if (src) {
        if (auto type = r.text(src, "source", "type", "point"); type && *type != "point")
            r.fault(src->get("type"), "source.type", "must be \"point\" (a stack or a point release)");
    }
    rel.Q = r.fact(src, "source", "Q", std::nullopt, 0, true, "g/s");
    rel.HS = r.fact(src, "source", "HS", std::nullopt, 0, false, "m");
    rel.DS = r.fact(src, "source", "DS", std::nullopt, 0, false, "m");
    rel.VS = r.fact(src, "source", "VS", std::nullopt, 0, false, "m/s");
    rel.TS = r.fact(src, "source", "TS", std::nullopt, 0, true, "K");
    rel.TA = r.fact(src, "source", "TA", std::nullopt, 0, true, "K");
    rel.ZR = r.fact(src, "source", "ZR", 0.0, 0, false, "m");
    if (auto iopt = r.number(src, "source", "IOPT", 2.0, 1, false, "1 urban or 2 rural")) {
        if (*iopt != 1 && *iopt != 2) r.fault(src->get("IOPT"), "source.IOPT", "must be 1 (urban) or 2 (rural)");
        rel.IOPT = static_cast<int>(*iopt);
    }
}

// [meteorology]: the class and wind of the periods, fixed or by period.
void readReleaseMeteorology(ReleaseReader& r, Release& rel) {
    const toml::table* met = r.table("meteorology", true);
    r.unknownKeys(met, "meteorology", {"stability_class", "wind_speed", "wind_height"});
    rel.stabilityClass = r.fact(met, "meteorology", "stability_class", std::nullopt, 1, false, "1 = A .. 6 = F");
    if (rel.stabilityClass.fixed) {
        const double k = *rel.stabilityClass.fixed;
        if (k != std::floor(k) || k > (rel.IOPT == 1 ? 5 : 6))
            r.fault(met->get("stability_class"), "meteorology.stability_class",
                    fmt::format("= {}: must be a whole number from 1 = A to {}", k, rel.IOPT == 1 ? "5 = E" : "6 = F"));
    }
    rel.windSpeed = r.fact(met, "meteorology", "wind_speed", std::nullopt, 0, true, "m/s");
    rel.windHeight = r.number(met, "meteorology", "wind_height", 10.0, 0, true, "m").value_or(10);
}

// [observations]: the observations file, its columns, unit and averaging.
void readReleaseObservations(ReleaseReader& r, const fs::path& folder, Release& rel) {
    const toml::table* obs = r.table("observations", false);
    r.unknownKeys(obs, "observations",
                  {"file", "period", "distance", "observed", "unit", "averaging_time", "averaging_exponent",
                   "detection_floor", "unlisted_periods"});
    rel.observationsFile = folder / r.text(obs, "observations", "file", "observations.csv").value_or("");
    rel.obsPeriodColumn = r.text(obs, "observations", "period", "period").value_or("");
    rel.distanceColumn = r.text(obs, "observations", "distance", "distance_m").value_or("");
    rel.observedColumn = r.text(obs, "observations", "observed", "observed").value_or("");
    if (auto unit = r.text(obs, "observations", "unit", "ug/m3")) {
        if (*unit == "ug/m3") rel.unit = ObservedUnit::MicrogramsPerCubicMetre;
        else if (*unit == "ng/m3") rel.unit = ObservedUnit::NanogramsPerCubicMetre;
        else if (*unit == "s/m3") rel.unit = ObservedUnit::SecondsPerCubicMetre;
        else
            r.fault(obs->get("unit"), "observations.unit",
                    fmt::format(
                        "= \"{}\": must be \"ug/m3\" or \"ng/m3\" (a concentration) or \"s/m3\" (a concentration per "
                        "unit emission rate)",
                        *unit));
    }
    rel.averagingMinutes = r.number(obs, "observations", "averaging_time", 60.0, 0, true, "min").value_or(60);
    rel.averagingExponent = r.number(obs, "observations", "averaging_exponent", 0.2, 0, false, "").value_or(0.2);
    rel.detectionFloor = r.number(obs, "observations", "detection_floor", 0.0, 0, false, "").value_or(0);
    if (auto unlisted = r.text(obs, "observations", "unlisted_periods", "problem")) {
        if (*unlisted == "leave out") rel.leaveOutUnlistedPeriods = true;
        else if (*unlisted != "problem")
            r.fault(obs->get("unlisted_periods"), "observations.unlisted_periods",
                    "must be \"problem\" or \"leave out\" (count and leave out observations of periods the "
                    "periods file does not list)");
    }
}

// [[band]]: the distance bands scored apart, going outwards.
void readReleaseBands(ReleaseReader& r, const toml::table& doc, Release& rel) {
    if (const toml::node* b = doc.get("band")) {
        const toml::array* a = b->as_array();
        if (!a || !a->is_array_of_tables()) {
            r.fault(b, "band", "must be a list of tables: [[band]] name, from, to (m)");
        } else {
            for (std::size_t i = 0; i < a->size(); ++i) {
                const toml::table* t = a->get(i)->as_table();
                const std::string section = fmt::format("band[{}]", i + 1);
                r.unknownKeys(t, section, {"name", "from", "to"});
                Band band;
                band.name = r.text(t, section, "name", std::nullopt).value_or("");
                band.from = r.number(t, section, "from", 0.0, 0, false, "m").value_or(0);
                band.to = r.number(t, section, "to", std::nullopt, 0, true, "m").value_or(0);
                if (band.to <= band.from) r.fault(t, section, "to must be greater than from");
                if (!rel.bands.empty() && band.from < rel.bands.back().to)
                    r.fault(t, section, "overlaps the band before it (bands go outwards)");
                rel.bands.push_back(band);
            }
        }
    }
}

Release readRelease(const fs::path& folder, Problems& problems) {
    const fs::path file = folder / kReleaseFile;
    const std::string where = file.string();
    toml::table doc;
    try {
        doc = toml::parse_file(where);
    } catch (const toml::parse_error& e) {
        problems.add(
            fmt::format("{}:{}:{}: {}", where, e.source().begin.line, e.source().begin.column, e.description()));
        problems.raise();
    }
    ReleaseReader r(doc, where, problems);
    Release rel;
    r.unknownKeys(&doc, "",
                  {"name", "provenance", "model", "periods", "source", "meteorology", "observations", "band"});
    rel.name = r.text(&doc, "", "name", folder.filename().string()).value_or("");
    rel.provenance = r.text(&doc, "", "provenance", std::string()).value_or("");
    if (const toml::node* m = doc.get("model"); m && m->value<std::string>() != std::optional<std::string>("valtor"))
        r.fault(m, "model", "must be \"valtor\" (the point-source model is the one evaluated)");

    const toml::table* periods = r.table("periods", false);
    r.unknownKeys(periods, "periods", {"file", "period"});
    rel.periodsFile = folder / r.text(periods, "periods", "file", "periods.csv").value_or("");
    rel.periodColumn = r.text(periods, "periods", "period", "period").value_or("");

    readReleaseSource(r, rel);
    readReleaseMeteorology(r, rel);
    readReleaseObservations(r, folder, rel);
    readReleaseBands(r, doc, rel);
    return rel;
}

// ---- the CSV files ----------------------------------------------------------

// The columns a file must have, found in its header.
class Columns {
public:
    Columns(const fs::path& file, const std::vector<std::string>& header, Problems& problems)
        : file_(file.string()), header_(header), problems_(problems) {}

    // The index of a column; a problem naming the release's field when the
    // header lacks it.
    int find(const std::string& name, const std::string& field) {
        for (std::size_t i = 0; i < header_.size(); ++i)
            if (trim(header_[i]) == name) return static_cast<int>(i);
        problems_.add(fmt::format("{}:1: has no column \"{}\" ({} in {} names it; the columns are {})", file_, name,
                                  field, kReleaseFile, listed()));
        return -1;
    }

    static std::string trim(std::string_view s) {
        const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
        return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
    }

private:
    std::string listed() const {
        std::string out;
        for (const auto& h : header_) out += (out.empty() ? "" : ", ") + trim(h);
        return out;
    }
    std::string file_;
    const std::vector<std::string>& header_;
    Problems& problems_;
};

// One record's cells, with the place of each for messages.
class Row {
public:
    Row(const std::string& file, std::uint64_t line, const std::vector<std::string>& cells,
        const std::vector<std::string>& header, Problems& problems)
        : file_(file), line_(line), cells_(cells), header_(header), problems_(problems) {}

    std::string cell(int column) const {
        return column >= 0 && static_cast<std::size_t>(column) < cells_.size() ? Columns::trim(cells_[column])
                                                                               : std::string();
    }
    void fault(int column, const std::string& message) {
        problems_.add(fmt::format("{}:{}:{}: {} = \"{}\": {}", file_, line_, column + 1, Columns::trim(header_[column]),
                                  cell(column), message));
    }
    // A number of the cell; blank gives nothing without a problem when
    // `blankAllowed`.
    std::optional<double> number(int column, bool blankAllowed) {
        const std::string c = cell(column);
        if (c.empty()) {
            if (!blankAllowed) fault(column, "is blank (a number is needed)");
            return std::nullopt;
        }
        const NumberText t = readNumberText(c);
        if (t.kind == NumberText::Kind::NotANumber || t.kind == NumberText::Kind::OutOfRange) {
            fault(column, "is not a number");
            return std::nullopt;
        }
        const double v = t.kind == NumberText::Kind::Whole ? static_cast<double>(t.whole) : t.real;
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38) {
            fault(column, "is outside single precision");
            return std::nullopt;
        }
        return v;
    }
    std::uint64_t line() const { return line_; }

private:
    const std::string& file_;
    std::uint64_t line_;
    const std::vector<std::string>& cells_;
    const std::vector<std::string>& header_;
    Problems& problems_;
};

// A fact's column index, or -1 for a fixed value.
int factColumn(const Fact& f, Columns& columns, const std::string& field) {
    return f.column.empty() ? -1 : columns.find(f.column, field);
}

// A fact's value for one row: the fixed number, or the row's cell checked
// against the lower bound.
std::optional<float> factValue(const Fact& f, int column, Row& row, double lo, bool loOpen, const char* unit) {
    if (f.column.empty()) return f.fixed ? std::optional<float>(static_cast<float>(*f.fixed)) : std::nullopt;
    if (column < 0) return std::nullopt;
    auto v = row.number(column, false);
    if (!v) return std::nullopt;
    if (*v < lo || (loOpen && *v == lo)) {
        row.fault(column, fmt::format("must be {} {} {}", loOpen ? "greater than" : "at least", lo, unit));
        return std::nullopt;
    }
    return static_cast<float>(*v);
}

// A stability class: 1..6 or A..F (urban releases 1..5).
std::optional<int> stabilityClass(const Fact& f, int column, Row& row, int IOPT) {
    const int highest = IOPT == 1 ? 5 : 6;
    auto bad = [&](const std::string& what) {
        row.fault(column, fmt::format("{}: a stability class is 1 = A .. {} = {}{}", what, highest,
                                      static_cast<char>('A' + highest - 1),
                                      IOPT == 1 ? " (the model takes no class F for an urban release)" : ""));
        return std::optional<int>();
    };
    int k = 0;
    if (f.column.empty()) {
        if (!f.fixed) return std::nullopt;
        return static_cast<int>(*f.fixed);  // checked with the release file
    }
    if (column < 0) return std::nullopt;
    const std::string c = row.cell(column);
    if (c.size() == 1 && std::strchr("ABCDEFabcdef", c[0])) {
        k = std::toupper(static_cast<unsigned char>(c[0])) - 'A' + 1;
    } else {
        const NumberText t = readNumberText(c);
        if (t.kind != NumberText::Kind::Whole) return bad(c.empty() ? "is blank" : "is not a stability class");
        if (t.whole < 1 || t.whole > 6) return bad("is an unknown stability class");
        k = static_cast<int>(t.whole);
    }
    if (k > highest) return bad("is an unknown stability class");
    return k;
}

void readPeriods(DataSet& d, Problems& problems, std::unordered_map<std::string, std::uint32_t>& index) {
    const Release& rel = d.release;
    const std::string file = rel.periodsFile.string();
    std::unique_ptr<CsvReader> reader;
    try {
        reader = std::make_unique<CsvReader>(rel.periodsFile);
    } catch (const std::exception& e) {
        problems.add(e.what());
        return;
    }
    std::vector<std::string> header, cells;
    if (!reader->next(header)) {
        problems.add(fmt::format("{}:1: is empty (a header line and one line per period are needed)", file));
        return;
    }
    Columns columns(rel.periodsFile, header, problems);
    const int cPeriod = columns.find(rel.periodColumn, "periods.period");
    const int cQ = factColumn(rel.Q, columns, "source.Q"), cHS = factColumn(rel.HS, columns, "source.HS"),
              cDS = factColumn(rel.DS, columns, "source.DS"), cVS = factColumn(rel.VS, columns, "source.VS"),
              cTS = factColumn(rel.TS, columns, "source.TS"), cTA = factColumn(rel.TA, columns, "source.TA"),
              cZR = factColumn(rel.ZR, columns, "source.ZR"),
              cClass = factColumn(rel.stabilityClass, columns, "meteorology.stability_class"),
              cWind = factColumn(rel.windSpeed, columns, "meteorology.wind_speed");
    if (problems.any()) return;
    try {
        while (reader->next(cells)) {
            Row row(file, reader->line(), cells, header, problems);
            Period p;
            p.line = static_cast<std::uint32_t>(reader->line());
            p.id = row.cell(cPeriod);
            if (p.id.empty()) {
                row.fault(cPeriod, "is blank (every period needs a name)");
                continue;
            }
            bool ok = true;
            auto take = [&](float& out, const Fact& f, int c, double lo, bool loOpen, const char* unit) {
                auto v = factValue(f, c, row, lo, loOpen, unit);
                if (v) out = *v;
                else ok = false;
            };
            take(p.Q, rel.Q, cQ, 0, true, "g/s");
            take(p.HS, rel.HS, cHS, 0, false, "m");
            take(p.DS, rel.DS, cDS, 0, false, "m");
            take(p.VS, rel.VS, cVS, 0, false, "m/s");
            take(p.TS, rel.TS, cTS, 0, true, "K");
            take(p.TA, rel.TA, cTA, 0, true, "K");
            take(p.ZR, rel.ZR, cZR, 0, false, "m");
            take(p.windSpeed, rel.windSpeed, cWind, 0, true, "m/s");
            if (auto k = stabilityClass(rel.stabilityClass, cClass, row, rel.IOPT)) p.stabilityClass = *k;
            else ok = false;
            const auto [at, fresh] = index.try_emplace(p.id, static_cast<std::uint32_t>(d.periods.size()));
            if (!fresh) {
                row.fault(cPeriod, fmt::format("is listed twice (first on line {})", d.periods[at->second].line));
                continue;
            }
            if (ok) d.periods.push_back(std::move(p));
            else index.erase(at);
        }
    } catch (const std::exception& e) {
        problems.add(fmt::format("{}:{}: {}", file, reader->line(), e.what()));
    }
    if (d.periods.empty() && !problems.any()) problems.add(fmt::format("{}:2: lists no period", file));
}

void readObservations(DataSet& d, Problems& problems, const std::unordered_map<std::string, std::uint32_t>& index) {
    const Release& rel = d.release;
    const std::string file = rel.observationsFile.string();
    std::unique_ptr<CsvReader> reader;
    try {
        reader = std::make_unique<CsvReader>(rel.observationsFile);
    } catch (const std::exception& e) {
        problems.add(e.what());
        return;
    }
    std::vector<std::string> header, cells;
    if (!reader->next(header)) {
        problems.add(fmt::format("{}:1: is empty (a header line and one line per observation are needed)", file));
        return;
    }
    Columns columns(rel.observationsFile, header, problems);
    const int cPeriod = columns.find(rel.obsPeriodColumn, "observations.period");
    const int cDistance = columns.find(rel.distanceColumn, "observations.distance");
    const int cObserved = columns.find(rel.observedColumn, "observations.observed");
    if (cPeriod < 0 || cDistance < 0 || cObserved < 0) return;
    std::vector<Observation> read;
    try {
        while (reader->next(cells)) {
            Row row(file, reader->line(), cells, header, problems);
            Observation o;
            o.line = static_cast<std::uint32_t>(reader->line());
            const std::string id = row.cell(cPeriod);
            const auto it = index.find(id);
            bool ok = true;
            if (id.empty()) {
                row.fault(cPeriod, "is blank (every observation names its period)");
                ok = false;
            } else if (it == index.end()) {
                if (rel.leaveOutUnlistedPeriods) {
                    ++d.unlistedObservations;
                    continue;
                }
                row.fault(cPeriod, fmt::format("is not a period of {}", rel.periodsFile.string()));
                ok = false;
            }
            const auto x = row.number(cDistance, false);
            if (x && (*x < 1 || *x > 100000)) {
                row.fault(cDistance, "must be from 1 to 100000 m (the distances the model computes)");
                ok = false;
            }
            const auto v = row.number(cObserved, true);
            if (v && *v < 0) {
                row.fault(cObserved, "must not be negative");
                ok = false;
            }
            if (!ok || !x) continue;
            if (!v && row.cell(cObserved).empty()) {
                ++d.blankObservations;
                continue;
            }
            if (!v) continue;
            o.period = it->second;
            o.distance = static_cast<float>(*x);
            o.observed = static_cast<float>(*v);
            read.push_back(o);
        }
    } catch (const std::exception& e) {
        problems.add(fmt::format("{}:{}: {}", file, reader->line(), e.what()));
    }
    // Grouped by period, file order kept within each.
    std::vector<std::uint32_t> count(d.periods.size() + 1, 0);
    for (const auto& o : read) ++count[o.period + 1];
    for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
    d.firstObservation = count;
    d.observations.resize(read.size());
    for (const auto& o : read) d.observations[count[o.period]++] = o;
}

}  // namespace

DataSetError::DataSetError(std::vector<std::string> p)
    : std::runtime_error(p.empty() ? std::string("bad data set") : p.front()), problems(std::move(p)) {}

DataSet readDataSet(const fs::path& folder) {
    Problems problems;
    DataSet d;
    d.folder = folder;
    d.release = readRelease(folder, problems);
    problems.raiseIfAny();
    std::unordered_map<std::string, std::uint32_t> index;
    readPeriods(d, problems, index);
    problems.raiseIfAny();
    readObservations(d, problems, index);
    problems.raiseIfAny();
    for (std::size_t p = 0; p < d.periods.size(); ++p)
        if (d.firstObservation[p] == d.firstObservation[p + 1])
            problems.add(fmt::format("{}:{}: period \"{}\" has no observation in {}", d.release.periodsFile.string(),
                                     d.periods[p].line, d.periods[p].id, d.release.observationsFile.string()));
    problems.raiseIfAny();
    return d;
}

std::vector<fs::path> dataSetFolders(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_regular_file(folder / kReleaseFile, ec)) return {folder};
    std::vector<fs::path> out;
    if (fs::is_directory(folder, ec))
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_directory() && fs::is_regular_file(e.path() / kReleaseFile, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    if (out.empty())
        throw DataSetError({fmt::format("{}: holds no data set (a folder with a {}, or folders that hold one)",
                                        folder.string(), kReleaseFile)});
    return out;
}

namespace {
// The table row of a class, classes outside 1..6 taken as the nearest.
int classRow(int k) { return k < 1 ? 0 : k > 6 ? 5 : k - 1; }
}  // namespace

float classMaximumWind(int k) { return engine::valtor::maxSingleWindSpeed(classRow(k) + 1); }

float profileExponent(int k, int IOPT) {
    static constexpr float kUrban[6] = {0.15f, 0.15f, 0.20f, 0.25f, 0.30f, 0.30f};
    static constexpr float kRural[6] = {0.07f, 0.07f, 0.10f, 0.15f, 0.35f, 0.55f};
    return (IOPT == 1 ? kUrban : kRural)[classRow(k)];
}

}  // namespace plumehost::validation
