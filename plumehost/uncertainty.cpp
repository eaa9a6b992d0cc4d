// Uncertainty studies: the [uncertainty] table, the sample, the runs and
// what is written of them.
#include "plumehost/uncertainty.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/version.h"
#include "plumehost/files.h"
#include "plumehost/run.h"
#include "plumehost/uncertainty_plots.h"

namespace plumehost {
namespace fs = std::filesystem;
using sampling::Shape;

namespace {

// The largest sample count planUncertainty accepts; it is checked before any value is drawn, so an
// excessive request costs no memory.
constexpr std::size_t kMaxSamples = 200000;

// ---- reading the table

std::string show(const toml::node& n) {
    // Quotes keep a string apart from a number in the message: cv = "0.2" is shown with its
    // quotes, so the reader sees why it was refused as a number.
    if (auto s = n.as_string()) return fmt::format("\"{}\"", s->get());
    if (auto f = n.as_floating_point()) return fmt::format("{}", f->get());
    if (auto i = n.as_integer()) return fmt::format("{}", i->get());
    if (auto b = n.as_boolean()) return b->get() ? "true" : "false";
    if (n.is_table()) return "a table";
    if (n.is_array()) return "a list";
    // TOML dates and times are what is left to reach this line.
    return "a value";
}

// Integers count as numbers, so sd = 2 reads the same as sd = 2.0. TOML also allows inf and nan;
// these give nothing here, so the comparisons made later on parameters work on finite values.
std::optional<double> numberOf(const toml::node& n) {
    double d;
    if (const auto* i = n.as_integer()) d = static_cast<double>(i->get());
    else if (const auto* f = n.as_floating_point()) d = f->get();
    else return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// One row per distribution the table may name. The key list serves twice in Reader::input: to
// refuse keys that do not belong to the shape, and to name the accepted ones in the message.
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

// A field limit at the end of the float range stands for no limit and becomes an infinity, so a
// distribution cut to the field's range keeps its whole tail on that side.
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
        const toml::node* dn = t.get("distribution");
        const Shapes* shape = nullptr;
        if (!dn) {
            add(&t, base + ".distribution", "is missing: \"normal\", \"lognormal\", \"uniform\" or \"triangular\"");
            return std::nullopt;
        }
        if (const auto* s = dn->as_string())
            for (const auto& sh : kShapes)
                if (s->get() == sh.name) shape = &sh;
        if (!shape) {
            add(dn, base + ".distribution",
                fmt::format("= {}: must be \"normal\", \"lognormal\", \"uniform\" or \"triangular\"", show(*dn)));
            return std::nullopt;
        }
        std::string takes;
        for (const auto& k : shape->keys) takes += k + ", ";
        for (const auto& [k, v] : t) {
            const std::string key(k.str());
            if (key == "distribution" || key == "truncate" ||
                std::find(shape->keys.begin(), shape->keys.end(), key) != shape->keys.end())
                continue;
            add(&v, base + "." + key,
                fmt::format("is not a parameter of a {} distribution (it takes {}truncate)", shape->name, takes));
        }
        std::map<std::string, double> p;
        for (const auto& key : shape->keys) {
            if (const toml::node* n = t.get(key)) {
                if (auto d = numberOf(*n)) p[key] = *d;
                else add(n, base + "." + key, fmt::format("= {}: must be a number", show(*n)));
            }
        }
        bool truncate = false;
        if (const toml::node* n = t.get("truncate")) {
            if (const auto* b = n->as_boolean()) truncate = b->get();
            else add(n, base + ".truncate", fmt::format("= {}: must be true or false", show(*n)));
        }
        if (problems.size() != before) return std::nullopt;

        UncertainInput in;
        in.field = name;
        in.shape = shape->name;
        in.scenarioField = *field;
        in.truncated = truncate;
        in.given["distribution"] = shape->name;
        sampling::Distribution& d = in.distribution;
        d.shape = shape->shape;
        const double nominal = field->value;
        auto node = [&](const std::string& key) -> const toml::node* { return t.get(key); };
        auto positive = [&](const std::string& key) {
            if (p[key] > 0) return true;
            add(node(key), base + "." + key, fmt::format("= {}: must be greater than 0", show(*node(key))));
            return false;
        };
        switch (shape->shape) {
            case Shape::Normal:
                if (p.count("sd") == p.count("cv")) {
                    add(&t, base,
                        p.count("sd") ? "gives both sd and cv: give one of them"
                                      : "is missing: sd (the standard deviation) or cv (sd over the scenario's value)");
                    return std::nullopt;
                }
                if (p.count("sd")) {
                    if (!positive("sd")) return std::nullopt;
                    d.b = p["sd"];
                    in.given["sd"] = d.b;
                } else {
                    if (!positive("cv")) return std::nullopt;
                    if (nominal == 0) {
                        add(node("cv"), base + ".cv",
                            "cannot scale the scenario's value of 0: give sd, the standard deviation, instead");
                        return std::nullopt;
                    }
                    d.b = p["cv"] * std::fabs(nominal);
                    in.given["cv"] = p["cv"];
                }
                d.a = nominal;
                in.given["mean"] = nominal;
                break;
            case Shape::Lognormal:
                if (!p.count("gsd")) {
                    add(&t, base + ".gsd", "is missing: the geometric standard deviation, greater than 1");
                    return std::nullopt;
                }
                if (!(p["gsd"] > 1)) {
                    add(node("gsd"), base + ".gsd", fmt::format("= {}: must be greater than 1", show(*node("gsd"))));
                    return std::nullopt;
                }
                if (!(nominal > 0)) {
                    add(&t, base,
                        fmt::format("is lognormal about the scenario's value of {}, which must be greater than 0",
                                    field->value));
                    return std::nullopt;
                }
                d.a = nominal, d.b = p["gsd"];
                in.given["median"] = nominal;
                in.given["gsd"] = d.b;
                break;
            case Shape::Uniform:
            case Shape::Triangular: {
                bool complete = true;
                for (const auto& key : shape->keys)
                    if (!p.count(key)) add(&t, base + "." + key, "is missing: a number"), complete = false;
                if (!complete) return std::nullopt;
                const double lo = p["min"], hi = p["max"];
                if (!(lo < hi)) {
                    add(node("max"), base + ".max",
                        fmt::format("= {}: must be greater than min = {}", show(*node("max")), lo));
                    return std::nullopt;
                }
                if (shape->shape == Shape::Uniform) {
                    d.a = lo, d.b = hi;
                    in.given["min"] = lo, in.given["max"] = hi;
                } else {
                    const double mode = p["mode"];
                    if (mode < lo || mode > hi) {
                        add(node("mode"), base + ".mode",
                            fmt::format("= {}: must be from min = {} to max = {}", show(*node("mode")), lo, hi));
                        return std::nullopt;
                    }
                    d.a = lo, d.b = mode, d.c = hi;
                    in.given["min"] = lo, in.given["mode"] = mode, in.given["max"] = hi;
                }
                if (!truncate) {
                    // A bounded distribution reaching outside the field's range
                    // would only give refused samples.
                    const bool below = lo<lowEnd(*field), above = hi> highEnd(*field);
                    if (below || above) {
                        const char* key = below ? "min" : "max";
                        add(node(key), base + "." + key,
                            fmt::format("= {}: reaches outside what {} allows ({}); give truncate = true to cut the "
                                        "distribution there",
                                        show(*node(key)), name, field->allowed));
                        return std::nullopt;
                    }
                }
                break;
            }
        }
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

// The value the model reads: single precision, and inside the field's
// range when the distribution is cut there (rounding may reach an end the
// field does not allow).
double asModelValue(double x, const UncertainInput& in) {
    if (!(std::fabs(x) <= FLT_MAX)) return x;  // the checks will refuse it
    float f = static_cast<float>(x);
    if (in.truncated) {
        const NumberField& r = in.scenarioField;
        // Rounding can land on a limit that the exact value respected: 1e-50 becomes 0 in single
        // precision. Where the lower limit is 0 and itself not allowed, the value moves to the
        // next one above it; where the limit is allowed, it stays on it.
        if (f < r.lo || (r.loOpen && f <= r.lo)) f = r.loOpen ? std::nextafter(r.lo, FLT_MAX) : r.lo;
        if (f > r.hi) f = r.hi;
    }
    return static_cast<double>(f);
}

}  // namespace

// Four significant digits in plain notation between 0.001 and 10 million, with an exponent outside
// that. 12.3456 has a floor of log10 of 1, hence 2 decimals and "12.35"; 0.0123456 gets 5 and
// "0.01235"; 12345.6 would need -1, is held at 0 and gives "12346". Zero is dealt with earlier
// because its logarithm is infinite.
std::string fourDigits(double v) {
    const double a = std::fabs(v);
    if (!std::isfinite(v)) return "-";
    if (a == 0) return "0";
    if (a < 1e-3 || a >= 1e7) return fmt::format("{:.4g}", v);
    const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(a))));
    return fmt::format("{:.{}f}", v, decimals);
}

