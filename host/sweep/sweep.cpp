// Sweeps over an inventory CSV.
#include "host/sweep/sweep.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "host/core/files.h"
#include "host/core/input_files.h"
#include "host/core/nesting.h"
#include "host/core/outdir.h"
#include "host/core/spreadsheet.h"
#include "host/core/text.h"
#include "host/sweep/sweep_assess.h"
#include "platform/version.h"

namespace plumehost {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- CSV ------------------------------------------------------------------

namespace {

// One record from `get` (a character, or -1 at the end). Returns false
// when there is none left; `ended` says whether a line end closed it.
template <class Get>
bool readRecord(Get&& get, std::vector<std::string>& record, bool& ended, std::size_t most, char separator = ',') {
    record.clear();
    std::string field;
    bool quoted = false, any = false;
    std::size_t bytes = 0;
    for (;;) {
        int c = get();
        if (c < 0) break;
        if (++bytes > most)
            throw std::runtime_error(fmt::format("a record is longer than {} bytes (an unclosed quote?)", most));
        if (quoted) {
            if (c == '"') {
                const int d = get();
                if (d == '"') field += '"';
                else {
                    quoted = false;
                    if (d < 0) break;
                    c = d;  // looked at below as an unquoted character
                    goto unquoted;
                }
            } else {
                field += static_cast<char>(c);
            }
            continue;
        }
    unquoted:
        if (c == '"') quoted = true, any = true;
        else if (c == separator) record.push_back(std::move(field)), field.clear(), any = true;
        else if (c == '\r') continue;
        else if (c == '\n') {
            if (any || !field.empty()) {
                record.push_back(std::move(field));
                ended = true;
                return true;
            }
            record.clear(), field.clear(), any = false;  // a blank line
        } else field += static_cast<char>(c), any = true;
    }
    if (quoted) throw std::runtime_error("a quoted field is not closed");
    if (any || !field.empty()) {
        record.push_back(std::move(field));
        ended = false;
        return true;
    }
    return false;
}

std::string trimmed(std::string_view s, const char* blanks = " \t") {
    const auto b = s.find_first_not_of(blanks), e = s.find_last_not_of(blanks);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

}  // namespace

CsvTable parseCsv(std::string_view text) {
    CsvTable t;
    std::size_t i = 0;
    auto get = [&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; };
    std::vector<std::string> record;
    bool ended = false;
    if (!readRecord(get, record, ended, SIZE_MAX)) throw std::runtime_error("the inventory has no header row");
    t.header = record;
    for (auto& h : t.header) h = trimmed(h, " ");
    while (readRecord(get, record, ended, SIZE_MAX)) t.rows.push_back(record);
    return t;
}

std::string csvField(std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

CsvReader::CsvReader(const fs::path& file) : path_(file.string()), buffer_(1 << 16) {
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
    // The dialect of a spreadsheet's export, from the first buffer: a
    // byte-order mark is skipped, ';' or a tab may separate the cells.
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (end_ == 0 && std::ferror(file_)) throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
    dialect_ = detectCsvDialect(std::string_view(buffer_.data(), end_));
    at_ = dialect_.bom;
    consumed_ = dialect_.bom;
}

CsvReader::~CsvReader() {
    if (file_) std::fclose(file_);
}

int CsvReader::get() {
    if (at_ == end_) {
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        at_ = 0;
        if (end_ == 0) {
            if (std::ferror(file_)) throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
            return -1;
        }
    }
    ++consumed_;
    const char c = buffer_[at_++];
    if (c == '\n') ++newlines_;
    else if (!started_ && c != '\r') started_ = true, line_ = newlines_ + 1;
    return static_cast<unsigned char>(c);
}

namespace {

// One record of an inventory in its dialect: cells split at its separator,
// decimal commas made points.
template <class Get>
bool inventoryRecord(Get&& get, const CsvDialect& d, std::vector<std::string>& cells, bool& ended, std::size_t most) {
    const bool got = readRecord(get, cells, ended, most, d.separator);
    if (got && d.decimalComma)
        for (auto& c : cells) c = withDecimalPoints(c);
    return got;
}

}  // namespace

bool CsvReader::next(std::vector<std::string>& cells) {
    started_ = false;
    const bool got = inventoryRecord([this] { return get(); }, dialect_, cells, complete_, kMaxRecordBytes);
    offset_ = consumed_;
    return got;
}

CsvTable parseInventory(std::string_view text) {
    const CsvDialect d = detectCsvDialect(text);
    CsvTable t;
    std::size_t i = d.bom;
    auto get = [&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; };
    std::vector<std::string> record;
    bool ended = false;
    if (!inventoryRecord(get, d, record, ended, CsvReader::kMaxRecordBytes))
        throw std::runtime_error("the inventory has no header row");
    t.header = record;
    for (auto& h : t.header) h = trimmed(h, " ");
    while (inventoryRecord(get, d, record, ended, CsvReader::kMaxRecordBytes)) t.rows.push_back(record);
    return t;
}

// ---- rows as scenario documents ---------------------------------------------

namespace {

const std::set<std::string> kTextKeys = {"model", "title", "type", "outputFileName", "id", "scenario"};
const std::set<std::string> kNumberListKeys = {"distances", "windSpeeds", "receptorDistances", "ambientTemps",
                                               "levels"};
const std::set<std::string> kGroupListKeys = {"terrain", "receptors"};

std::vector<std::string> splitNumbers(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == ';' || c == '\t') {
            if (!cur.empty()) out.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto dot = path.find('.', from);
        parts.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) return parts;
        from = dot + 1;
    }
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Builds one row's document, collecting the problems of its cells.
class RowBuilder {
public:
    RowBuilder(toml::table& root, const std::string& where, std::vector<Problem>& problems)
        : root_(root), where_(where), problems_(problems) {}

    // Puts `cell` at the dotted path, making tables and entries of lists
    // of tables on the way.
    void put(const std::string& path, const std::string& cell) {
        const std::vector<std::string> parts = splitPath(path);
        toml::table* t = &root_;
        std::string at;  // the path so far
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::string& p = parts[i];
            at += (at.empty() ? "" : ".") + p;
            toml::node* existing = t->get(p);
            if (allDigits(parts[i + 1])) {
                // Entries count from 1 (the header is checked for this too,
                // but a document may be built from any table).
                const std::string& number = parts[i + 1];
                const std::size_t index = number.size() <= 3 ? std::stoul(number) : 0;
                if (index == 0) return fault(path, fmt::format("{}: list entries are counted from 1 to 999", at));
                toml::array* a = existing ? existing->as_array() : nullptr;
                if (existing &&
                    (!a || !std::all_of(a->begin(), a->end(), [](const toml::node& n) { return n.is_table(); })))
                    return fault(path, fmt::format("{} is not a list of tables", at));
                if (!a) a = t->insert_or_assign(p, toml::array{}).first->second.as_array();
                // Entries up to this one; those the row does not fill are
                // found once every cell is put.
                while (a->size() < index) {
                    a->push_back(toml::table{});
                    fillers_.push_back({a->back().as_table(), fmt::format("{}.{}", at, a->size()), path});
                }
                t = a->get(index - 1)->as_table();
                at += "." + parts[i + 1];
                ++i;
                continue;
            }
            toml::table* next = existing ? existing->as_table() : nullptr;
            if (existing && !next) return fault(path, fmt::format("{} is not a table", at));
            if (!next) next = t->insert_or_assign(p, toml::table{}).first->second.as_table();
            t = next;
        }
        putValue(*t, parts.back(), path, cell);
    }

    // Entries of a list made to reach a later one and given nothing.
    void finish() {
        for (const auto& f : fillers_)
            if (f.table->empty()) fault(f.by, fmt::format("is beyond the end of the list: {} is not given", f.entry));
    }

private:
    struct Filler {
        toml::table* table;
        std::string entry;  // "automated.2"
        std::string by;     // the column that made it
    };

    void fault(const std::string& field, std::string message) {
        problems_.push_back({where_, field, std::move(message)});
    }

    // The word as a TOML value: a whole number, a real, or else the text
    // itself (left for the checks to name); false when it is a number out
    // of range.
    template <class Put>
    bool putNumber(const std::string& word, Put&& put) {
        const NumberText n = readNumberText(word);
        switch (n.kind) {
            case NumberText::Kind::Whole: put(n.whole); return true;
            case NumberText::Kind::Real: put(n.real); return true;
            case NumberText::Kind::OutOfRange: return false;
            case NumberText::Kind::NotANumber: break;
        }
        put(word);
        return true;
    }

    std::optional<toml::array> numberArray(std::string_view s, const std::string& field) {
        toml::array a;
        for (const auto& w : splitNumbers(s))
            if (!putNumber(w, [&a](auto v) { a.push_back(v); })) {
                fault(fmt::format("{}[{}]", field, a.size() + 1), fmt::format("= {}: is out of range", w));
                return std::nullopt;
            }
        return a;
    }

    void putValue(toml::table& t, const std::string& key, const std::string& field, const std::string& cell) {
        // A cell never replaces a table or a list of tables: other cells
        // (or the base scenario) made it, and entries made for this row
        // are still looked at when the row is finished.
        if (const toml::node* existing = t.get(key)) {
            const toml::array* a = existing->as_array();
            if (existing->is_table() ||
                (a && std::any_of(a->begin(), a->end(), [](const toml::node& n) { return n.is_table(); })))
                return fault(field, fmt::format("= {}: {} is a table of its own, not a value", shownText(cell), field));
        }
        if (kNumberListKeys.count(key)) {
            if (auto a = numberArray(cell, field)) t.insert_or_assign(key, std::move(*a));
        } else if (kGroupListKeys.count(key)) {
            toml::array groups;
            std::string_view rest(cell);
            while (!rest.empty()) {
                const auto semi = rest.find(';');
                const std::string_view g = rest.substr(0, semi);
                if (g.find_first_not_of(" \t") != std::string_view::npos) {
                    auto a = numberArray(g, fmt::format("{}[{}]", field, groups.size() + 1));
                    if (!a) return;
                    groups.push_back(std::move(*a));
                }
                if (semi == std::string_view::npos) break;
                rest.remove_prefix(semi + 1);
            }
            t.insert_or_assign(key, std::move(groups));
        } else if (kTextKeys.count(key)) {
            t.insert_or_assign(key, cell);
        } else {
            std::string lower = cell;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower == "true" || lower == "false") {
                t.insert_or_assign(key, lower == "true");
                return;
            }
            if (!putNumber(cell, [&](auto v) { t.insert_or_assign(key, v); }))
                fault(field, fmt::format("= {}: is out of range", cell));
        }
    }

