// Sweeps over an inventory CSV.
#include "plumehost/sweep.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "plumehost/files.h"
#include "plumehost/input_files.h"

namespace plumehost {
namespace fs = std::filesystem;

CsvTable parseCsv(std::string_view text) {
    CsvTable t;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
                else quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') quoted = true, any = true;
        else if (c == ',') record.push_back(field), field.clear(), any = true;
        else if (c == '\r') continue;
        else if (c == '\n') {
            if (any || !field.empty()) record.push_back(field), records.push_back(record);
            record.clear(), field.clear(), any = false;
        } else field += c, any = true;
    }
    if (quoted) throw std::runtime_error("a quoted field is not closed");
    if (any || !field.empty()) record.push_back(field), records.push_back(record);
    if (records.empty()) throw std::runtime_error("the inventory has no header row");
    t.header = records.front();
    for (auto& h : t.header) {
        const auto b = h.find_first_not_of(' '), e = h.find_last_not_of(' ');
        h = b == std::string::npos ? std::string() : h.substr(b, e - b + 1);
    }
    t.rows.assign(records.begin() + 1, records.end());
    return t;
}

std::string csvField(std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
    std::string out = "\"";
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

namespace {

const std::set<std::string> kTextKeys = {"model", "title", "type", "outputFileName", "id", "scenario"};
const std::set<std::string> kNumberListKeys = {"distances", "windSpeeds", "receptorDistances", "ambientTemps"};
const std::set<std::string> kGroupListKeys = {"terrain", "receptors"};

// Runs of separators give no empty words, so "1;  2" is two numbers.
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

// Hands `put` the word as a TOML value: a whole number, a real, or else
// the text itself (left for the checks to name).
template <class Put>
void putNumber(const std::string& word, Put&& put) {
    if (!word.empty()) {
        char* end = nullptr;
        const long long i = std::strtoll(word.c_str(), &end, 10);
        if (*end == '\0') return put(static_cast<int64_t>(i));
        const double d = std::strtod(word.c_str(), &end);
        if (*end == '\0') return put(d);
    }
    put(word);
}

// A cell as a TOML value: a whole number, a real, true/false, or text.
void putScalar(toml::table& t, const std::string& key, const std::string& cell) {
    if (kTextKeys.count(key)) {
        t.insert_or_assign(key, cell);
        return;
    }
    std::string lower = cell;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "true" || lower == "false") {
        t.insert_or_assign(key, lower == "true");
        return;
    }
    putNumber(cell, [&](auto v) { t.insert_or_assign(key, v); });
}

toml::array numberArray(std::string_view s) {
    toml::array a;
    for (const auto& w : splitNumbers(s)) putNumber(w, [&a](auto v) { a.push_back(v); });
    return a;
}

void putValue(toml::table& t, const std::string& key, const std::string& cell) {
    if (kNumberListKeys.count(key)) {
        t.insert_or_assign(key, numberArray(cell));
    } else if (kGroupListKeys.count(key)) {
        toml::array groups;
        std::string_view rest(cell);
        while (!rest.empty()) {
            const auto semi = rest.find(';');
            const std::string_view g = rest.substr(0, semi);
            if (g.find_first_not_of(" \t") != std::string_view::npos) groups.push_back(numberArray(g));
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
        t.insert_or_assign(key, std::move(groups));
    } else {
        putScalar(t, key, cell);
    }
}

bool isIndex(const std::string& s) {
    return !s.empty() && s.size() < 4 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Puts `cell` at the dotted path, making tables and entries of lists of
// tables on the way.
void putPath(toml::table& root, const std::string& path, const std::string& cell) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string p; std::getline(ss, p, '.');) parts.push_back(p);
    toml::table* t = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (i + 2 < parts.size() && isIndex(parts[i + 1])) {
            const std::size_t index = std::stoul(parts[i + 1]);
            toml::array* a = (*t)[p].as_array();
            if (!a) {
                t->insert_or_assign(p, toml::array{});
                a = (*t)[p].as_array();
            }
            while (a->size() < index) a->push_back(toml::table{});
            if (index == 0) return;  // "0" is not an entry; the checks will see nothing
            toml::table* next = a->get(index - 1)->as_table();
            if (!next) return;
            t = next;
            ++i;
            continue;
        }
        toml::table* next = (*t)[p].as_table();
        if (!next) {
            t->insert_or_assign(p, toml::table{});
            next = (*t)[p].as_table();
        }
        t = next;
    }
    putValue(*t, parts.back(), cell);
}

// Strings go out without JSON quotes, and reals in the shortest form that reads back to the same
// value. Whole numbers, booleans and null keep their JSON text.
std::string flatValue(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return fmt::format("{}", v.get<double>());
    return v.dump();
}