namespace {

std::string showValue(double v) {
    // Formatting as a float gives the shortest digits that identify the single-precision value:
    // 0.1 prints as 0.1, not as 0.10000000149011612. A value beyond the float range, or a NaN, is
    // printed as a double.
    if (std::fabs(v) <= FLT_MAX) return fmt::format("{}", static_cast<float>(v));
    return fmt::format("{}", v);
}

// Puts a number at a dotted path the document already holds
// ("automated.1.XMAX": the first table of the list "automated").
void setNumber(toml::table& doc, const std::string& path, double value) {
    // Goes down one path part per turn. A part that is not found makes the pointer null and ends
    // the loop, leaving the document as it was.
    toml::node* n = &doc;
    std::size_t start = 0;
    while (n) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) {
            // The last part must be a key of a table; an element of a plain list cannot be set
            // this way.
            if (toml::table* t = n->as_table()) t->insert_or_assign(part, value);
            return;
        }
        if (toml::table* t = n->as_table()) {
            n = t->get(part);
        } else if (toml::array* a = n->as_array()) {
            // List positions in paths start at 1. A part that is not a number converts to 0 and so
            // fails the range test.
            const std::size_t i = std::strtoul(part.c_str(), nullptr, 10);
            n = i >= 1 && i <= a->size() ? a->get(i - 1) : nullptr;
        } else {
            n = nullptr;
        }
        start = dot + 1;
    }
}