    toml::table& root_;
    const std::string& where_;
    std::vector<Problem>& problems_;
    std::vector<Filler> fillers_;
};

}  // namespace

bool listField(std::string_view column) {
    const std::string key(column.substr(column.rfind('.') + 1));
    return kNumberListKeys.count(key) || kGroupListKeys.count(key);
}

std::vector<std::string> headerProblems(const std::vector<std::string>& header) {
    std::vector<std::string> out;
    std::map<std::string, std::size_t> seen;
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string& name = header[c];
        if (name.empty()) continue;  // its cells must be empty (a row's problem)
        if (auto [it, fresh] = seen.emplace(name, c + 1); !fresh) {
            out.push_back(fmt::format("column {} appears twice (columns {} and {})", name, it->second, c + 1));
            continue;
        }
        if (name == "id" || name == "scenario") continue;
        if (const std::size_t depth = dottedDepth(name); depth > kMaxNesting) {
            // Each part is a level of tables: refused before any is made.
            out.push_back(
                fmt::format("column {}: its {} parts nest deeper than {} levels", shownText(name), depth, kMaxNesting));
            continue;
        }
        const auto parts = splitPath(name);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].empty()) {
                out.push_back(fmt::format("column {}: a part of the name between dots is empty", name));
                break;
            }
            if (!allDigits(parts[i])) continue;
            if (i == 0 || i + 1 == parts.size()) {
                out.push_back(fmt::format("column {}: an entry number must stand between a list and a field", name));
                break;
            }
            if (parts[i].size() > 3 || std::stoul(parts[i]) == 0) {
                out.push_back(fmt::format("column {}: list entries are counted from 1 to 999", name));
                break;
            }
        }
    }
    return out;
}

