// Field descriptions for the web page's forms.
#include "host/serve/serve_form.h"

#include <regex>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "host/analysis/uncertainty.h"
#include "host/core/nesting.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"

namespace plumehost {
namespace {

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Splits "value   # comment" where the value may be a quoted text or a
// bracketed list; returns the bracket depth still open at the end.
int splitValue(std::string_view rest, std::string& value, std::string& comment, int depth, bool& inString) {
    std::size_t i = 0;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[') ++depth;
        else if (c == ']') --depth;
        else if (c == '#') break;
    }
    value += trim(rest.substr(0, i));
    comment = i < rest.size() ? trim(rest.substr(i + 1)) : std::string();
    return depth;
}

void appendText(std::string& to, const std::string& text) {
    if (text.empty()) return;
    if (!to.empty()) to += ' ';
    to += text;
}

}  // namespace

std::string genericPath(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == '[') {
            while (i + 1 < path.size() && path[i + 1] != ']') ++i;
        }
    }
    return out;
}

std::map<std::string, TemplateEntry> templateEntries(std::string_view text) {
    static const std::regex header(R"(^\[(\[?)([A-Za-z0-9_.]+)\]\]?\s*(#.*)?$)");
    // A bare key as TOML has it: the periods of [limits] and [averaging]
    // ("1h", "24h") start with a digit.
    static const std::regex key(R"(^([A-Za-z0-9_][A-Za-z0-9_-]*)\s*=\s*(.*)$)");
    // "---- Optional tables ... ----": a rule between parts of the file,
    // no field's help.
    static const std::regex rule(R"(^-{3,}.*$)");
    std::map<std::string, TemplateEntry> out;
    std::vector<std::string> paragraphs;  // comment paragraphs not yet given to a field
    std::string paragraph;
    std::string table;      // current table path, "" at the top
    bool anyField = false;  // paragraphs before the first field are the heading
    std::istringstream in{std::string(text)};
    std::string line;
    auto endParagraph = [&] {
        if (!paragraph.empty()) paragraphs.push_back(paragraph);
        paragraph.clear();
    };
    // Paragraphs left over go to the table they were written in.
    auto flushTo = [&](const std::string& path) {
        for (const auto& p : paragraphs) appendText(out[path].help, p);
        paragraphs.clear();
    };
    while (std::getline(in, line)) {
        std::string body = trim(line);
        if (body.empty()) {
            endParagraph();
            continue;
        }
        const bool commented = body[0] == '#';
        if (commented) body = trim(body.substr(body.find_first_not_of('#')));
        std::smatch m;
        if (std::regex_match(body, rule)) {
            endParagraph();
            continue;
        }
        if (std::regex_match(body, m, header)) {
            endParagraph();
            std::string last;
            if (!paragraphs.empty()) last = paragraphs.back(), paragraphs.pop_back();
            flushTo(anyField ? table : std::string());
            anyField = true;
            // Dotted names below a list of tables are inside its entries.
            std::string path, name = m[2].str(), part;
            std::istringstream parts(name);
            while (std::getline(parts, part, '.')) {
                path += (path.empty() ? "" : ".") + part;
                if (out.count(path + "[]")) path += "[]";
            }
            if (m[1].length() > 0) {
                path += "[]";
                out[path].tableList = true;
            }
            table = path;
            appendText(out[table].help, last);
            if (m[3].matched) appendText(out[table].help, trim(m[3].str().substr(1)));
            continue;
        }
        if (std::regex_match(body, m, key)) {
            endParagraph();
            std::string value, comment;
            bool inString = false;
            int depth = splitValue(m[2].str(), value, comment, 0, inString);
            // A list written over several lines.
            while (depth > 0 && std::getline(in, line)) {
                std::string more = trim(line);
                if (commented && !more.empty() && more[0] == '#') more = trim(more.substr(1));
                std::string c;
                value += ' ';
                depth = splitValue(more, value, c, depth, inString);
                appendText(comment, c);
            }
            const std::string path = table.empty() ? m[1].str() : table + "." + m[1].str();
            TemplateEntry& e = out[path];
            e.value = value;
            if (!anyField) {
                flushTo("");
            } else if (comment.empty() && !paragraphs.empty()) {
                appendText(e.help, paragraphs.back());
                paragraphs.pop_back();
            }
            flushTo(table);
            appendText(e.help, comment);
            anyField = true;
            continue;
        }
        appendText(paragraph, body);
    }
    endParagraph();
    flushTo(table);
    return out;
}