std::string oneLine(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // Trailing line ends are gone by now, so "a\nb\n" becomes "a | b". The replacement holds no
    // line end, which is why the loop comes to a stop.
    for (std::size_t at; (at = s.find('\n')) != std::string::npos;) s.replace(at, 1, " | ");
    return s;
}

// A bar on standard error that rewrites its own line, redrawn when a
// percent is complete.
class ProgressBar {
public:
    // Rewriting a line makes sense on a terminal only, so the bar stays silent when standard error
    // goes to a file or a pipe, even if it was asked for.
    ProgressBar(std::size_t total, bool show) : total_(total), show_(show && ::isatty(2)) {}
    void done(bool refused) {
        // Called from several worker threads at once. The atomic increment gives each caller a
        // count of its own, so each percent step is noticed by exactly one of them.
        const std::size_t count = ++count_;
        if (refused) ++refused_;
        if (!show_) return;
        // Draws only when the whole percentage changes: of 1000 samples, the 10th moves it from 0
        // to 1 and is drawn, the 11th is not. The last sample gets past this test in any case.
        // Testing before taking the lock spares the other calls the wait.
        if (count != total_ && count * 100 / total_ == (count - 1) * 100 / total_) return;
        std::lock_guard lock(m_);
        if (count < shown_) return;  // a later count is on the screen already
        shown_ = count;
        const std::size_t width = 40, filled = count * width / total_;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu samples, %zu refused", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), count, total_, refused_.load());
        if (count == total_) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }

private:
    std::mutex m_;
    std::size_t total_, shown_ = 0;
    std::atomic<std::size_t> count_{0}, refused_{0};
    bool show_;
};

bool isMaximum(const std::string& column) {
    // With no dot in the name, rfind gives npos, and adding 1 wraps to 0, so the whole name is
    // tested.
    const auto dot = column.rfind('.');
    const std::string q = column.substr(dot + 1);
    return q.rfind("concentration", 0) == 0 || q == "ppm";
}

// Nothing is returned both for a column that is absent and for one whose value is not a number.
std::optional<double> valueAt(const std::vector<MaximumCell>& cells, const std::string& column) {
    for (const auto& c : cells)
        if (c.column == column) return c.number;
    return std::nullopt;
}

bool sameLayout(const std::vector<MaximumCell>& a, const std::vector<MaximumCell>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const MaximumCell& x, const MaximumCell& y) { return x.column == y.column; });
}

// A missing column gives the size of the list, so callers must compare the result with a size
// before using it as an index.
std::size_t positionIn(const std::vector<MaximumCell>& cells, const std::string& column) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].column == column) return i;
    return cells.size();
}

bool sameColumns(const std::vector<MaximumCell>& cells, const std::vector<std::string>& columns) {
    return cells.size() == columns.size() &&
           std::equal(cells.begin(), cells.end(), columns.begin(),
                      [](const MaximumCell& c, const std::string& n) { return c.column == n; });
}