RowDocument rowDocument(const std::vector<std::string>& header, const std::vector<std::string>& cells,
                        const toml::table& base, const std::string& where) {
    RowDocument out{base, {}};
    RowBuilder builder(out.doc, where, out.problems);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::string cell = trimmed(cells[c]);
        if (c >= header.size()) {
            if (!cell.empty())
                out.problems.push_back({where, "",
                                        fmt::format("has a cell beyond the {} columns of the header (cell {} = {})",
                                                    header.size(), c + 1, cell)});
            continue;
        }
        const std::string& name = header[c];
        if (name == "id" || name == "scenario" || cell.empty()) continue;
        if (name.empty()) {
            out.problems.push_back({where, "", fmt::format("cell {} = {}: its column has no name", c + 1, cell)});
            continue;
        }
        builder.put(name, cell);
    }
    builder.finish();
    return out;
}

toml::table rowDocument(const CsvTable& t, std::size_t row, const toml::table& base) {
    return rowDocument(t.header, t.rows[row], base, "").doc;
}

// ---- results.csv lines ------------------------------------------------------

std::vector<std::string> resultColumns(std::string_view model) {
    std::vector<std::string> out;
    auto add = [&out](const std::string& proc, std::initializer_list<const char*> fields) {
        for (const char* f : fields) out.push_back(proc + "." + f);
    };
    if (model == "valtor") {
        add("simple_terrain",
            {"concentration_ug_m3", "distance_m", "terrain_height_m", "stability_class", "wind_speed_10m_m_s",
             "wind_speed_stack_m_s", "mixing_height_m", "plume_height_m", "sigma_y_m", "sigma_z_m", "downwash"});
        add("complex_terrain", {"concentration_ug_m3", "distance_m", "terrain_height_m"});
        add("building_cavity_1", {"concentration_ug_m3", "cavity_length_m"});
        add("building_cavity_2", {"concentration_ug_m3", "cavity_length_m"});
        add("inversion_breakup_fumigation", {"concentration_ug_m3", "distance_m"});
        add("shoreline_fumigation", {"concentration_ug_m3", "distance_m"});
    } else if (model == "puff") {
        for (const char* t : {"instantaneous", "1_min", "5_min", "15_min", "60_min"})
            add(t, {"concentration_ug_m3", "distance_m", "stability", "selected"});
    } else if (model == "ktl") {
        add("offsite", {"concentration_ug_m3", "ppm", "distance_m", "wind_speed_m_s", "stability",
                        "touchdown_distance_m", "touchdown_concentration_ug_m3", "dense", "note"});
        add("receptors", {"distances_m", "concentrations_ug_m3"});
    }
    return out;
}

std::vector<std::string> trailingColumns() {
    return {"controlling.procedure", "controlling.concentration_ug_m3", "controlling.distance_m",
            "controlling.averaging_time_s", "warnings"};
}