std::string editableValue(const toml::node& node) {
    if (const auto* s = node.as_string()) return s->get();
    if (const auto* i = node.as_integer()) return std::to_string(i->get());
    if (const auto* f = node.as_floating_point()) {
        std::string t = fmt::format("{}", f->get());
        if (t.find_first_of(".eEin") == std::string::npos) t += ".0";
        return t;
    }
    if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
    if (const auto* a = node.as_array()) {
        const bool groups = !a->empty() && a->is_array_of_tables() == false &&
                            std::all_of(a->begin(), a->end(), [](const toml::node& n) { return n.is_array(); });
        std::string out;
        for (const auto& e : *a) {
            if (!out.empty()) out += groups ? "; " : ", ";
            if (groups) {
                std::string g;
                for (const auto& x : *e.as_array()) g += (g.empty() ? "" : " ") + editableValue(x);
                out += g;
            } else {
                out += editableValue(e);
            }
        }
        return out;
    }
    std::ostringstream os;
    node.visit([&os](const auto& v) { os << v; });
    return os.str();
}

nlohmann::json editableDocument(const toml::table& doc) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : doc) {
        const std::string name(k.str());
        if (const auto* t = v.as_table()) {
            out[name] = editableDocument(*t);
        } else if (const auto* a = v.as_array(); a && !a->empty() && a->is_array_of_tables()) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& e : *a) list.push_back(editableDocument(*e.as_table()));
            out[name] = list;
        } else {
            out[name] = editableValue(v);
        }
    }
    return out;
}