// An id that names a run directory: letters, digits, '-', '_' and '.',
// not starting with '.' or '-'.
bool validId(const std::string& id) {
    // The id is joined to the out directory as a folder name. Refusing a leading dot rules out "."
    // and ".." and keeps ids apart from the sweep's own dot files; '/' is not among the letters
    // allowed.
    if (id.empty() || id[0] == '.' || id[0] == '-') return false;
    return std::all_of(id.begin(), id.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

std::string readText(const fs::path& p) {
    auto text = readFile(p);
    if (!text) throw std::runtime_error("cannot open " + p.string());
    return *text;
}

// True when `dir` holds a complete result of the same model input; its
// maxima are then taken over.
bool reusable(const fs::path& dir, const Scenario& s, nlohmann::ordered_json& maxima) {
    std::error_code ec;
    if (!fs::exists(dir / "result.json", ec)) return false;
    try {
        const auto old = nlohmann::ordered_json::parse(readText(dir / "result.json"));
        if (old.value("status", "") != "ok" || old.value("input_digest", "") != inputDigest(modelInput(s)) ||
            !old.contains("maxima"))
            return false;
        maxima = old["maxima"];
        return true;
    } catch (const std::exception&) {
        return false;  // unreadable: run the row again
    }
}

// A bar on standard error that rewrites its own line.
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool show) : total_(total), show_(show && ::isatty(2)) {}
    void done(bool ok) {
        std::lock_guard lock(m_);
        ++count_;
        if (!ok) ++failed_;
        if (!show_) return;
        const int width = 40;
        const int filled = total_ ? static_cast<int>(count_ * width / total_) : width;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu  failed %zu", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), '.').c_str(), count_, total_, failed_);
        if (count_ == total_) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }

private:
    std::mutex m_;
    std::size_t total_, count_ = 0, failed_ = 0;
    bool show_;
};

}  // namespace

std::vector<std::string> resultColumns(std::string_view model) {
    std::vector<std::string> out;
    auto add = [&out](const std::string& proc, std::initializer_list<const char*> fields) {
        for (const char* f : fields) out.push_back(proc + "." + f);
    };
    if (model == "valtor") {
        add("simple_terrain", {"concentration_ug_m3", "distance_m", "terrain_height_m", "stability_class",
                               "wind_speed_10m_m_s", "wind_speed_stack_m_s", "mixing_height_m", "plume_height_m",
                               "sigma_y_m", "sigma_z_m", "downwash"});
        add("complex_terrain", {"concentration_ug_m3", "distance_m", "terrain_height_m"});
        add("building_cavity_1", {"concentration_ug_m3", "cavity_length_m"});
        add("building_cavity_2", {"concentration_ug_m3", "cavity_length_m"});
        add("inversion_breakup_fumigation", {"concentration_ug_m3", "distance_m"});
        add("shoreline_fumigation", {"concentration_ug_m3", "distance_m"});
    } else if (model == "puff") {
        for (const char* t : {"instantaneous", "1_min", "5_min", "15_min", "60_min"})
            add(t, {"concentration_g_m3", "distance_km", "stability", "selected"});
    } else if (model == "ktl") {
        add("offsite", {"concentration_ug_m3", "ppm", "distance_m", "wind_speed_m_s", "stability"});
    }
    return out;
}

toml::table rowDocument(const CsvTable& t, std::size_t row, const toml::table& base) {
    toml::table doc = base;
    const auto& cells = t.rows[row];
    for (std::size_t c = 0; c < t.header.size() && c < cells.size(); ++c) {
        const std::string& name = t.header[c];
        if (name == "id" || name == "scenario" || name.empty()) continue;
        std::string cell = cells[c];
        const auto b = cell.find_first_not_of(" \t"), e = cell.find_last_not_of(" \t");
        cell = b == std::string::npos ? std::string() : cell.substr(b, e - b + 1);
        if (cell.empty()) continue;
        putPath(doc, name, cell);
    }
    return doc;
}

