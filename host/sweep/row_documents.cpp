// Inventory rows as scenario documents.
#include "host/sweep/row_documents.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "host/core/nesting.h"
#include "host/core/text.h"

namespace plumehost {

namespace {

// A number past double range (1e400, 1e-400) read from a cell.
constexpr const char* kOutOfRange =
    "is out of range: beyond the numbers the host reads (about 1e-308 to 1.8e308); the models compute in floats of "
    "at most 3.4e38";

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
                fault(fmt::format("{}[{}]", field, a.size() + 1), fmt::format("= {}: {}", w, kOutOfRange));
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
                fault(field, fmt::format("= {}: {}", cell, kOutOfRange));
        }
    }

    toml::table& root_;
    const std::string& where_;
    std::vector<Problem>& problems_;
    std::vector<Filler> fillers_;
};

}  // namespace

bool textField(std::string_view column) {
    return kTextKeys.count(std::string(column.substr(column.rfind('.') + 1))) > 0;
}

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

}  // namespace plumehost