namespace {

constexpr std::array<const char*, 3> kModels = {"valtor", "puff", "ktl"};

std::vector<std::string> columnsOf(const std::vector<std::string>& models) {
    std::vector<std::string> columns;
    for (const char* m : kModels)
        if (std::find(models.begin(), models.end(), m) != models.end())
            for (auto& c : resultColumns(m)) columns.push_back(std::move(c));
    for (auto& c : trailingColumns()) columns.push_back(std::move(c));
    return columns;
}

std::string flatValue(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return fmt::format("{}", v.get<double>());
    return v.dump();
}

// The members of result.json beside the maxima that results.csv shows as
// "name.quantity" columns too: the controlling maximum; KTL's receptor
// distances and concentrations as lists separated by ';' (plural names, so
// that no reader takes a list for one number).
void keepExtras(const nlohmann::ordered_json& result, nlohmann::ordered_json& flat) {
    if (result.contains("controlling") && result["controlling"].is_object())
        flat["controlling"] = result["controlling"];
    if (result.value("model", "") == "ktl" && result.contains("receptors")) {
        std::string d, c;
        for (const auto& r : result["receptors"]) {
            d += (d.empty() ? "" : ";") + flatValue(r["distance_m"]);
            c += (c.empty() ? "" : ";") + flatValue(r["concentration_ug_m3"]);
        }
        flat["receptors"] = {{"distances_m", d}, {"concentrations_ug_m3", c}};
    }
}

// The row's number, id and outcome, its own cells, then the maxima
// flattened as "procedure.quantity".
std::string resultLine(const RowOutcome& r, const std::vector<std::string>& header,
                       const std::vector<std::string>& cells, const std::vector<std::string>& columns) {
    std::string message = r.message;
    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
    std::string out = fmt::format("{},{},{},{}", r.row, csvField(r.id), statusWord(r.status), csvField(message));
    for (std::size_t c = 0; c < header.size(); ++c)
        if (header[c] != "id") out += "," + csvField(c < cells.size() ? cells[c] : "");
    std::map<std::string, std::string> flat;
    std::string w;
    for (const auto& x : r.warnings)
        if (x.is_object()) w += (w.empty() ? "" : "; ") + x.value("field", "") + " " + x.value("message", "");
    if (!w.empty()) flat["warnings"] = w;
    if (r.maxima.is_object())
        for (const auto& [proc, fields] : r.maxima.items()) {
            if (!fields.is_object()) continue;
            for (const auto& [k, v] : fields.items()) flat[proc + "." + k] = flatValue(v);
        }
    addAssessmentCells(r.assessment, flat);
    for (const auto& col : columns) {
        auto it = flat.find(col);
        out += ",";
        if (it != flat.end()) out += csvField(it->second);
    }
    out += "\n";
    return out;
}

}  // namespace

namespace {

std::string headerLine(const std::vector<std::string>& header, const std::vector<std::string>& columns) {
    std::string out = "row,id,status,message";
    for (const auto& h : header)
        if (h != "id") out += "," + csvField(h);
    for (const auto& c : columns) out += "," + csvField(c);
    out += "\n";
    return out;
}

}  // namespace

std::string_view statusWord(RowStatus s) {
    switch (s) {
        case RowStatus::Ok: return "ok";
        case RowStatus::Failed: return "failed";
        case RowStatus::Invalid: return "invalid";
    }
    return "failed";
}

std::optional<RowStatus> rowStatusNamed(std::string_view word) {
    for (RowStatus s : {RowStatus::Ok, RowStatus::Failed, RowStatus::Invalid})
        if (statusWord(s) == word) return s;
    return std::nullopt;
}

std::string resultsHeader(const std::vector<std::string>& header, const std::vector<std::string>& models) {
    return headerLine(header, columnsOf(models));
}

// ---- the run of rows --------------------------------------------------------

namespace {

// The explicit ids of an inventory: their text in one buffer and an
// open-addressing table of offsets into it (about 12 bytes and the id's
// length per row, against some 80 for a set of strings).
class IdSet {
public:
    // False when the id is already there.
    bool insert(std::string_view id) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t at = find(id);
        if (slots_[at]) return false;
        if (text_.size() + id.size() + 4 >= UINT32_MAX)
            throw std::runtime_error("the ids of the inventory exceed 4 GB");
        slots_[at] = static_cast<std::uint32_t>(text_.size() + 1);
        const auto n = static_cast<std::uint32_t>(id.size());
        text_.append(reinterpret_cast<const char*>(&n), 4);
        text_.append(id);
        ++count_;
        return true;
    }
    bool contains(std::string_view id) const { return !slots_.empty() && slots_[find(id)] != 0; }

private:
    std::string_view at(std::uint32_t slot) const {
        std::uint32_t n;
        std::memcpy(&n, text_.data() + slot - 1, 4);
        return std::string_view(text_).substr(slot - 1 + 4, n);
    }
    std::size_t find(std::string_view id) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::hash<std::string_view>{}(id)&mask;; i = (i + 1) & mask)
            if (!slots_[i] || at(slots_[i]) == id) return i;
    }
    void grow() {
        std::vector<std::uint32_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
        for (std::uint32_t s : old)
            if (s) slots_[find(at(s))] = s;
    }
    std::string text_;
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