// Every column of the maxima: the deterministic run's first, then any
// that only samples report, in the order of the samples.
std::vector<std::string> allColumns(const UncertaintyStudy& s) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    auto take = [&](const std::vector<MaximumCell>& cells) {
        for (const auto& c : cells)
            if (seen.insert(c.column).second) out.push_back(c.column);
    };
    take(s.deterministicCells);
    // Samples laid out like the deterministic run are passed over: they add no column, and their
    // column names have been emptied, so taking them would add a nameless one.
    for (const auto& r : s.runs)
        if (r.ok && !r.layoutAsWritten) take(r.cells);
    return out;
}

void writeWhole(const fs::path& p, const std::string& bytes) {
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system. The final name then gets the complete content at once and never a half-written file.
    const fs::path tmp = p.parent_path() / ("." + p.filename().string() + ".tmp");
    writeFile(tmp, bytes);
    std::error_code ec;
    fs::rename(tmp, p, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + p.string());
    }
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? NAN : s / static_cast<double>(v.size());
}

double sd(const std::vector<double>& v) {
    // The sample form with n - 1 needs two values. {1, 2, 3, 4} has squared deviations adding up
    // to 5, so the result is the root of 5/3, about 1.29.
    if (v.size() < 2) return NAN;
    const double m = mean(v);
    double s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size() - 1));
}

// JSON has no NaN or infinity; such a value, for instance the sd of a single sample, becomes null.
nlohmann::ordered_json number(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> distributionParameters() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& s : kShapes) out.emplace_back(s.name, s.keys);
    return out;
}

StudyProblems::StudyProblems(std::vector<Problem> p)
    : std::runtime_error("the study cannot start"), problems(std::move(p)) {}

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

UncertaintyPlan readUncertainty(const toml::node& table, const std::vector<NumberField>& fields,
                                const std::string& file) {
    Reader r(fields, file);
    UncertaintyPlan plan = r.read(table);
    if (!r.problems.empty()) throw std::invalid_argument(describe(r.problems.front()));
    return plan;
}

std::vector<std::vector<double>> sampleInputs(const UncertaintyPlan& plan, std::size_t n, std::uint64_t seed) {
    const std::size_t k = plan.inputs.size();
    std::vector<std::vector<double>> values(k);
    for (std::size_t j = 0; j < k; ++j) {
        sampling::Rng rng(seed ^ sampling::fnv1a("lhs " + plan.inputs[j].field));
        for (double u : sampling::latinHypercube(n, rng)) values[j].push_back(plan.inputs[j].distribution.quantile(u));
    }
    if (!plan.correlation.empty()) {
        // Only the correlated inputs are reordered; the others keep the
        // order of their own streams.
        std::vector<std::size_t> idx;
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < k; ++j)
                if (i != j && plan.correlation[i][j] != 0) {
                    idx.push_back(i);
                    break;
                }
        std::vector<std::vector<double>> cols, target;
        std::vector<sampling::Rng> rngs;
        for (std::size_t a : idx) {
            cols.push_back(std::move(values[a]));
            rngs.emplace_back(seed ^ sampling::fnv1a("scores " + plan.inputs[a].field));
            std::vector<double> row;
            for (std::size_t b : idx) row.push_back(plan.correlation[a][b]);
            target.push_back(row);
        }
        if (n <= idx.size() + 1 || !sampling::imanConover(cols, target, rngs))
            throw std::invalid_argument(
                fmt::format("{} samples are too few for the rank correlations of {} inputs", n, idx.size()));
        for (std::size_t a = 0; a < idx.size(); ++a) values[idx[a]] = std::move(cols[a]);
    }
    for (std::size_t j = 0; j < k; ++j)
        for (double& v : values[j]) v = asModelValue(v, plan.inputs[j]);
    return values;
}

