// The [uncertainty] table of a scenario: its distributions read and
// checked against the fields the rest of the scenario gives.
#include "host/core/uncertainty_plan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

namespace plumehost {
using sampling::Shape;

namespace {

// ---- reading the table

std::string show(const toml::node& n) {
    if (auto s = n.as_string()) return fmt::format("\"{}\"", s->get());
    if (auto f = n.as_floating_point()) return fmt::format("{}", f->get());
    if (auto i = n.as_integer()) return fmt::format("{}", i->get());
    if (auto b = n.as_boolean()) return b->get() ? "true" : "false";
    if (n.is_table()) return "a table";
    if (n.is_array()) return "a list";
    return "a value";
}

std::optional<double> numberOf(const toml::node& n) {
    double d;
    if (const auto* i = n.as_integer()) d = static_cast<double>(i->get());
    else if (const auto* f = n.as_floating_point()) d = f->get();
    else return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

struct Shapes {
    const char* name;
    Shape shape;
    std::vector<std::string> keys;  // besides distribution and truncate
};
const std::vector<Shapes> kShapes = {
    {"normal", Shape::Normal, {"sd", "cv"}},
    {"lognormal", Shape::Lognormal, {"gsd"}},
    {"uniform", Shape::Uniform, {"min", "max"}},
    {"triangular", Shape::Triangular, {"min", "mode", "max"}},
};

double lowEnd(const NumberField& f) { return f.lo <= -FLT_MAX ? -HUGE_VAL : f.lo; }
double highEnd(const NumberField& f) { return f.hi >= FLT_MAX ? HUGE_VAL : f.hi; }

class Reader {
public:
    Reader(const std::vector<NumberField>& fields, const std::string& file) : fields_(fields), file_(file) {}

    std::vector<Problem> problems;

    void add(const toml::node* n, const std::string& field, std::string message) {
        const std::string where = n && n->source().begin.line > 0 ? fmt::format("{}:{}", file_, n->source().begin.line)
                                                                  : file_;
        problems.push_back({where, field, std::move(message)});
    }

    UncertaintyPlan read(const toml::node& node) {
        UncertaintyPlan plan;
        const toml::table* t = node.as_table();
        if (!t) {
            add(&node, "uncertainty",
                "must be a table of distributions by field name, e.g. \"source.Q\" = { distribution = \"normal\", cv = 0.2 }");
            return plan;
        }
        std::vector<std::pair<std::string, const toml::table*>> entries;
        collect(*t, "", entries);
        if (entries.empty() && problems.empty())
            add(t, "uncertainty",
                "gives no distribution: name one or more fields, e.g. \"source.Q\" = { distribution = \"normal\", cv = 0.2 }");
        std::set<std::string> seen;
        for (const auto& [name, entry] : entries) {
            if (!seen.insert(name).second) {
                add(entry, "uncertainty." + name, "is given twice");
                continue;
            }
            if (auto in = input(name, *entry)) plan.inputs.push_back(std::move(*in));
        }
        std::sort(plan.inputs.begin(), plan.inputs.end(),
                  [](const UncertainInput& a, const UncertainInput& b) { return a.field < b.field; });
        if (const toml::node* c = t->get("correlations")) correlations(*c, seen, plan);
        return plan;
    }

private:
    // The distributions of a table, by dotted name: a quoted key
    // ("source.Q" = {...}) and nested tables ([uncertainty.source] Q = {...})
    // name fields alike. A table with a distribution key or any plain value
    // is one distribution.
    void collect(const toml::table& t, const std::string& prefix,
                 std::vector<std::pair<std::string, const toml::table*>>& out) {
        for (const auto& [k, v] : t) {
            const std::string key(k.str());
            if (prefix.empty() && key == "correlations") continue;
            const std::string name = prefix + key;
            const toml::table* entry = v.as_table();
            if (!entry) {
                add(&v, "uncertainty." + name,
                    fmt::format("= {}: must be a distribution such as {{ distribution = \"normal\", cv = 0.2 }}",
                                show(v)));
                continue;
            }
            const bool leaf = entry->contains("distribution") || entry->empty() ||
                              std::any_of(entry->begin(), entry->end(),
                                          [](const auto& kv) { return !kv.second.is_table(); });
            if (leaf) out.emplace_back(name, entry);
            else collect(*entry, name + ".", out);
        }
    }

    std::string fieldList() const {
        std::string out;
        for (const auto& f : fields_) out += (out.empty() ? "" : ", ") + f.name;
        return out;
    }

    // The shape the entry's distribution names; nullptr (said) when it
    // names none.
    const Shapes* shapeOf(const toml::table& t, const std::string& base) {
        const toml::node* dn = t.get("distribution");
        if (!dn) {
            add(&t, base + ".distribution", "is missing: \"normal\", \"lognormal\", \"uniform\" or \"triangular\"");
            return nullptr;
        }
        const Shapes* shape = nullptr;
        if (const auto* s = dn->as_string())
            for (const auto& sh : kShapes)
                if (s->get() == sh.name) shape = &sh;
        if (!shape)
            add(dn, base + ".distribution",
                fmt::format("= {}: must be \"normal\", \"lognormal\", \"uniform\" or \"triangular\"", show(*dn)));
        return shape;
    }

    // The shape's parameters as numbers, and truncate; keys the shape does
    // not take and values of the wrong kind are said.
    void parameters(const toml::table& t, const Shapes& shape, const std::string& base,
                    std::map<std::string, double>& p, bool& truncate) {
        std::string takes;
        for (const auto& k : shape.keys) takes += k + ", ";
        for (const auto& [k, v] : t) {
            const std::string key(k.str());
            if (key == "distribution" || key == "truncate" ||
                std::find(shape.keys.begin(), shape.keys.end(), key) != shape.keys.end())
                continue;
            add(&v, base + "." + key,
                fmt::format("is not a parameter of a {} distribution (it takes {}truncate)", shape.name, takes));
        }
        for (const auto& key : shape.keys) {
            if (const toml::node* n = t.get(key)) {
                if (auto d = numberOf(*n)) p[key] = *d;
                else add(n, base + "." + key, fmt::format("= {}: must be a number", show(*n)));
            }
        }
        if (const toml::node* n = t.get("truncate")) {
            if (const auto* b = n->as_boolean()) truncate = b->get();
            else add(n, base + ".truncate", fmt::format("= {}: must be true or false", show(*n)));
        }
    }

    bool positive(const toml::table& t, const std::string& base, std::map<std::string, double>& p,
                  const std::string& key) {
        if (p[key] > 0) return true;
        add(t.get(key), base + "." + key, fmt::format("= {}: must be greater than 0", show(*t.get(key))));
        return false;
    }

    // A normal distribution about the scenario's value, of the sd or cv
    // given; false (said) when they do not make one.
    bool normal(const toml::table& t, const std::string& base, std::map<std::string, double>& p, double nominal,
                UncertainInput& in) {
        sampling::Distribution& d = in.distribution;
        if (p.count("sd") == p.count("cv")) {
            add(&t, base,
                p.count("sd") ? "gives both sd and cv: give one of them"
                              : "is missing: sd (the standard deviation) or cv (sd over the scenario's value)");
            return false;
        }
        if (p.count("sd")) {
            if (!positive(t, base, p, "sd")) return false;
            d.b = p["sd"];
            in.given["sd"] = d.b;
        } else {
            if (!positive(t, base, p, "cv")) return false;
            if (nominal == 0) {
                add(t.get("cv"), base + ".cv",
                    "cannot scale the scenario's value of 0: give sd, the standard deviation, instead");
                return false;
            }
            d.b = p["cv"] * std::fabs(nominal);
            in.given["cv"] = p["cv"];
        }
        d.a = nominal;
        in.given["mean"] = nominal;
        return true;
    }

    // A lognormal distribution with the scenario's value as its median.
    bool lognormal(const toml::table& t, const std::string& base, std::map<std::string, double>& p,
                   const NumberField& field, UncertainInput& in) {
        sampling::Distribution& d = in.distribution;
        const double nominal = field.value;
        if (!p.count("gsd")) {
            add(&t, base + ".gsd", "is missing: the geometric standard deviation, greater than 1");
            return false;
        }
        if (!(p["gsd"] > 1)) {
            add(t.get("gsd"), base + ".gsd", fmt::format("= {}: must be greater than 1", show(*t.get("gsd"))));
            return false;
        }
        if (!(nominal > 0)) {
            add(&t, base,
                fmt::format("is lognormal about the scenario's value of {}, which must be greater than 0",
                            field.value));
            return false;
        }
        d.a = nominal, d.b = p["gsd"];
        in.given["median"] = nominal;
        in.given["gsd"] = d.b;
        return true;
    }

    // A uniform or triangular distribution between min and max, inside what
    // the field allows unless it is cut there.
    bool bounded(const toml::table& t, const std::string& name, const std::string& base, const Shapes& shape,
                 std::map<std::string, double>& p, bool truncate, const NumberField& field, UncertainInput& in) {
        sampling::Distribution& d = in.distribution;
        auto node = [&](const std::string& key) -> const toml::node* { return t.get(key); };
        bool complete = true;
        for (const auto& key : shape.keys)
            if (!p.count(key)) add(&t, base + "." + key, "is missing: a number"), complete = false;
        if (!complete) return false;
        const double lo = p["min"], hi = p["max"];
        if (!(lo < hi)) {
            add(node("max"), base + ".max", fmt::format("= {}: must be greater than min = {}", show(*node("max")), lo));
            return false;
        }
        if (shape.shape == Shape::Uniform) {
            d.a = lo, d.b = hi;
            in.given["min"] = lo, in.given["max"] = hi;
        } else {
            const double mode = p["mode"];
            if (mode < lo || mode > hi) {
                add(node("mode"), base + ".mode",
                    fmt::format("= {}: must be from min = {} to max = {}", show(*node("mode")), lo, hi));
                return false;
            }
            d.a = lo, d.b = mode, d.c = hi;
            in.given["min"] = lo, in.given["mode"] = mode, in.given["max"] = hi;
        }
        if (!truncate) {
            // A bounded distribution reaching outside the field's range
            // would only give refused samples.
            const bool below = lo<lowEnd(field), above = hi> highEnd(field);
            if (below || above) {
                const char* key = below ? "min" : "max";
                add(node(key), base + "." + key,
                    fmt::format("= {}: reaches outside what {} allows ({}); give truncate = true to cut the "
                                "distribution there",
                                show(*node(key)), name, field.allowed));
                return false;
            }
        }
        return true;
    }

    std::optional<UncertainInput> input(const std::string& name, const toml::table& t) {
        const std::string base = "uncertainty." + name;
        const auto field = std::find_if(fields_.begin(), fields_.end(),
                                        [&](const NumberField& f) { return f.name == name; });
        if (field == fields_.end()) {
            add(&t, base,
                fmt::format("is not a real-valued field this scenario gives (fields that can vary: {})", fieldList()));
            return std::nullopt;
        }
        const std::size_t before = problems.size();
        const Shapes* shape = shapeOf(t, base);
        if (!shape) return std::nullopt;
        std::map<std::string, double> p;
        bool truncate = false;
        parameters(t, *shape, base, p, truncate);
        if (problems.size() != before) return std::nullopt;

        UncertainInput in;
        in.field = name;
        in.shape = shape->name;
        in.scenarioField = *field;
        in.truncated = truncate;
        in.given["distribution"] = shape->name;
        sampling::Distribution& d = in.distribution;
        d.shape = shape->shape;
        bool made = false;
        switch (shape->shape) {
            case Shape::Normal: made = normal(t, base, p, field->value, in); break;
            case Shape::Lognormal: made = lognormal(t, base, p, *field, in); break;
            case Shape::Uniform:
            case Shape::Triangular: made = bounded(t, name, base, *shape, p, truncate, *field, in); break;
        }
        if (!made) return std::nullopt;
        in.given["truncate"] = truncate;
        if (truncate) {
            d.lo = lowEnd(*field), d.hi = highEnd(*field);
            if (!(d.mass() > 1e-12)) {
                add(&t, base, fmt::format("leaves no probability within what {} allows ({})", name, field->allowed));
                return std::nullopt;
            }
        }
        return in;
    }

    void correlations(const toml::node& node, const std::set<std::string>& names, UncertaintyPlan& plan) {
        const std::string base = "uncertainty.correlations";
        const toml::array* a = node.as_array();
        if (!a) {
            add(&node, base, "must be a list of [\"field\", \"field\", rank correlation] entries");
            return;
        }
        const std::size_t k = plan.inputs.size();
        std::vector<std::vector<double>> m(k, std::vector<double>(k, 0.0));
        for (std::size_t i = 0; i < k; ++i) m[i][i] = 1.0;
        auto index = [&](const std::string& f) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < k; ++i)
                if (plan.inputs[i].field == f) return i;
            return std::nullopt;
        };
        bool good = true;
        for (std::size_t e = 0; e < a->size(); ++e) {
            const toml::node& entry = *a->get(e);
            const std::string name = fmt::format("{}[{}]", base, e + 1);
            const toml::array* t = entry.as_array();
            const toml::value<std::string>* f1 = t && t->size() == 3 ? t->get(0)->as_string() : nullptr;
            const toml::value<std::string>* f2 = t && t->size() == 3 ? t->get(1)->as_string() : nullptr;
            const std::optional<double> r = t && t->size() == 3 ? numberOf(*t->get(2)) : std::nullopt;
            if (!f1 || !f2 || !r) {
                add(&entry, name, "must be [\"field\", \"field\", rank correlation]");
                good = false;
                continue;
            }
            if (f1->get() == f2->get()) {
                add(&entry, name, "pairs a field with itself");
                good = false;
                continue;
            }
            for (const auto* f : {f1, f2})
                if (!names.count(f->get()))
                    add(&entry, name, fmt::format("names \"{}\", which the table gives no distribution", f->get()));
            // A field whose distribution is faulty has been reported already.
            auto i = index(f1->get()), j = index(f2->get());
            if (!i || !j) {
                good = false;
                continue;
            }
            if (!(*r > -1 && *r < 1)) {
                add(&entry, name,
                    fmt::format("gives {}: a rank correlation must be greater than -1 and less than 1", *r));
                good = false;
            } else if (m[*i][*j] != 0) {
                add(&entry, name, "pairs two fields that an earlier entry pairs already");
                good = false;
            } else {
                m[*i][*j] = m[*j][*i] = *r == 0 ? 0.0 : *r;
            }
        }
        if (!good) return;
        if (!sampling::cholesky(sampling::scoreCorrelations(m))) {
            add(&node, base,
                "cannot all hold at once (the matrix they form is not positive definite): weaken some of them");
            return;
        }
        bool any = false;
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < k; ++j) any = any || (i != j && m[i][j] != 0);
        if (any) plan.correlation = m;
    }

    const std::vector<NumberField>& fields_;
    const std::string& file_;
};

}  // namespace

std::vector<Problem> checkUncertainty(const toml::node& table, const std::vector<NumberField>& fields,
                                      const std::string& file) {
    Reader r(fields, file);
    r.read(table);
    // In the order of the file, as the other checks report.
    auto line = [](const Problem& p) {
        const auto colon = p.where.rfind(':');
        return colon == std::string::npos ? 0L : std::strtol(p.where.c_str() + colon + 1, nullptr, 10);
    };
    std::stable_sort(r.problems.begin(), r.problems.end(),
                     [&](const Problem& a, const Problem& b) { return line(a) < line(b); });
    return r.problems;
}

std::vector<std::pair<std::string, std::vector<std::string>>> distributionParameters() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& s : kShapes) out.emplace_back(s.name, s.keys);
    return out;
}

UncertaintyPlan readUncertainty(const toml::node& table, const std::vector<NumberField>& fields,
                                const std::string& file) {
    Reader r(fields, file);
    UncertaintyPlan plan = r.read(table);
    if (!r.problems.empty()) throw std::invalid_argument(describe(r.problems.front()));
    return plan;
}

}  // namespace plumehost