// An id that names a run directory: letters, digits, '-', '_' and '.',
// not starting with '.' or '-'.
bool validId(const std::string& id) {
    if (id.empty() || id[0] == '.' || id[0] == '-') return false;
    return std::all_of(id.begin(), id.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// The files a sweep writes into its out directory beside the rows'
// folders (names starting with '.' are no id).
bool sweepFileName(std::string_view id) {
    for (const char* name :
         {"results.csv", "failures.log", "results-for-spreadsheets.csv", "report.pdf", "report.html"})
        if (id == name) return true;
    return false;
}

// FNV-1a of bytes, as the digest of a model input is made.
std::string bytesDigest(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return fmt::format("{:016x}", h);
}

// The first line of a sweep's digests file: what of the sweep as a whole
// shapes its lines (the program's version; programs or in process, and
// with programs their folder and time limit).
std::string sweepOptionsLine(const RunOptions& run) {
    std::string line = "sweep version=" + platform::versionText();
    if (run.inProcess) line += " in-process";
    else
        line += fmt::format(" --processes --timeout={} --bin-dir={}", run.timeoutSeconds,
                            bytesDigest(run.binDir.string()));
    return line;
}

// Why a sweep run with options `now` keeps no line of one run with `was`.
std::string optionsChange(const std::string& was, const std::string& now) {
    std::istringstream a(was), b(now);
    std::vector<std::string> x, y;
    for (std::string w; a >> w;) x.push_back(w);
    for (std::string w; b >> w;) y.push_back(w);
    auto value = [](const std::vector<std::string>& words, std::string_view name) -> std::string {
        for (const auto& w : words)
            if (w.rfind(name, 0) == 0) return w.substr(name.size());
        return {};
    };
    if (value(x, "version=") != value(y, "version=")) return "the program's version changed";
    const bool px = std::find(x.begin(), x.end(), "--processes") != x.end();
    const bool py = std::find(y.begin(), y.end(), "--processes") != y.end();
    if (px != py) return py ? "--processes is given now, not before" : "--processes was given before, not now";
    if (value(x, "--timeout=") != value(y, "--timeout="))
        return fmt::format("--timeout changed from {} to {}", value(x, "--timeout="), value(y, "--timeout="));
    if (value(x, "--bin-dir=") != value(y, "--bin-dir=")) return "--bin-dir changed";
    return "the earlier run was made by another kind of sweep";
}

// Scenario files named by rows, each read once (a sweep names few).
class BaseCache {
public:
    struct Entry {
        toml::table doc;
        bool ok = false;
        std::string error;   // "<file>: <reason>" or "<file> cannot be read"
        std::string digest;  // of the file's bytes ("-": it cannot be read)
    };

    std::shared_ptr<const Entry> get(const fs::path& file) {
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

private:
    std::mutex m_;
    std::map<std::string, std::shared_ptr<const Entry>> entries_;
};

// What is known of the inventory before its rows run.
struct Plan {
    std::vector<std::string> header;
    std::ptrdiff_t idColumn = -1, scenarioColumn = -1, modelColumn = -1;
    std::string source;  // "<inventory> row N"
    std::size_t firstLine = 2;
    fs::path baseDir;
    bool keepFiles = false;  // each row's folder is named by its id
    IdSet explicitIds;
    std::vector<std::size_t> duplicates;  // rows (from 0) whose explicit id an earlier row has
    std::vector<std::string> models;      // of rows that pass the checks
    std::vector<std::string> columns;
    std::size_t rows = 0;
    BaseCache bases;

    const std::string* cell(const std::vector<std::string>& cells, std::ptrdiff_t column) const {
        return column >= 0 && static_cast<std::size_t>(column) < cells.size() ? &cells[static_cast<std::size_t>(column)]
                                                                              : nullptr;
    }
    std::string where(std::size_t index) const {
        return source.empty() ? fmt::format("row {}", index + firstLine)
                              : fmt::format("{} row {}", source, index + firstLine);
    }
};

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

// The row's id, or the reason it has none.
struct RowId {
    std::string id;
    std::string invalid;
};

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
    else if (std::binary_search(plan.duplicates.begin(), plan.duplicates.end(), index))
        r.invalid = "id is used by an earlier row";
    return r;
}

// The checked scenario of a row, or the outcome's status and message.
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

// Learns from one row, in row order, its explicit id and its model.
void planRow(Plan& plan, std::size_t index, const std::vector<std::string>& cells) {
    plan.rows = index + 1;
    const std::string* given = plan.cell(cells, plan.idColumn);
    bool idGood = true;
    if (given && !given->empty()) {
        if (!validId(*given) || (plan.keepFiles && sweepFileName(*given))) idGood = false;
        else if (!plan.explicitIds.insert(*given)) plan.duplicates.push_back(index), idGood = false;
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

// Runs rows read by `next` on `jobs` threads, handing each outcome to
// `sink` in row order, under one lock. At most `window` rows are between
// being read and being handed over, whatever their run times.
struct Item {
    std::size_t index = 0;
    std::vector<std::string> cells;
};

template <class Next, class Work, class Sink>
void pipeline(unsigned jobs, Next&& next, Work&& work, Sink&& sink) {
    const std::size_t window = std::max<std::size_t>(64, std::size_t{jobs} * 32);
    struct Slot {
        Item item;
        RowOutcome out;
        bool done = false;
    };
    std::vector<Slot> ring(window);
    std::mutex m;
    std::condition_variable work_cv, space_cv;
    std::size_t read = 0, claimed = 0, written = 0;
    bool eof = false, stop = false;

    auto worker = [&](unsigned self) {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(m);
                work_cv.wait(lock, [&] { return claimed < read || eof || stop; });
                if (stop || claimed >= read) return;
                i = claimed++;
            }
            Slot& s = ring[i % window];
            RowOutcome out = work(s.item, self);
            std::unique_lock lock(m);
            s.out = std::move(out);
            s.done = true;
            bool moved = false;
            while (written < read && ring[written % window].done) {
                Slot& w = ring[written % window];
                w.done = false;
                if (!sink(std::move(w.out))) stop = true;
                w.out = RowOutcome{};
                ++written;
                moved = true;
            }
            if (moved) space_cv.notify_one();
            if (stop) work_cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < std::max(1u, jobs); ++j) pool.emplace_back(worker, j);
    try {
        for (;;) {
            {
                std::unique_lock lock(m);
                space_cv.wait(lock, [&] { return read - written < window || stop; });
                if (stop) break;
            }
            // The slot is free: written > read - window.
            Slot& s = ring[read % window];
            if (!next(s.item)) break;
            {
                std::lock_guard lock(m);
                ++read;
            }
            work_cv.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard lock(m);
            eof = stop = true;
        }
        work_cv.notify_all();
        for (auto& t : pool) t.join();
        throw;
    }
    {
        std::lock_guard lock(m);
        eof = true;
    }
    work_cv.notify_all();
    for (auto& t : pool) t.join();
}

unsigned jobsOf(unsigned jobs) { return jobs ? jobs : std::max(1u, std::thread::hardware_concurrency()); }

// True when `dir` holds a complete result of the same model input; its
// maxima are then taken over.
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

// How rows are run: in memory, in a scratch folder per worker (programs),
// or each in its own run directory under the out directory (kept files).
struct RowRunner {
    RunOptions run;
    fs::path rowsDir;               // keep files: outDir
    std::vector<fs::path> scratch;  // programs without kept files: one per worker

    // One row from its cells to its outcome and results.csv line; whatever
    // goes wrong with it is its outcome, never an exception.
    RowOutcome operator()(Plan& plan, const Item& item, unsigned worker) const {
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
        r.line = resultLine(r, plan.header, item.cells, plan.columns);
        return r;
    }

private:
    static void fail(RowOutcome& r, std::string message) {
        r.status = RowStatus::Failed;
        r.message = std::move(message);
    }

    // The row's own folder under the out directory, made anew with its
    // scenario.toml. False when the row ends here: the name is taken by
    // something the tool did not make, or the folder cannot be made (the
    // row failed), or it holds a complete result of the same input (kept
    // as the row's outcome).
    static bool rowFolder(const fs::path& dir, const Scenario& s, const toml::table& doc, RowOutcome& r) {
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

    // A worker's scratch folder, emptied; false (the row failed) when it
    // cannot be.
    static bool scratchFolder(const fs::path& dir, RowOutcome& r) {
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

    // Runs a row that passed the checks, in memory or in its folder.
    void runChecked(const Scenario& s, const toml::table& doc, RowOutcome& r, unsigned worker,
                    Clock::time_point hostStart) const {
        RunOptions ro = run;
        ro.echo = false;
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
};

// A file written to a temporary name beside its final one, then renamed
// over it: never through a symbolic link, never half-written under the
// final name.
class PartialFile {
public:
    PartialFile(fs::path final, fs::path temp) : final_(std::move(final)), temp_(std::move(temp)) {}
    ~PartialFile() {
        if (file_) std::fclose(file_);
    }

    // Opens the temporary file, emptied, or (resume) cut to `keep` bytes.
    void open(std::uint64_t keep = 0, bool resume = false) {
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (resume ? 0 : O_TRUNC),
                              0644);
        if (fd < 0) return fail(errno);
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(EINVAL);
        }
        if (resume && (::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::lseek(fd, 0, SEEK_END) < 0)) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    }
    void write(std::string_view bytes) {
        if (!file_ || !error_.empty()) return;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(errno);
    }
    // Flushes, syncs and renames over the final name.
    void commit() {
        if (!file_ || !error_.empty()) return;
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
            const int err = errno;
            std::fclose(f);
            return fail(err);
        }
        if (std::fclose(f) != 0) return fail(errno);
        if (::rename(temp_.c_str(), final_.c_str()) != 0) {
            const int err = errno;
            error_ = fmt::format("cannot replace {}: {}", final_.string(), std::strerror(err));
        }
    }
    // Leaves the temporary file (for a resume) and closes it.
    void abandon() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    const std::string& error() const { return error_; }
    const fs::path& temp() const { return temp_; }

private:
    void fail(int err) {
        if (error_.empty()) error_ = fmt::format("cannot write {}: {}", temp_.string(), std::strerror(err ? err : EIO));
    }
    fs::path final_, temp_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

// The failure log's line of a row: as the row is shown on the terminal,
// its text escaped but not cut.
std::string failureEntry(const RowOutcome& r) {
    std::string message = r.message;
    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
    return fmt::format("row {} ({}) {}: {}\n", r.row, shownText(r.id, SIZE_MAX), statusWord(r.status),
                       shownText(message, SIZE_MAX, false));
}

// A bar on standard error that rewrites its own line (on a terminal).
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool show) : total_(total), show_(show && ::isatty(2)) {}
    void done(std::size_t count, std::size_t failed) {
        if (!show_) return;
        const auto now = Clock::now();
        if (count != total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const int width = 40;
        const int filled = total_ ? static_cast<int>(count * width / total_) : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu  failed %zu", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), '.').c_str(), count, total_, failed);
        if (count == total_) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    bool show_;
    Clock::time_point last_{};
};

// The complete lines of an interrupted sweep's partial file that match
// the inventory row for row: how many, and where they end.
struct Resume {
    std::size_t rows = 0;
    std::uint64_t bytes = 0, digestBytes = 0;
};

}  // namespace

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
                if (validId(*given) && !plan.explicitIds.insert(*given)) plan.duplicates.push_back(i);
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

SweepSummary runSweep(const fs::path& csvPath, const SweepOptions& options) {
    Plan plan;
    plan.source = csvPath.filename().string();
    plan.baseDir = csvPath.parent_path();
    plan.keepFiles = options.keepFiles;
    std::vector<std::string> cells;
    {
        CsvReader reader(csvPath);
        if (!reader.next(cells)) throw std::runtime_error("the inventory has no header row");
        for (auto& h : cells) h = trimmed(h, " ");
        startPlan(plan, cells);
        // Limits, averaging periods and levels of concern add columns at
        // the end when any row may ask for them.
        AssessmentColumns assessment;
        for (std::size_t i = 0; reader.next(cells); ++i) {
            planRow(plan, i, cells);
            std::shared_ptr<const BaseCache::Entry> base;
            if (const std::string* f = plan.cell(cells, plan.scenarioColumn); f && !f->empty())
                base = plan.bases.get(plan.baseDir / *f);
            assessment.note(plan.header, cells, base && base->ok ? &base->doc : nullptr);
        }
        plan.columns = columnsOf(plan.models);
        for (auto& c : assessment.columns()) plan.columns.push_back(std::move(c));
    }
    const std::string header = headerLine(plan.header, plan.columns);

    const std::size_t first = std::min(options.firstRow, plan.rows), end = std::clamp(options.endRow, first, plan.rows);
    DirectoryLock lock = claimOutDirectory(options.outDir);
    SweepSummary summary;
    summary.rows = end - first;
    summary.results = options.outDir / "results.csv";
    PartialFile results(summary.results, options.outDir / ".results.csv.partial");
    PartialFile failures(options.outDir / "failures.log", options.outDir / ".failures.log.partial");
    bool anyFailure = false;
    std::size_t done = 0;
    PartialFile* sumsFile = nullptr;
    auto take = [&](RowOutcome&& r, bool write) {
        if (write) {
            results.write(r.line);
            sumsFile->write(fmt::format("{} {} {}\n", r.row, r.digest.empty() ? "-" : r.digest,
                                        r.sourceDigest.empty() ? "-" : r.sourceDigest));
        }
        ++done;
        if (r.status == RowStatus::Ok) ++summary.ok;
        else ++summary.failed;
        if (r.reused) ++summary.reused;
        summary.modelSeconds += r.modelSeconds;
        summary.hostSeconds += r.hostSeconds;
        if (r.status != RowStatus::Ok) {
            anyFailure = true;
            failures.write(failureEntry(r));
            if (summary.failures.size() < SweepSummary::kKeptFailures) {
                r.line.clear();
                summary.failures.push_back(std::move(r));
            }
        }
    };

    failures.open();
    // An interrupted sweep: the complete lines of its partial file that
    // match their rows one for one are kept, the rest is cut off and run
    // again. Beside the partial file, the digests file says how the sweep
    // was run (its first line) and, for each row, the digests of its model
    // input and of the scenario file it reads: whether a line still holds
    // the results of the row as it is.
    PartialFile digests(options.outDir / ".results.csv.digests", options.outDir / ".results.csv.digests");
    const std::string optionsLine = sweepOptionsLine(options.run);
    Resume resume;
    struct stat st;
    if (::lstat(results.temp().c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::lstat(digests.temp().c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        const std::vector<std::string> fields = parseCsv(header).header;
        std::vector<std::string> line;
        std::optional<CsvReader> old;
        std::FILE* sums = std::fopen(digests.temp().c_str(), "rb");
        try {
            old.emplace(results.temp());
        } catch (const std::exception&) {
        }
        // A line cut off inside quotes ends the complete lines too.
        auto oldNext = [&] {
            try {
                return old && old->next(line) && old->complete();
            } catch (const std::exception&) {
                return false;
            }
        };
        std::string sum;
        std::uint64_t sumBytes = 0;
        auto sumNext = [&] {
            sum.clear();
            for (int c; sums && (c = std::getc(sums)) != EOF;) {
                if (c == '\n') {
                    sumBytes += sum.size() + 1;
                    return true;
                }
                sum += static_cast<char>(c);
            }
            return false;
        };
        // Why the first line not kept was not; the lines after it are run
        // again with it.
        std::string why;
        bool lineRead = false;  // `line` is the first line not kept
        if (oldNext() && line == fields) {
            if (!sumNext() || sum != optionsLine) {
                why = sum.rfind("sweep ", 0) == 0 ? optionsChange(sum, optionsLine)
                                                  : "the earlier run was made by an older plumehost";
            } else {
                resume.bytes = old->offset();
                resume.digestBytes = sumBytes;
                CsvReader inv(csvPath);
                inv.next(cells);  // the header
                std::size_t i = 0;
                for (; i < first && inv.next(cells); ++i) {
                }
                for (; i < end && inv.next(cells) && (lineRead = oldNext()); ++i) {
                    RowOutcome r;
                    r.row = i + 1;
                    const RowId id = rowId(plan, i, cells);
                    r.id = id.id;
                    if (line.size() != fields.size() || line[0] != std::to_string(r.row) || line[1] != r.id) {
                        why = "the inventory's rows changed";
                        break;
                    }
                    bool same = true;
                    for (std::size_t c = 0, k = 4; c < plan.header.size() && same; ++c)
                        if (plan.header[c] != "id") same = line[k++] == (c < cells.size() ? cells[c] : "");
                    if (!same) {
                        why = "the row's cells changed";
                        break;
                    }
                    if (!sumNext()) {
                        why = "the earlier run's digests end before its lines";
                        break;
                    }
                    // The row as it is now: invalid with the same words, or
                    // the same model input from the same scenario file.
                    std::string digest = "-";
                    if (!id.invalid.empty()) {
                        r.status = RowStatus::Invalid;
                        r.message = id.invalid;
                    } else if (auto scenario = checkRow(plan, i, cells, r, nullptr)) {
                        digest = inputDigest(modelInput(*scenario));
                    }
                    std::string message = r.message;
                    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
                    const std::optional<RowStatus> was = rowStatusNamed(line[2]);
                    const bool kept = r.status == RowStatus::Invalid ? was == RowStatus::Invalid && line[3] == message
                                                                     : was == RowStatus::Ok || was == RowStatus::Failed;
                    const std::string source = r.sourceDigest.empty() ? "-" : r.sourceDigest;
                    std::istringstream words(sum);
                    std::string wasRow, wasDigest, wasSource;
                    words >> wasRow >> wasDigest >> wasSource;
                    if (wasRow != std::to_string(r.row)) why = "the earlier run's digests do not match its lines";
                    else if (wasSource != source && plan.cell(cells, plan.scenarioColumn))
                        why = fmt::format("the scenario file {} the row reads changed",
                                          shownText(*plan.cell(cells, plan.scenarioColumn), 200));
                    else if (!kept) why = "the row's checks say otherwise now";
                    else if (wasDigest != digest) why = "the row's model input changed";
                    if (!why.empty()) break;
                    r.status = *was;
                    r.message = line[3];
                    r.reused = r.status == RowStatus::Ok;
                    r.model.clear();
                    take(std::move(r), false);
                    resume.rows = i + 1 - first;
                    resume.bytes = old->offset();
                    resume.digestBytes = sumBytes;
                    lineRead = false;
                }
            }
            // The complete lines not kept, run again.
            if (lineRead || (why.empty() ? false : oldNext())) {
                summary.rerun = 1;
                while (oldNext()) ++summary.rerun;
            }
            if (summary.rerun > 0) summary.rerunReason = why.empty() ? "the inventory's rows changed" : why;
        }
        if (sums) std::fclose(sums);
    }
    if (resume.bytes > 0) {
        results.open(resume.bytes, true);
        digests.open(resume.digestBytes, true);
    } else {
        results.open();
        results.write(header);
        digests.open();
        digests.write(optionsLine + "\n");
    }

    sumsFile = &digests;

    RowRunner runner;
    runner.run = options.run;
    const unsigned jobs = jobsOf(options.jobs);
    const fs::path work = options.outDir / ".plumehost-work";
    if (options.keepFiles) runner.rowsDir = options.outDir;
    else if (!options.run.inProcess)
        for (unsigned j = 0; j < jobs; ++j) runner.scratch.push_back(work / std::to_string(j));

    ProgressBar bar(summary.rows, options.progress);
    CsvReader reader(csvPath);
    reader.next(cells);  // the header
    std::size_t index = 0;
    for (; index < first + resume.rows && reader.next(cells); ++index) {
    }
    pipeline(
        jobs,
        [&](Item& item) {
            if (index >= end || !reader.next(item.cells)) return false;
            item.index = index++;
            return true;
        },
        [&](const Item& item, unsigned worker) { return runner(plan, item, worker); },
        [&](RowOutcome&& r) {
            take(std::move(r), true);
            bar.done(done, summary.failed);
            return true;
        });
    if (!runner.scratch.empty()) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }

    results.commit();
    summary.writeError = results.error();
    digests.abandon();
    if (summary.writeError.empty()) {
        std::error_code ec;
        fs::remove(digests.temp(), ec);
    }
    if (anyFailure) {
        failures.commit();
        summary.failureLog = options.outDir / "failures.log";
        if (!failures.error().empty() && summary.writeError.empty()) summary.writeError = failures.error();
    } else {
        failures.abandon();
        std::error_code ec;
        fs::remove(failures.temp(), ec);
        if (summary.writeError.empty()) fs::remove(options.outDir / "failures.log", ec);
    }
    return summary;
}

std::vector<RowOutcome> runRows(const std::vector<std::string>& header,
                                const std::vector<std::vector<std::string>>& rows, const RowsOptions& options,
                                const RowProgress& progress, std::vector<std::string>* models, std::string* headerOut) {
    Plan plan;
    plan.source = options.source;
    plan.firstLine = options.firstLine;
    plan.baseDir = options.baseDir;
    std::vector<std::string> h = header;
    for (auto& name : h) name = trimmed(name, " ");
    startPlan(plan, h);
    // The columns of runSweep's results.csv for the same rows.
    AssessmentColumns assessment;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        planRow(plan, i, rows[i]);
        std::shared_ptr<const BaseCache::Entry> base;
        if (const std::string* f = plan.cell(rows[i], plan.scenarioColumn); f && !f->empty())
            base = plan.bases.get(plan.baseDir / *f);
        assessment.note(plan.header, rows[i], base && base->ok ? &base->doc : nullptr);
    }
    plan.columns = columnsOf(plan.models);
    for (auto& c : assessment.columns()) plan.columns.push_back(std::move(c));
    if (models) *models = plan.models;
    if (headerOut) *headerOut = headerLine(plan.header, plan.columns);

    RowRunner runner;
    runner.run = options.run;
    const unsigned jobs = jobsOf(options.jobs);
    fs::path scratchRoot;
    if (!options.run.inProcess) {
        std::string tmpl = ((options.scratchDir.empty() ? fs::temp_directory_path() : options.scratchDir) /
                            "plumehost-rows-XXXXXX")
                               .string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a scratch folder " + tmpl + ": " + std::strerror(errno));
        scratchRoot = tmpl;
        for (unsigned j = 0; j < jobs; ++j) runner.scratch.push_back(scratchRoot / std::to_string(j));
    }
    std::vector<RowOutcome> out;
    out.reserve(rows.size());
    std::size_t next = 0;
    pipeline(
        jobs,
        [&](Item& item) {
            if (next >= rows.size()) return false;
            item.index = next;
            item.cells = rows[next++];
            return true;
        },
        [&](const Item& item, unsigned worker) { return runner(plan, item, worker); },
        [&](RowOutcome&& r) {
            out.push_back(std::move(r));
            return !progress || progress(out.back(), out.size(), rows.size());
        });
    if (!scratchRoot.empty()) {
        std::error_code ec;
        fs::remove_all(scratchRoot, ec);
    }
    return out;
}

}  // namespace plumehost