UncertaintyStudy planUncertainty(const toml::table& doc, const std::string& where, const UncertaintyOptions& options) {
    Parsed parsed = readScenario(doc, where);
    if (!parsed.scenario) throw StudyProblems(parsed.problems);
    const toml::node* table = doc.get("uncertainty");
    if (!table)
        throw StudyProblems({{where, "uncertainty",
                              "is missing: a table giving fields a distribution, e.g. \"source.Q\" = { distribution = "
                              "\"normal\", cv = 0.2 }"}});
    if (options.samples < 2 || options.samples > kMaxSamples)
        throw StudyProblems(
            {{"", "--samples", fmt::format("= {}: must be from 2 to {}", options.samples, kMaxSamples)}});

    UncertaintyStudy study;
    study.document = doc;
    study.document.erase("uncertainty");
    study.where = where;
    study.model = std::string(modelName(*parsed.scenario));
    study.title = titleOf(*parsed.scenario);
    study.plan = readUncertainty(*table, parsed.numbers, where);
    study.samples = options.samples;
    study.seed = options.seed;
    try {
        study.values = sampleInputs(study.plan, study.samples, study.seed);
    } catch (const std::invalid_argument& e) {
        throw StudyProblems({{"", "--samples", e.what()}});
    }
    return study;
}

void runStudy(UncertaintyStudy& study, const UncertaintyOptions& options) {
    const Parsed parsed = readScenario(study.document, study.where);
    if (!parsed.scenario) throw StudyProblems(parsed.problems);
    const std::string& where = study.where;
    RunOptions run;
    run.inProcess = true;
    run.echo = false;
    run.plots = false;
    const RunReport det = runScenario(*parsed.scenario, "", run);
    if (!det.ok)
        throw std::runtime_error(fmt::format("{} as written fails in {}:\n{}", where, study.model, det.message));
    study.deterministic = det.result["maxima"];
    study.deterministicCells = maximumCells(study.deterministic);

    const toml::table& base = study.document;
    study.runs.clear();
    study.runs.resize(study.samples);
    study.ok = study.refusedByCheck = study.refusedByModel = 0;
    ProgressBar bar(study.samples, options.progress);
    std::atomic<std::size_t> next{0};
    // One sample: its scenario, the checks, the run, the maxima.
    auto runSample = [&](SampleRun& r, std::size_t i) {
        toml::table sample = base;
        for (std::size_t j = 0; j < study.plan.inputs.size(); ++j)
            setNumber(sample, study.plan.inputs[j].field, study.values[j][i]);
        Parsed p = readScenario(sample, fmt::format("sample {}", i + 1));
        if (!p.scenario) {
            r.refusedBy = "check";
            for (const auto& pr : p.problems)
                r.message += (r.message.empty() ? "" : "; ") + (pr.field.empty() ? "" : pr.field + " ") + pr.message;
            return;
        }
        const RunReport rep = runScenario(*p.scenario, "", run);
        if (!rep.ok) {
            r.refusedBy = "model";
            r.message = oneLine(rep.message);
            return;
        }
        r.ok = true;
        r.cells = maximumCells(rep.result["maxima"]);
        r.layoutAsWritten = sameLayout(r.cells, study.deterministicCells);
        if (r.layoutAsWritten)
            for (auto& c : r.cells) std::string().swap(c.column);
    };
    auto work = [&] {
        for (std::size_t i; (i = next++) < study.samples;) {
            SampleRun& r = study.runs[i];
            try {
                runSample(r, i);
            } catch (const std::exception& e) {
                // What the host itself could not do counts against the
                // sample, with its reason, and the others go on.
                r = SampleRun{};
                r.refusedBy = "model";
                r.message = std::string("the host could not run the sample: ") + e.what();
            }
            bar.done(!r.ok);
            if (options.samplesDone) ++*options.samplesDone;
        }
    };
    const unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned j = 0; j < std::min<std::size_t>(jobs, study.samples); ++j) pool.emplace_back(work);
    }
    study.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& r : study.runs) {
        if (r.ok) ++study.ok;
        else if (r.refusedBy == "check") ++study.refusedByCheck;
        else ++study.refusedByModel;
    }
}

UncertaintyStudy runUncertainty(const toml::table& doc, const std::string& where, const UncertaintyOptions& options) {
    UncertaintyStudy study = planUncertainty(doc, where, options);
    runStudy(study, options);
    return study;
}