SweepSummary runSweep(const fs::path& csvPath, const SweepOptions& options) {
    const CsvTable table = parseCsv(readText(csvPath));
    if (table.header.empty()) throw std::runtime_error(csvPath.string() + " has no header row");
    const auto column = [&](std::string_view name) -> std::ptrdiff_t {
        auto it = std::find(table.header.begin(), table.header.end(), name);
        return it == table.header.end() ? -1 : it - table.header.begin();
    };
    const std::ptrdiff_t idColumn = column("id"), scenarioColumn = column("scenario");
    const std::size_t n = table.rows.size();
    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (ec) throw std::runtime_error("cannot create " + options.outDir.string() + ": " + ec.message());

    SweepSummary summary;
    summary.rows.resize(n);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < n; ++i) {
        std::string id = idColumn >= 0 && static_cast<std::size_t>(idColumn) < table.rows[i].size()
                             ? table.rows[i][static_cast<std::size_t>(idColumn)]
                             : std::string();
        RowOutcome& r = summary.rows[i];
        if (id.empty()) id = fmt::format("row-{:04}", i + 1);
        r.id = id;
        if (!validId(id)) {
            r.status = "invalid";
            r.message = "id must be letters, digits, '-', '_' or '.', not starting with '.' or '-'";
        } else if (!ids.insert(id).second) {
            r.status = "invalid";
            r.message = "id is used by an earlier row";
        }
    }

    ProgressBar bar(n, options.progress);
    std::atomic<std::size_t> next{0};
    const fs::path csvDir = csvPath.parent_path();
    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= n) return;
            RowOutcome& r = summary.rows[i];
            const std::string where = fmt::format("{} row {}", csvPath.filename().string(), i + 2);
            if (!r.status.empty()) {
                bar.done(false);
                continue;
            }
            const auto hostStart = std::chrono::steady_clock::now();
            toml::table base;
            if (scenarioColumn >= 0 && static_cast<std::size_t>(scenarioColumn) < table.rows[i].size() &&
                !table.rows[i][static_cast<std::size_t>(scenarioColumn)].empty()) {
                const fs::path file = csvDir / table.rows[i][static_cast<std::size_t>(scenarioColumn)];
                try {
                    base = toml::parse_file(file.string());
                } catch (const toml::parse_error& e) {
                    r.status = "invalid";
                    r.message = fmt::format("{}: scenario {}: {}", where, file.string(), e.description());
                } catch (const std::exception& e) {
                    r.status = "invalid";
                    r.message = fmt::format("{}: scenario {} cannot be read", where, file.string());
                }
            }
            std::optional<Scenario> scenario;
            toml::table doc;
            if (r.status.empty()) {
                doc = rowDocument(table, i, base);
                Parsed parsed = readScenario(doc, where);
                if (!parsed.scenario) {
                    r.status = "invalid";
                    for (const auto& p : parsed.problems) r.message += (r.message.empty() ? "" : "; ") + describe(p);
                } else {
                    scenario = std::move(parsed.scenario);
                    r.model = std::string(modelName(*scenario));
                }
            }
            if (!scenario) {
                bar.done(false);
                continue;
            }
            const fs::path dir = options.outDir / r.id;
            // A complete result of the same input is kept.
            if (reusable(dir, *scenario, r.maxima)) {
                r.status = "ok";
                r.reused = true;
                bar.done(true);
                continue;
            }
            std::error_code rec;
            fs::remove_all(dir, rec);
            fs::create_directories(dir, rec);
            if (rec) {
                r.status = "failed";
                r.message = "cannot create " + dir.string() + ": " + rec.message();
                bar.done(false);
                continue;
            }
            std::ostringstream text;
            text << doc << "\n";
            try {
                writeFile(dir / "scenario.toml", text.str());
            } catch (const std::exception&) {
            }
            const double parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
            RunOptions ro = options.run;
            ro.echo = false;
            RunReport rep = runScenario(*scenario, dir, ro);
            r.status = rep.ok ? "ok" : "failed";
            r.message = rep.message;
            r.maxima = rep.ok ? rep.result["maxima"] : nlohmann::ordered_json::object();
            r.modelSeconds = rep.modelSeconds;
            r.hostSeconds = parseSeconds + rep.hostSeconds;
            bar.done(rep.ok);
        }
    };
    const unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, std::max<std::size_t>(n, 1)); ++j) pool.emplace_back(work);
    for (auto& t : pool) t.join();

    // results.csv: the row's own cells, then the maxima flattened as
    // "procedure.quantity".
    std::vector<std::string> columns;
    for (const char* m : {"valtor", "puff", "ktl"}) {
        const bool used = std::any_of(summary.rows.begin(), summary.rows.end(),
                                      [m](const RowOutcome& r) { return r.model == m; });
        if (used)
            for (auto& c : resultColumns(m)) columns.push_back(c);
    }
    std::vector<std::map<std::string, std::string>> flat(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& m = summary.rows[i].maxima;
        if (!m.is_object()) continue;
        for (const auto& [proc, fields] : m.items()) {
            if (!fields.is_object()) continue;
            for (const auto& [k, v] : fields.items()) flat[i][proc + "." + k] = flatValue(v);
        }
    }
    std::string out = "row,id,status,message";
    for (const auto& h : table.header)
        if (h != "id") out += "," + csvField(h);
    for (const auto& c : columns) out += "," + csvField(c);
    out += "\n";
    for (std::size_t i = 0; i < n; ++i) {
        const RowOutcome& r = summary.rows[i];
        std::string message = r.message;
        for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
        out += fmt::format("{},{},{},{}", i + 1, csvField(r.id), r.status, csvField(message));
        for (std::size_t c = 0; c < table.header.size(); ++c)
            if (table.header[c] != "id") out += "," + csvField(c < table.rows[i].size() ? table.rows[i][c] : "");
        for (const auto& col : columns) {
            auto it = flat[i].find(col);
            out += "," + csvField(it == flat[i].end() ? "" : it->second);
        }
        out += "\n";
        if (r.status == "ok") ++summary.ok;
        else ++summary.failed;
        if (r.reused) ++summary.reused;
    }
    writeFile(options.outDir / "results.csv", out);
    return summary;
}

}  // namespace plumehost