namespace {

// A template value as the page edits it.
std::string editableLiteral(const std::string& literal) {
    if (literal.empty()) return {};
    try {
        const toml::table t = parseToml("v = " + literal);
        if (const toml::node* n = t.get("v")) return editableValue(*n);
    } catch (const toml::parse_error&) {
    }
    return literal;
}

// The template's values below `prefix`, as a document the page adds when
// the table (or a list entry) is added.
nlohmann::json defaultsBelow(const std::map<std::string, TemplateEntry>& entries, const std::string& prefix) {
    nlohmann::json out = nlohmann::json::object();
    const std::string lead = prefix + ".";
    for (const auto& [path, e] : entries) {
        if (path.compare(0, lead.size(), lead) != 0) continue;
        std::string rest = path.substr(lead.size());
        nlohmann::json* at = &out;
        std::size_t dot;
        while ((dot = rest.find('.')) != std::string::npos) {
            std::string part = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
            if (part.size() > 2 && part.ends_with("[]")) {
                part.resize(part.size() - 2);
                if (!at->contains(part)) (*at)[part] = nlohmann::json::array({nlohmann::json::object()});
                at = &(*at)[part][0];
            } else {
                if (!at->contains(part)) (*at)[part] = nlohmann::json::object();
                at = &(*at)[part];
            }
        }
        if (rest.ends_with("[]")) {
            rest.resize(rest.size() - 2);
            if (!at->contains(rest)) (*at)[rest] = nlohmann::json::array({nlohmann::json::object()});
        } else if (e.value.empty()) {
            if (!at->contains(rest)) (*at)[rest] = nlohmann::json::object();
        } else {
            (*at)[rest] = editableLiteral(e.value);
        }
    }
    return out;
}

const std::map<std::string, TemplateEntry>& entriesOf(const std::string& model) {
    static const std::map<std::string, std::map<std::string, TemplateEntry>> all = [] {
        std::map<std::string, std::map<std::string, TemplateEntry>> m;
        for (const char* name : {"valtor", "puff", "ktl"}) m[name] = templateEntries(*scenarioTemplate(name));
        return m;
    }();
    static const std::map<std::string, TemplateEntry> none;
    auto it = all.find(model);
    return it == all.end() ? none : it->second;
}

// The quoted words of "\"point\", \"flare\" or \"area\"" when that is all
// the description says: the choices of a text field.
std::vector<std::string> quotedChoices(const std::string& allowed) {
    static const std::regex word("\"([^\"]*)\"");
    std::vector<std::string> out;
    std::string rest;
    std::sregex_iterator it(allowed.begin(), allowed.end(), word), end;
    std::size_t last = 0;
    for (; it != end; ++it) {
        out.push_back((*it)[1].str());
        rest += allowed.substr(last, static_cast<std::size_t>(it->position()) - last);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    rest += allowed.substr(last);
    for (const char* filler : {",", "or", " "}) {
        for (std::size_t at; (at = rest.find(filler)) != std::string::npos;)
            rest.erase(at, std::string_view(filler).size());
    }
    if (!rest.empty() || out.size() < 2) return {};
    return out;
}

}  // namespace

nlohmann::json checkForForm(std::string_view text) {
    nlohmann::json out;
    Parsed parsed;
    std::string model;
    try {
        const toml::table doc = parseToml(text, "scenario.toml");
        if (const auto* m = doc.get_as<std::string>("model")) model = m->get();
        parsed = readScenario(doc, "scenario.toml");
    } catch (const toml::parse_error& e) {
        parsed.problems.push_back({fmt::format("scenario.toml:{}", e.source().begin.line), "",
                                   fmt::format("is not valid TOML: {}", e.description())});
    }
    const auto& entries = entriesOf(model);
    out["model"] = model;
    out["ok"] = parsed.scenario.has_value();
    out["description"] = entries.count("") ? entries.at("").help : std::string();
    nlohmann::json fields = nlohmann::json::array();
    for (const FieldInfo& f : parsed.fields) {
        nlohmann::json j;
        j["path"] = f.path;
        j["kind"] = f.kind;
        j["required"] = f.required;
        j["present"] = f.present;
        j["allowed"] = f.allowed;
        j["unit"] = f.unit;
        if (f.min) j["min"] = *f.min;
        if (f.max) j["max"] = *f.max;
        j["minExclusive"] = f.minExclusive;
        if (!f.choices.empty()) j["choices"] = f.choices;
        if (f.kind == "reals") j["minCount"] = f.minCount, j["maxCount"] = f.maxCount;
        if (!f.group.empty()) j["group"] = f.group;
        if (!f.fallback.empty()) j["fallback"] = f.fallback;
        if (f.hostSet) j["hostSet"] = true;
        if (f.kind == "text") {
            if (auto c = quotedChoices(f.allowed); !c.empty()) j["options"] = c;
        }
        const std::string generic = genericPath(f.path);
        std::string help, def;
        bool tableList = false;
        if (auto it = entries.find(generic); it != entries.end())
            help = it->second.help, def = editableLiteral(it->second.value);
        if (auto it = entries.find(generic + "[]"); it != entries.end()) {
            tableList = true;
            if (help.empty()) help = it->second.help;
        }
        j["help"] = help;
        j["default"] = def;
        j["tableList"] = tableList;
        if (f.kind == "table") j["defaults"] = defaultsBelow(entries, generic);
        if (tableList) j["defaults"] = defaultsBelow(entries, generic + "[]");
        fields.push_back(j);
    }
    out["fields"] = fields;
    // What an [uncertainty] entry may name: the real fields the scenario
    // gives (as the checks read them) and the distributions with their
    // parameters.
    nlohmann::json varied = nlohmann::json::array();
    for (const NumberField& n : parsed.numbers) varied.push_back({{"name", n.name}, {"allowed", n.allowed}});
    nlohmann::json shapes = nlohmann::json::array();
    for (const auto& [name, keys] : distributionParameters()) shapes.push_back({{"name", name}, {"parameters", keys}});
    out["uncertainty"] = {{"fields", varied}, {"distributions", shapes}};
    nlohmann::json problems = nlohmann::json::array();
    for (const Problem& p : parsed.problems)
        problems.push_back({{"field", p.field},
                            {"message", p.message},
                            {"text", p.field.empty() ? p.message : p.field + " " + p.message},
                            {"line", describe(p)}});
    out["problems"] = problems;
    nlohmann::json warnings = nlohmann::json::array();
    for (const Warning& w : parsed.warnings) warnings.push_back({{"field", w.field}, {"text", describe(w)}});
    out["warnings"] = warnings;
    return out;
}

}  // namespace plumehost