// Flattens the maxima, an object of objects, into cells named "outer.inner" in the order of the
// document. Anything that is not an object, at either level, gives no cells.
std::vector<MaximumCell> maximumCells(const nlohmann::ordered_json& maxima) {
    std::vector<MaximumCell> out;
    if (!maxima.is_object()) return out;
    for (const auto& [proc, fields] : maxima.items()) {
        if (!fields.is_object()) continue;
        for (const auto& [k, v] : fields.items()) {
            MaximumCell c{proc + "." + k, {}, {}};
            // The text is what goes into samples.csv. Strings are taken without the quotes dump()
            // would add; integers, booleans and null are written as in JSON.
            if (v.is_string()) c.text = v.get<std::string>();
            else if (v.is_number_float()) c.text = fmt::format("{}", v.get<double>());
            else c.text = v.dump();
            if (v.is_number()) c.number = v.get<double>();
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Samples are numbered from 0 here, while reports number them from 1. A refused sample, an index
// past the end and a column without a number all give nothing.
std::optional<double> sampleValue(const UncertaintyStudy& s, std::size_t i, const std::string& column) {
    if (i >= s.runs.size() || !s.runs[i].ok) return std::nullopt;
    const SampleRun& r = s.runs[i];
    if (!r.layoutAsWritten) return valueAt(r.cells, column);
    // Cells laid out as in the deterministic run have lost their names, so the name is looked up
    // there and the position used here.
    const std::size_t at = positionIn(s.deterministicCells, column);
    return at < r.cells.size() ? r.cells[at].number : std::nullopt;
}

std::vector<std::string> studyMaxima(const UncertaintyStudy& study) {
    std::vector<std::string> out;
    for (const auto& c : allColumns(study))
        if (isMaximum(c)) out.push_back(c);
    return out;
}

namespace {

// Picks the maximum that the plots and the sensitivity section concentrate on. Two models have a
// fixed column; otherwise it is the procedure marked "selected", the last one if several are. If
// that column is not among the maxima the first of them serves, and with no maxima the result is
// empty.
std::string mainMaximum(const UncertaintyStudy& study, const std::vector<std::string>& maxima) {
    if (maxima.empty()) return {};
    std::string wanted;
    if (study.model == "valtor") wanted = "simple_terrain.concentration_ug_m3";
    else if (study.model == "ktl") wanted = "offsite.concentration_ug_m3";
    else if (study.deterministic.is_object())
        for (const auto& [proc, f] : study.deterministic.items())
            if (f.is_object() && f.value("selected", false)) wanted = proc + ".concentration_g_m3";
    return std::find(maxima.begin(), maxima.end(), wanted) != maxima.end() ? wanted : maxima.front();
}

}  // namespace

std::string mainMaximum(const UncertaintyStudy& study) { return mainMaximum(study, studyMaxima(study)); }

nlohmann::ordered_json summarize(const UncertaintyStudy& s) {
    using json = nlohmann::ordered_json;
    json out;
    out["command"] = "uncertainty";
    out["version"] = platform::versionText();
    out["scenario"] = s.where;
    out["model"] = s.model;
    out["title"] = s.title;
    json sampling;
    sampling["method"] = "latin hypercube";
    sampling["samples"] = s.samples;
    sampling["seed"] = s.seed;
    sampling["generator"] = "xoshiro256** seeded by splitmix64, one stream per input";
    if (s.plan.correlation.empty()) {
        sampling["correlations"] = "none: the inputs are sampled independently";
    } else {
        json c = json::array();
        const auto& m = s.plan.correlation;
        for (std::size_t i = 0; i < m.size(); ++i)
            for (std::size_t j = i + 1; j < m.size(); ++j)
                if (m[i][j] != 0) {
                    const auto r = sampling::correlation(sampling::ranks(s.values[i]), sampling::ranks(s.values[j]));
                    c.push_back({{"fields", {s.plan.inputs[i].field, s.plan.inputs[j].field}},
                                 {"target", m[i][j]},
                                 {"sampled", r ? json(*r) : json()}});
                }
        sampling["correlations"] = c;
        sampling["correlation_method"] = "Iman-Conover, on ranks";
    }
    out["sampling"] = sampling;

    json inputs = json::array();
    for (std::size_t j = 0; j < s.plan.inputs.size(); ++j) {
        const UncertainInput& in = s.plan.inputs[j];
        json e;
        e["field"] = in.field;
        e["scenario_value"] = in.scenarioField.value;
        for (const auto& [k, v] : in.given.items()) e[k] = v;
        if (in.truncated) e["allowed"] = in.scenarioField.allowed;
        std::vector<double> sorted = s.values[j];
        std::sort(sorted.begin(), sorted.end());
        e["sample"] = {{"mean", number(mean(sorted))},
                       {"sd", number(sd(sorted))},
                       {"min", sorted.front()},
                       {"p5", sampling::percentile(sorted, 0.05)},
                       {"p50", sampling::percentile(sorted, 0.5)},
                       {"p95", sampling::percentile(sorted, 0.95)},
                       {"max", sorted.back()}};
        inputs.push_back(e);
    }
    out["inputs"] = inputs;
    out["runs"] = {{"ok", s.ok},
                   {"refused", s.refusedByCheck + s.refusedByModel},
                   {"refused_by_check", s.refusedByCheck},
                   {"refused_by_model", s.refusedByModel}};
    json refused = json::array();
    for (std::size_t i = 0; i < s.runs.size(); ++i)
        if (!s.runs[i].ok)
            refused.push_back({{"sample", i + 1}, {"by", s.runs[i].refusedBy}, {"message", s.runs[i].message}});
    out["refused"] = refused;

    json maxima = json::object(), prcc = json::object();
    const auto names = studyMaxima(s);
    // The inputs' ranks over all samples that ran, for every maximum that
    // they all report (the usual case).
    std::vector<std::vector<double>> okRanks(s.plan.inputs.size());
    for (std::size_t j = 0; j < okRanks.size(); ++j) {
        std::vector<double> x;
        for (std::size_t i = 0; i < s.runs.size(); ++i)
            if (s.runs[i].ok) x.push_back(s.values[j][i]);
        okRanks[j] = sampling::centredRanks(x);
    }
    for (const auto& m : names) {
        const std::size_t hint = positionIn(s.deterministicCells, m);
        std::vector<double> y;
        std::vector<std::vector<double>> x(s.plan.inputs.size());
        for (std::size_t i = 0; i < s.runs.size(); ++i) {
            if (!s.runs[i].ok) continue;
            const SampleRun& r = s.runs[i];
            const auto v = r.layoutAsWritten ? (hint < r.cells.size() ? r.cells[hint].number : std::nullopt)
                                             : valueAt(r.cells, m);
            if (!v) continue;
            y.push_back(*v);
            for (std::size_t j = 0; j < x.size(); ++j) x[j].push_back(s.values[j][i]);
        }
        json e;
        e["samples"] = y.size();
        const auto det = valueAt(s.deterministicCells, m);
        e["deterministic"] = det ? json(*det) : json();
        if (!y.empty()) {
            std::vector<double> sorted = y;
            std::sort(sorted.begin(), sorted.end());
            e["mean"] = number(mean(sorted));
            e["sd"] = number(sd(sorted));
            e["min"] = sorted.front();
            e["p5"] = sampling::percentile(sorted, 0.05);
            e["p50"] = sampling::percentile(sorted, 0.5);
            e["p95"] = sampling::percentile(sorted, 0.95);
            e["max"] = sorted.back();
            e["deterministic_percentile"] = det ? json(sampling::percentRank(sorted, *det)) : json();
        }
        maxima[m] = e;
        json p = json::object();
        const auto coef = y.size() == s.ok ? sampling::prccOfCentredRanks(okRanks, sampling::centredRanks(y))
                                           : sampling::prcc(x, y);
        for (std::size_t j = 0; j < x.size(); ++j) p[s.plan.inputs[j].field] = coef[j] ? json(*coef[j]) : json();
        prcc[m] = p;
    }
    out["maxima"] = maxima;
    out["sensitivity"] = {{"method", "partial rank correlation coefficients (PRCC) over the samples that ran"},
                          {"main", mainMaximum(s, names)},
                          {"prcc", prcc}};
    return out;
}

std::string samplesCsv(const UncertaintyStudy& s) {
    const auto columns = allColumns(s);
    std::string out = "sample,status,refused_by,message";
    for (const auto& in : s.plan.inputs) out += "," + in.field;
    for (const auto& c : columns) out += "," + c;
    out += "\n";
    auto quoted = [](const std::string& v) {
        if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
        std::string q = "\"";
        for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    for (std::size_t i = 0; i < s.runs.size(); ++i) {
        const SampleRun& r = s.runs[i];
        out += fmt::format("{},{},{},{}", i + 1, r.ok ? "ok" : "refused", r.refusedBy, quoted(r.message));
        for (std::size_t j = 0; j < s.plan.inputs.size(); ++j) out += "," + showValue(s.values[j][i]);
        if ((r.layoutAsWritten && columns.size() == s.deterministicCells.size()) ||
            (!r.layoutAsWritten && sameColumns(r.cells, columns))) {
            for (const auto& c : r.cells) out += "," + quoted(c.text);
        } else if (r.layoutAsWritten) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                out += "," + quoted(c < r.cells.size() ? r.cells[c].text : std::string());
        } else {
            for (const auto& c : columns) {
                auto it = std::find_if(r.cells.begin(), r.cells.end(),
                                       [&c](const MaximumCell& m) { return m.column == c; });
                out += "," + quoted(it == r.cells.end() ? std::string() : it->text);
            }
        }
        out += "\n";
    }
    return out;
}

std::string sensitivityCsv(const nlohmann::ordered_json& summary) {
    const auto& prcc = summary["sensitivity"]["prcc"];
    std::string out = "input";
    for (const auto& [m, _] : prcc.items()) out += "," + m;
    out += "\n";
    for (const auto& in : summary["inputs"]) {
        const std::string f = in["field"].get<std::string>();
        out += f;
        for (const auto& [m, p] : prcc.items())
            out += "," + (p[f].is_number() ? fmt::format("{:.4f}", p[f].get<double>()) : "");
        out += "\n";
    }
    return out;
}

std::vector<std::string> writeStudy(const UncertaintyStudy& s, const nlohmann::ordered_json& summary,
                                    const fs::path& dir, bool plots) {
    std::vector<std::string> written;
    auto put = [&](const std::string& name, const std::string& bytes) {
        writeWhole(dir / name, bytes);
        written.push_back(name);
    };
    put("samples.csv", samplesCsv(s));
    put("sensitivity.csv", sensitivityCsv(summary));
    // A plot pair is drawn under temporary names and renamed once both
    // are complete; one that cannot be written is the study's error, with
    // no temporary file left.
    auto plotPair = [&](const std::string& stem, const auto& draw) {
        const fs::path svg = dir / ("." + stem + ".svg.tmp"), png = dir / ("." + stem + ".png.tmp");
        std::error_code ec;
        auto removeBoth = [&] {
            fs::remove(svg, ec);
            fs::remove(png, ec);
        };
        bool drawn = false;
        try {
            drawn = draw(svg, png);
        } catch (const std::exception& e) {
            removeBoth();
            throw std::runtime_error(
                fmt::format("the {} plot cannot be written in {} ({})", stem, dir.string(), e.what()));
        }
        if (!drawn) return removeBoth();
        fs::rename(svg, dir / (stem + ".svg"), ec);
        if (!ec) fs::rename(png, dir / (stem + ".png"), ec);
        if (ec) {
            const std::string why = ec.message();
            removeBoth();
            throw std::runtime_error(fmt::format("the {} plot cannot be written in {} ({})", stem, dir.string(), why));
        }
        written.push_back(stem + ".svg"), written.push_back(stem + ".png");
    };
    const std::string main = summary["sensitivity"]["main"].get<std::string>();
    if (plots && !main.empty()) {
        DistributionPlot d;
        d.title = s.title;
        d.quantity = main;
        d.unit = main.ends_with("_g_m3") ? "g/m\xC2\xB3" : main.ends_with("ppm") ? "ppm" : "\xC2\xB5g/m\xC2\xB3";
        d.samples = s.samples;
        const std::size_t mainAt = positionIn(s.deterministicCells, main);
        for (const auto& r : s.runs)
            if (r.ok)
                if (auto v = r.layoutAsWritten ? (mainAt < r.cells.size() ? r.cells[mainAt].number : std::nullopt)
                                               : valueAt(r.cells, main))
                    d.values.push_back(*v);
        const auto& st = summary["maxima"][main];
        if (st["deterministic"].is_number()) {
            d.deterministic = st["deterministic"].get<double>();
            d.deterministicPercentile = st["deterministic_percentile"].get<double>();
        }
        if (!d.values.empty()) {
            d.p5 = st["p5"].get<double>(), d.p50 = st["p50"].get<double>(), d.p95 = st["p95"].get<double>();
            plotPair("distribution",
                     [&](const fs::path& svg, const fs::path& png) { return writeDistributionPlot(d, svg, png); });
        }
        TornadoPlot t;
        t.title = s.title;
        t.quantity = main;
        for (const auto& [f, v] : summary["sensitivity"]["prcc"][main].items())
            t.bars.emplace_back(f, v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt);
        plotPair("tornado", [&](const fs::path& svg, const fs::path& png) { return writeTornadoPlot(t, svg, png); });
    }
    written.push_back("summary.json");
    nlohmann::ordered_json withFiles = summary;
    withFiles["files"] = written;
    writeWhole(dir / "summary.json", withFiles.dump(2) + "\n");
    return written;
}

}  // namespace plumehost
