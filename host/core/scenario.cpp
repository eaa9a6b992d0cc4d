// Reading and checking scenario files.
#include "host/core/scenario.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "engine/engine.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/text.h"
#include "host/core/uncertainty_plan.h"
#include "host/core/units.h"

namespace plumehost {

std::string describe(const Problem& p) {
    std::string out = p.where.empty() ? std::string() : shownText(p.where, 200) + ": ";
    if (!p.field.empty()) out += shownText(p.field, 80) + " ";
    out += p.message;
    return out;
}

int AutomatedPass::points() const {
    const float xmin = std::max(1.0f, XMIN);
    int n = 1;
    const auto table = engine::valtor::automatedDistances();
    for (std::size_t i = 1; i < table.size(); ++i)
        if (xmin < table[i] && table[i] <= XMAX) ++n;
    return n;
}

float ValtorScenario::releaseHeight() const {
    if (source == SourceType::Flare) return engine::valtor::flareReleaseHeight(HSTK, H);
    return HS;
}

bool ValtorScenario::fumigationAsked() const {
    return simpleProcedures() && engine::valtor::fumigationAsked(IOPT, releaseHeight(), source == SourceType::Area);
}

std::string_view modelName(const Scenario& s) {
    switch (s.index()) {
        case 0: return "valtor";
        case 1: return "puff";
        default: return "ktl";
    }
}

const std::string& titleOf(const Scenario& s) {
    return std::visit([](const auto& v) -> const std::string& { return v.title; }, s);
}

const std::optional<ReportInfo>& reportInfoOf(const Scenario& s) {
    return std::visit([](const auto& v) -> const std::optional<ReportInfo>& { return v.report; }, s);
}

NumberText readNumberText(std::string_view s) {
    NumberText out;
    // Sign, digits with at most one point (a digit on at least one side),
    // then an optional exponent: nothing else is a number here.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.' && !point) point = true;
        else break;
    }
    if (digits == 0) return out;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++expDigits;
        if (expDigits == 0) return out;
    }
    if (i != s.size()) return out;
    // from_chars takes no '+'; the sign is put back by hand.
    const bool negative = s[0] == '-';
    const std::string_view body = s[0] == '+' || s[0] == '-' ? s.substr(1) : s;
    if (!point && !exponent) {
        std::uint64_t magnitude = 0;
        const auto r = std::from_chars(body.data(), body.data() + body.size(), magnitude);
        const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
        if (r.ec != std::errc::result_out_of_range && magnitude <= limit) {
            out.kind = NumberText::Kind::Whole;
            out.whole = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
            return out;
        }
        // Past 64 bits a whole number is still a real one (1e23): the
        // checks then say what the field allows.
    }
    double v = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(v)) {
        out.kind = NumberText::Kind::OutOfRange;
        return out;
    }
    out.kind = NumberText::Kind::Real;
    out.real = negative ? -v : v;
    return out;
}

namespace {

// A TOML integer written in hexadecimal, octal or binary: not a number of
// a scenario, which are decimal.
bool nonDecimal(const toml::node& n) {
    const auto* i = n.as_integer();
    return i && i->flags() != toml::value_flags::none;
}

// A value as the user wrote it, for messages: text escaped and cut, a
// list with its first few entries, a table by its keys.
std::string show(const toml::node& n) {
    constexpr std::size_t kListItems = 5;
    if (auto s = n.as_string()) return fmt::format("\"{}\"", shownText(s->get()));
    if (auto f = n.as_floating_point()) return fmt::format("{}", f->get());
    if (auto a = n.as_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < a->size() && i < kListItems; ++i) out += (i ? ", " : "") + show(*a->get(i));
        if (a->size() > kListItems) out += fmt::format(", and {} more", groupedCount(a->size() - kListItems));
        return out + "]";
    }
    if (auto t = n.as_table()) {
        std::string keys;
        std::size_t count = 0;
        for (const auto& [k, v] : *t) {
            if (count++ < kListItems) keys += (keys.empty() ? "" : ", ") + shownText(k.str(), 30);
        }
        if (count > kListItems) keys += fmt::format(", and {} more", groupedCount(count - kListItems));
        return "a table of " + (keys.empty() ? std::string("nothing") : keys);
    }
    std::ostringstream os;
    n.visit([&os](const auto& v) { os << v; });
    return shownText(os.str());
}

std::string showNumber(float v) { return fmt::format("{}", v); }

// A check on a real value and the words that say what it allows, with
// the range it allows (for uncertainty studies that cut a distribution
// there) and the unit (for the field descriptions).
struct Rule {
    std::function<bool(float)> ok;
    std::string allowed;
    float lo = -FLT_MAX, hi = FLT_MAX;
    bool loOpen = false;
    std::string unit = {};
};

// The unit of a rule's words: "m (below 1 counts as 1)" -> "m".
std::string unitOf(std::string_view words) { return std::string(words.substr(0, words.find(' '))); }

Rule greaterThan(float lo, std::string_view unit) {
    return {
        [lo](float v) { return v > lo; }, fmt::format("greater than {} {}", lo, unit), lo, FLT_MAX, true, unitOf(unit)};
}
Rule atLeast(float lo, std::string_view unit) {
    return {
        [lo](float v) { return v >= lo; }, fmt::format("at least {} {}", lo, unit), lo, FLT_MAX, false, unitOf(unit)};
}
Rule between(float lo, float hi, std::string_view unit) {
    return {[lo, hi](float v) { return v >= lo && v <= hi; },
            fmt::format("from {} to {} {}", lo, hi, unit),
            lo,
            hi,
            false,
            unitOf(unit)};
}

// A field's name as a sweep column gives it: "automated[2].XMAX" ->
// "automated.2.XMAX".
std::string columnName(std::string name) {
    for (std::size_t at; (at = name.find('[')) != std::string::npos;) {
        name[at] = '.';
        name.erase(name.find(']', at), 1);
    }
    return name;
}

// Collects the problems of one document.
struct Context {
    std::string file;
    std::vector<Problem> problems;
    std::vector<NumberField> numbers{};  // every real field read, as sweep columns name it
    std::vector<Conversion> conversions{};
    bool sourceFaulty = false;  // the release height is not known: skip checks against it
    std::vector<FieldInfo> fields = {};
    std::set<std::string> fieldPaths = {};

    std::string at(const toml::node* n) const {
        if (n && n->source().begin.line > 0) return fmt::format("{}:{}", file, n->source().begin.line);
        return file;
    }
    void add(const toml::node* n, std::string field, std::string message) {
        problems.push_back({at(n), std::move(field), std::move(message)});
    }
    // The field as first recorded; nullptr when its path was already.
    FieldInfo* record(FieldInfo f) {
        if (!fieldPaths.insert(f.path).second) return nullptr;
        fields.push_back(std::move(f));
        return &fields.back();
    }
};

enum class Need { Required, Optional };

// The fields of one table: typed getters that record every fault, and a
// final pass that reports keys nobody asked for (usually a misspelling).
class Fields {
public:
    Fields(const toml::table& t, std::string prefix, Context& ctx) : table_(t), prefix_(std::move(prefix)), ctx_(ctx) {}

    std::string name(std::string_view key) const {
        return prefix_.empty() ? std::string(key) : prefix_ + "." + std::string(key);
    }

    const toml::node* get(std::string_view key) {
        used_.insert(std::string(key));
        return table_.get(key);
    }
    // Notes a checked field for the field descriptions.
    FieldInfo* note(std::string_view key, std::string kind, Need need, std::string allowed, const Rule* rule = nullptr,
                    std::vector<int> choices = {}, std::optional<double> min = {}, std::optional<double> max = {}) {
        FieldInfo f;
        f.path = name(key);
        f.kind = std::move(kind);
        f.required = need == Need::Required;
        f.present = has(key);
        f.allowed = std::move(allowed);
        f.choices = std::move(choices);
        f.min = min, f.max = max;
        if (rule) {
            f.unit = rule->unit;
            if (rule->lo > -FLT_MAX) f.min = rule->lo;
            if (rule->hi < FLT_MAX) f.max = rule->hi;
            f.minExclusive = rule->loOpen;
        }
        return ctx_.record(std::move(f));
    }
    bool has(std::string_view key) const { return table_.contains(key); }
    // Marks a field noted already as one the host sets itself.
    void setByHost(std::string_view key) {
        for (FieldInfo& f : ctx_.fields)
            if (f.path == name(key)) f.hostSet = true;
    }

    void missing(std::string_view key, std::string_view what) {
        ctx_.add(&table_, name(key), fmt::format("is missing: {}", what));
    }
    void forbid(std::string_view key, std::string_view why) {
        forbidden_.insert(std::string(key));
        if (const toml::node* n = get(key)) ctx_.add(n, name(key), fmt::format("= {}: {}", show(*n), why));
    }
    void fault(std::string_view key, const toml::node* n, std::string_view message) {
        ctx_.add(n ? n : &table_, name(key), n ? fmt::format("= {}: {}", show(*n), message) : std::string(message));
    }

    std::optional<float> real(std::string_view key, Need need, const Rule& rule) {
        note(key, "real", need, rule.allowed, &rule);
        const toml::node* n = get(key);
        if (!n) {
            if (need == Need::Required) missing(key, fmt::format("a number {}", rule.allowed));
            return std::nullopt;
        }
        std::string why;
        auto v = numberOf(key, name(key), *n, why);
        if (!v) {
            fault(key, n, why.empty() ? fmt::format("must be a number {}", rule.allowed) : why);
            return std::nullopt;
        }
        if (!rule.ok(*v)) {
            fault(key, n, "must be " + rule.allowed);
            return std::nullopt;
        }
        ctx_.numbers.push_back({columnName(name(key)), *v, rule.lo, rule.hi, rule.loOpen, rule.allowed});
        return v;
    }

    std::optional<int> integer(std::string_view key, Need need, std::initializer_list<int> allowedValues,
                               std::string_view meaning) {
        const toml::node* n = get(key);
        std::string allowed;
        for (int a : allowedValues) allowed += (allowed.empty() ? "" : ", ") + std::to_string(a);
        const std::string what = fmt::format("one of {} ({})", allowed, meaning);
        note(key, "choice", need, what, nullptr, allowedValues);
        if (!n) {
            if (need == Need::Required) missing(key, what);
            return std::nullopt;
        }
        const auto* i = nonDecimal(*n) ? nullptr : n->as_integer();
        if (!i || std::find(allowedValues.begin(), allowedValues.end(), i->get()) == allowedValues.end()) {
            fault(key, n, fmt::format("must be {}", what));
            return std::nullopt;
        }
        return static_cast<int>(i->get());
    }

    std::optional<int> integerIn(std::string_view key, Need need, int lo, int hi, std::string_view meaning) {
        const toml::node* n = get(key);
        const std::string what = fmt::format("a whole number from {} to {} ({})", lo, hi, meaning);
        note(key, "integer", need, what, nullptr, {}, lo, hi);
        if (!n) {
            if (need == Need::Required) missing(key, what);
            return std::nullopt;
        }
        const auto* i = nonDecimal(*n) ? nullptr : n->as_integer();
        if (!i || i->get() < lo || i->get() > hi) {
            fault(key, n, fmt::format("must be {}", what));
            return std::nullopt;
        }
        return static_cast<int>(i->get());
    }

    std::optional<bool> flag(std::string_view key, Need need) {
        note(key, "flag", need, "true or false");
        const toml::node* n = get(key);
        if (!n) {
            if (need == Need::Required) missing(key, "true or false");
            return std::nullopt;
        }
        if (const auto* b = n->as_boolean()) return b->get();
        fault(key, n, "must be true or false");
        return std::nullopt;
    }

    std::optional<std::string> text(std::string_view key, Need need, std::string_view what) {
        note(key, "text", need, std::string(what));
        const toml::node* n = get(key);
        if (!n) {
            if (need == Need::Required) missing(key, what);
            return std::nullopt;
        }
        if (const auto* s = n->as_string()) return s->get();
        fault(key, n, fmt::format("must be {}", what));
        return std::nullopt;
    }

    const toml::table* table(std::string_view key, Need need, std::string_view what) {
        note(key, "table", need, std::string(what));
        const toml::node* n = get(key);
        if (!n) {
            if (need == Need::Required) missing(key, what);
            return nullptr;
        }
        if (const auto* t = n->as_table()) return t;
        fault(key, n, fmt::format("must be a table: {}", what));
        return nullptr;
    }

    const toml::array* array(std::string_view key, Need need, std::string_view what) {
        note(key, "list", need, std::string(what));
        const toml::node* n = get(key);
        if (!n) {
            if (need == Need::Required) missing(key, what);
            return nullptr;
        }
        if (const auto* a = n->as_array()) return a;
        fault(key, n, fmt::format("must be a list: {}", what));
        return nullptr;
    }

    // A list of numbers, each checked by `rule`, with a length from
    // `least` to `most`.
    std::optional<std::vector<float>> reals(std::string_view key, Need need, std::size_t least, std::size_t most,
                                            const Rule& rule) {
        const std::string what = least == most
                                     ? fmt::format("a list of {} numbers, each {}", least, rule.allowed)
                                     : fmt::format("a list of {} to {} numbers, each {}", least, most, rule.allowed);
        if (FieldInfo* f = note(key, "reals", need, what, &rule)) f->minCount = least, f->maxCount = most;
        const toml::array* a = array(key, need, what);
        if (!a) return std::nullopt;
        if (a->size() < least || a->size() > most) {
            fault(key, a, fmt::format("has {} values; it must be {}", a->size(), what));
            return std::nullopt;
        }
        std::vector<float> out;
        bool good = true;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const toml::node& e = *a->get(i);
            std::string why;
            auto v = numberOf(key, fmt::format("{}[{}]", name(key), i + 1), e, why);
            if (!v || !rule.ok(*v)) {
                ctx_.add(&e, fmt::format("{}[{}]", name(key), i + 1),
                         fmt::format("= {}: {}", show(e), why.empty() ? "must be " + rule.allowed : why));
                good = false;
            } else {
                out.push_back(*v);
            }
        }
        if (!good) return std::nullopt;
        return out;
    }

    // Each key nobody asked for, with the asked-for key it most likely
    // means ("Hs" for HS); keys the table refuses are not offered.
    void reportUnknown() {
        std::vector<std::string> known;
        for (const auto& k : used_)
            if (!forbidden_.count(k)) known.push_back(k);
        for (const auto& [k, v] : table_) {
            if (used_.count(std::string(k.str()))) continue;
            const std::string near = nearestName(k.str(), known);
            ctx_.add(&v, name(k.str()),
                     near.empty() ? std::string("is not a field of this scenario (check the spelling)")
                                  : fmt::format("is not a field of this scenario: did you mean {}?", name(near)));
        }
    }

    Context& context() { return ctx_; }
    const toml::table& node() const { return table_; }

    // A number of the field `key`: plain, in the model's unit, or text with
    // a unit, converted (and noted for check --verbose). `why` says what is
    // wrong when there is no value (empty: not a number at all).
    std::optional<float> numberOf(std::string_view key, const std::string& shownName, const toml::node& n,
                                  std::string& why) {
        double d;
        const auto unit = fieldUnit(key);
        if (const auto* i = n.as_integer()) d = static_cast<double>(i->get());
        else if (const auto* f = n.as_floating_point()) d = f->get();
        else if (const auto* s = n.as_string(); s && unit) {
            auto c = convertToUnit(s->get(), *unit, key);
            if (auto* message = std::get_if<std::string>(&c)) {
                why = message->empty() ? std::string() : *message;
                return std::nullopt;
            }
            d = std::get<double>(c);
            if (std::isfinite(d) && std::fabs(d) <= FLT_MAX)
                ctx_.conversions.push_back({shownName, s->get(), static_cast<float>(d), std::string(*unit)});
        } else {
            return std::nullopt;
        }
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) {
            why = fmt::format("is outside single precision (the models compute in floats of at most {:.3g})",
                              static_cast<double>(FLT_MAX));
            return std::nullopt;
        }
        return static_cast<float>(d);
    }

    static std::optional<float> realOf(const toml::node& n) {
        double d;
        if (nonDecimal(n)) return std::nullopt;
        if (const auto* i = n.as_integer()) d = static_cast<double>(i->get());
        else if (const auto* f = n.as_floating_point()) d = f->get();
        else return std::nullopt;
        if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return std::nullopt;
        return static_cast<float>(d);
    }

private:
    const toml::table& table_;
    std::string prefix_;
    Context& ctx_;
    std::set<std::string> used_;
    std::set<std::string> forbidden_;
};

bool printableAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// A title of at most `most` printable characters.
std::string readTitle(Fields& f, std::size_t most) {
    const std::string what = fmt::format("a text of at most {} printable ASCII characters", most);
    auto t = f.text("title", Need::Required, what);
    if (!t) return {};
    if (t->size() > most || !printableAscii(*t)) {
        f.fault("title", f.get("title"), fmt::format("must be {}", what));
        return {};
    }
    return *t;
}

// ---- VALTOR ------------------------------------------------------------
//
// A VALTOR scenario is read in the order the model asks its questions: the
// source, the building, complex terrain, then (unless complex terrain ends
// the run) simple terrain, meteorology, the automated and discrete passes
// and fumigation. Each reader takes the top table and the scenario so far;
// the checks of a later table may depend on an earlier one (the release
// height, IOPT, simple_terrain), never the other way round.

// The source type: true when it is one of the three.
bool readSourceType(Fields& f, ValtorScenario& v) {
    auto type = f.text("type", Need::Required, "\"point\", \"flare\" or \"area\"");
    if (!type) return false;
    if (*type == "point") v.source = SourceType::Point;
    else if (*type == "flare") v.source = SourceType::Flare;
    else if (*type == "area") v.source = SourceType::Area;
    else {
        f.fault("type", f.get("type"), "must be \"point\", \"flare\" or \"area\"");
        return false;
    }
    return true;
}

void setIfGiven(float& out, std::optional<float> in) {
    if (in) out = *in;
}

// The fields of the source's own type, between Q and ZR.
void readSourceFields(Fields& f, ValtorScenario& v) {
    switch (v.source) {
        case SourceType::Point:
            setIfGiven(v.HS, f.real("HS", Need::Required, atLeast(0.0f, "m")));
            setIfGiven(v.DS, f.real("DS", Need::Required, atLeast(0.0f, "m")));
            setIfGiven(v.VS, f.real("VS", Need::Required, atLeast(0.0f, "m/s")));
            setIfGiven(v.TS, f.real("TS", Need::Required, greaterThan(0.0f, "K")));
            setIfGiven(v.TA, f.real("TA", Need::Required, greaterThan(0.0f, "K")));
            break;
        case SourceType::Flare:
            setIfGiven(v.HSTK, f.real("HSTK", Need::Required, atLeast(0.0f, "m")));
            setIfGiven(v.H, f.real("H", Need::Required, atLeast(0.0f, "cal/s")));
            break;
        case SourceType::Area:
            setIfGiven(v.HS, f.real("HS", Need::Required, atLeast(0.0f, "m")));
            setIfGiven(v.S, f.real("S", Need::Required, atLeast(0.0f, "m")));
            break;
    }
}

// A field of another source type is named as such, not as a misspelling.
void forbidOtherSourceFields(Fields& f, SourceType source) {
    static const char* const kTaken[3][5] = {{"HS", "DS", "VS", "TS", "TA"}, {"HSTK", "H"}, {"HS", "S"}};
    static const char* const kTypeName[3] = {"point", "flare", "area"};
    static const char* const kArticle[3] = {"a", "a", "an"};
    static const char* const kFieldsOf[3] = {"Q, HS, DS, VS, TS, TA, ZR and IOPT", "Q, HSTK, H, ZR and IOPT",
                                             "Q, HS, S, ZR and IOPT"};
    auto takes = [](int type, std::string_view key) {
        const auto& own = kTaken[type];
        return std::any_of(std::begin(own), std::end(own), [key](const char* k) { return k && key == k; });
    };
    const int kind = static_cast<int>(source);
    for (const char* key : {"HS", "DS", "VS", "TS", "TA", "HSTK", "H", "S"}) {
        if (takes(kind, key)) continue;
        std::string users;
        for (int o = 0; o < 3; ++o)
            if (takes(o, key)) users += std::string(users.empty() ? "" : " and ") + kTypeName[o];
        f.forbid(key, fmt::format("does not apply to {0} {1} source (it is a field of {2} sources; {0} {1} source "
                                  "takes {3})",
                                  kArticle[kind], kTypeName[kind], users, kFieldsOf[kind]));
    }
}

// [source]: true when its type is known (its other fields may still be
// faulty).
bool readSource(Fields& top, ValtorScenario& v) {
    const toml::table* t = top.table("source", Need::Required,
                                     "the release: type = \"point\", \"flare\" or \"area\" and its fields");
    if (!t) return false;
    Fields f(*t, "source", top.context());
    if (!readSourceType(f, v)) return false;
    const auto q = f.real("Q", Need::Required, greaterThan(0.0f, "g/s"));
    // A rate below the smallest normal float leaves every concentration
    // 0 (a run that is ok with no maximum at all): refused instead.
    if (q && *q > 0 && *q < FLT_MIN)
        f.fault("Q", f.get("Q"),
                fmt::format("is below {} g/s, the smallest rate whose concentrations single precision holds", FLT_MIN));
    setIfGiven(v.Q, q);
    readSourceFields(f, v);
    setIfGiven(v.ZR, f.real("ZR", Need::Required, atLeast(0.0f, "m")));
    if (auto i = f.integer("IOPT", Need::Required, {1, 2}, "1 urban, 2 rural")) v.IOPT = *i;
    forbidOtherSourceFields(f, v.source);
    f.reportUnknown();
    return true;
}

// [building]: downwash and cavity, point and flare sources only.
void readBuilding(Fields& top, ValtorScenario& v) {
    const toml::table* b = top.table("building", Need::Optional, "HB, HL and HW in m");
    if (!b) return;
    if (v.source == SourceType::Area) {
        top.fault("building", b, "applies to point and flare sources only");
        return;
    }
    Fields f(*b, "building", top.context());
    auto hb = f.real("HB", Need::Required, atLeast(0.0f, "m"));
    auto hl = f.real("HL", Need::Required, atLeast(0.0f, "m"));
    auto hw = f.real("HW", Need::Required, atLeast(0.0f, "m"));
    if (hb && hl && hw) v.building = Building{*hb, *hl, *hw};
    f.reportUnknown();
}

// One entry of complex_terrain.terrain: a pair [HTER, X] with the terrain
// above the release height (`hs`, unless the source is faulty) and at
// least 1 m, and the distance from 1 to 100000 m.
std::optional<TerrainPair> readTerrainPair(Context& ctx, const toml::node& e, std::size_t index, float hs) {
    const std::string name = fmt::format("complex_terrain.terrain[{}]", index + 1);
    const toml::array* pair = e.as_array();
    std::optional<float> h, x;
    if (pair && pair->size() == 2) h = Fields::realOf(*pair->get(0)), x = Fields::realOf(*pair->get(1));
    if (!h || !x) {
        ctx.add(&e, name, fmt::format("= {}: must be a pair [HTER, X] of numbers in m", show(e)));
        return std::nullopt;
    }
    if ((!ctx.sourceFaulty && !(*h > hs)) || *h < 1.0f) {
        ctx.add(&e, name,
                fmt::format("= {}: terrain height must be above the release height of {} m (and at "
                            "least 1 m); lower ground belongs to the simple-terrain procedures",
                            show(e), showNumber(hs)));
        return std::nullopt;
    }
    if (*x < 1.0f || *x > 100000.0f) {
        ctx.add(&e, name, fmt::format("= {}: distance must be from 1 to 100000 m", show(e)));
        return std::nullopt;
    }
    return TerrainPair{*h, *x};
}

// [complex_terrain]: the 24-hour procedure, point and flare sources only.
void readComplexTerrain(Fields& top, ValtorScenario& v) {
    const toml::table* c = top.table("complex_terrain", Need::Optional,
                                     "terrain = [[HTER, X], ...] in m and continue_simple");
    if (!c) return;
    if (v.source == SourceType::Area) {
        top.fault("complex_terrain", c, "applies to point and flare sources only");
        return;
    }
    Fields f(*c, "complex_terrain", top.context());
    ComplexTerrain ct;
    if (auto go = f.flag("continue_simple", Need::Optional)) ct.continueSimple = *go;
    if (const toml::array* a = f.array("terrain", Need::Required, "pairs [HTER, X] in m")) {
        const float hs = v.releaseHeight();
        for (std::size_t i = 0; i < a->size(); ++i)
            if (auto pair = readTerrainPair(top.context(), *a->get(i), i, hs)) ct.pairs.push_back(*pair);
    }
    f.reportUnknown();
    v.complexTerrain = ct;
}

// A terrain height of simple elevated terrain: not below 0 and not above
// the release height (higher ground is complex terrain).
std::optional<float> simpleTerrainHeight(Fields& f, const ValtorScenario& v, bool asked) {
    if (!asked) {
        f.forbid("HTER", "is asked only over simple elevated terrain (simple_terrain = true)");
        return 0.0f;
    }
    auto h = f.real("HTER", Need::Required, atLeast(0.0f, "m"));
    if (h && !f.context().sourceFaulty && *h > v.releaseHeight()) {
        f.fault("HTER", f.get("HTER"),
                fmt::format("is above the release height of {} m; ground above the release height belongs in "
                            "[complex_terrain]",
                            showNumber(v.releaseHeight())));
        return std::nullopt;
    }
    return h;
}

// simple_terrain: asked of point and flare sources only.
void readSimpleTerrain(Fields& top, ValtorScenario& v) {
    auto st = top.flag("simple_terrain", Need::Optional);
    if (!st) return;
    if (v.source == SourceType::Area && *st)
        top.fault("simple_terrain", top.get("simple_terrain"), "area sources are computed over flat terrain only");
    else v.simpleTerrain = *st;
}

// IST for IMET 2 and 3 (no class F in urban runs), and UINP for IMET 3 up
// to the class's highest wind speed (not checked without a good class).
void readClassAndWind(Fields& f, ValtorScenario& v) {
    const int topClass = v.IOPT == 1 ? 5 : 6;
    auto ist = f.integerIn("IST", Need::Required, 1, topClass,
                           v.IOPT == 1 ? "1 = A .. 5 = E; urban runs have no class F" : "1 = A .. 6 = F");
    if (ist) v.IST = *ist;
    if (v.IMET != 3) {
        f.forbid("UINP", "is used only with IMET = 3");
        return;
    }
    if (!ist) {
        f.get("UINP");
        return;
    }
    const float highest = engine::valtor::maxSingleWindSpeed(*ist);
    if (auto u = f.real("UINP", Need::Required, between(1.0f, highest, fmt::format("m/s for class {}", *ist))))
        v.UINP = *u;
}

// [meteorology]: IMET, with IST and UINP as it asks for them.
void readMeteorology(Fields& top, ValtorScenario& v) {
    const toml::table* m = top.table("meteorology", Need::Required,
                                     "IMET = 1 (full), 2 (one class IST) or 3 (class IST and wind UINP)");
    if (!m) return;
    Fields f(*m, "meteorology", top.context());
    if (auto imet = f.integer("IMET", Need::Required, {1, 2, 3},
                              "1 all classes and winds, 2 one class, 3 one class and one wind speed")) {
        v.IMET = *imet;
        if (v.IMET == 1) {
            f.forbid("IST", "is used only with IMET = 2 or 3");
            f.forbid("UINP", "is used only with IMET = 3");
        } else {
            readClassAndWind(f, v);
        }
    }
    f.reportUnknown();
}

// A pass against the pass before it (`prev`, null when there is none or
// it was faulty): XMAX not below XMIN, terrain heights not decreasing and
// each pass starting at or after the last one's XMAX. False when it fails.
bool passInOrder(Fields& f, const AutomatedPass& p, const AutomatedPass* prev) {
    bool good = true;
    if (p.XMAX < std::max(1.0f, p.XMIN)) {
        f.fault("XMAX", f.get("XMAX"), fmt::format("must not be below XMIN = {} m", showNumber(p.XMIN)));
        good = false;
    }
    if (prev && p.HTER < prev->HTER) {
        f.fault("HTER", f.get("HTER"),
                fmt::format("must not be below the previous pass's terrain height of {} m", showNumber(prev->HTER)));
        good = false;
    }
    if (prev && std::max(1.0f, p.XMIN) < prev->XMAX) {
        f.fault("XMIN", f.get("XMIN"),
                fmt::format("must not be below the previous pass's XMAX of {} m", showNumber(prev->XMAX)));
        good = false;
    }
    return good;
}

// [[automated]]: the passes, in order, and the distances they compute
// within the plot data the model holds.
void readAutomated(Fields& top, ValtorScenario& v, bool askTerrain) {
    const toml::array* a = top.array("automated", Need::Optional, "[[automated]] passes with XMIN and XMAX");
    if (!a) return;
    Context& ctx = top.context();
    const AutomatedPass* prev = nullptr;
    int points = 0;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string name = fmt::format("automated[{}]", i + 1);
        const toml::table* t = a->get(i)->as_table();
        if (!t) {
            ctx.add(a->get(i), name, "must be a table with XMIN and XMAX in m");
            prev = nullptr;
            continue;
        }
        Fields f(*t, name, ctx);
        auto h = simpleTerrainHeight(f, v, askTerrain);
        auto xmin = f.real("XMIN", Need::Required, atLeast(0.0f, "m (below 1 counts as 1)"));
        auto xmax = f.real("XMAX", Need::Required, atLeast(1.0f, "m"));
        f.reportUnknown();
        if (!h || !xmin || !xmax) {
            prev = nullptr;
            continue;
        }
        const AutomatedPass p{*h, *xmin, *xmax};
        const bool good = passInOrder(f, p, prev);
        v.automated.push_back(p);
        prev = good ? &v.automated.back() : nullptr;
        points += p.points();
    }
    if (points > engine::valtor::kPlotPoints)
        top.fault("automated", a,
                  fmt::format("computes {} distances in all; the plot data hold at most {}", points,
                              engine::valtor::kPlotPoints));
}

// [[discrete]]: passes of up to 50 distances each.
void readDiscrete(Fields& top, ValtorScenario& v, bool askTerrain) {
    const toml::array* a = top.array("discrete", Need::Optional, "[[discrete]] passes with distances");
    if (!a) return;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string name = fmt::format("discrete[{}]", i + 1);
        const toml::table* t = a->get(i)->as_table();
        if (!t) {
            top.context().add(a->get(i), name, "must be a table with distances = [...] in m");
            continue;
        }
        Fields f(*t, name, top.context());
        auto h = simpleTerrainHeight(f, v, askTerrain);
        auto d = f.reals("distances", Need::Required, 1, 50, between(1.0f, 100000.0f, "m"));
        f.reportUnknown();
        if (h && d) v.discrete.push_back({*h, *d});
    }
}

// The terrain summary holds one entry per automated pass and one per
// discrete distance.
void checkTerrainEntries(Fields& top, const ValtorScenario& v) {
    std::size_t entries = v.automated.size();
    for (const auto& p : v.discrete) entries += p.distances.size();
    if (entries > static_cast<std::size_t>(engine::valtor::kTerrainEntries))
        top.fault("discrete", top.get("discrete"),
                  fmt::format("gives {} terrain-summary entries with the automated passes; the model holds at most {}",
                              entries, engine::valtor::kTerrainEntries));
}

// [fumigation]: asked of rural point and flare sources released at 10 m
// or higher; not checked against a faulty source.
void readFumigation(Fields& top, ValtorScenario& v) {
    const toml::table* fu = top.table("fumigation", Need::Optional, "inversion break-up fumigation, XS for shoreline");
    if (!fu || top.context().sourceFaulty) return;
    if (!v.fumigationAsked()) {
        top.fault("fumigation", fu,
                  fmt::format("is computed only for rural (IOPT = 2) point and flare sources released at 10 m "
                              "or higher (this source: IOPT = {}, release height {} m)",
                              v.IOPT, showNumber(v.releaseHeight())));
        return;
    }
    Fields f(*fu, "fumigation", top.context());
    Fumigation fm;
    fm.XS = f.real("XS", Need::Optional, greaterThan(0.0f, "m"));
    f.reportUnknown();
    v.fumigation = fm;
}

// Everything the model asks after complex terrain, when it goes on.
void readSimpleProcedures(Fields& top, ValtorScenario& v) {
    readSimpleTerrain(top, v);
    readMeteorology(top, v);
    const bool askTerrain = v.simpleTerrain && v.source != SourceType::Area;
    readAutomated(top, v, askTerrain);
    readDiscrete(top, v, askTerrain);
    checkTerrainEntries(top, v);
    readFumigation(top, v);
}

// Complex terrain that ends the run: the tables of the later procedures
// are faults.
void forbidSimpleProcedures(Fields& top) {
    for (auto key : {"simple_terrain", "meteorology", "automated", "discrete", "fumigation"})
        top.forbid(key, "is not asked: complex_terrain.continue_simple = false ends the run after complex terrain");
}

void readValtor(Fields& top, ValtorScenario& v) {
    Context& ctx = top.context();
    v.title = readTitle(top, 79);
    const std::size_t before = ctx.problems.size();
    const bool sourceKnown = readSource(top, v);
    ctx.sourceFaulty = ctx.problems.size() != before;
    if (!sourceKnown) {
        // Without a known source the other checks would only repeat the
        // fault; mark the rest as read.
        for (const auto& [k, _] : top.node()) top.get(k.str());
        return;
    }
    readBuilding(top, v);
    readComplexTerrain(top, v);
    if (v.simpleProcedures()) readSimpleProcedures(top, v);
    else forbidSimpleProcedures(top);
    if (auto hc = top.flag("hardcopy", Need::Optional)) v.hardcopy = *hc;
}

// ---- PUFF --------------------------------------------------------------

void readPuff(Fields& top, PuffScenario& p) {
    Context& ctx = top.context();
    p.title = readTitle(top, 79);
    const toml::array* a = top.array("case", Need::Required, "one or more [[case]] tables");
    if (!a) return;
    if (a->empty()) {
        top.fault("case", a, "must hold at least one [[case]]");
        return;
    }
    bool anySource = false;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string name = fmt::format("case[{}]", i + 1);
        const bool last = i + 1 == a->size();
        const toml::table* t = a->get(i)->as_table();
        if (!t) {
            ctx.add(a->get(i), name, "must be a table");
            continue;
        }
        Fields f(*t, name, ctx);
        PuffCase c;
        if (const toml::table* s = f.table("source", Need::Optional, "QMASS (g), HREL, SR0, SZ0 (m)")) {
            Fields g(*s, name + ".source", ctx);
            auto q = g.real("QMASS", Need::Required, greaterThan(0.0f, "g"));
            auto h = g.real("HREL", Need::Required, atLeast(0.0f, "m"));
            auto r = g.real("SR0", Need::Required, atLeast(0.0f, "m"));
            auto z = g.real("SZ0", Need::Required, atLeast(0.0f, "m"));
            g.reportUnknown();
            if (q && h && r && z) c.source = PuffSource{*q, *h, *r, *z};
            anySource = true;
        }
        if (const toml::table* m = f.table("meteorology", Need::Optional, "UWIND (m/s), ZMIX (m), TSAMP (s), KCAT")) {
            Fields g(*m, name + ".meteorology", ctx);
            auto u = g.real("UWIND", Need::Required, greaterThan(0.0f, "m/s"));
            auto z = g.real("ZMIX", Need::Required, greaterThan(0.0f, "m"));
            auto ts = g.real("TSAMP", Need::Required, greaterThan(0.0f, "s"));
            auto k = g.integer("KCAT", Need::Required, {1, 2, 3}, "1 unstable, 2 neutral, 3 stable");
            g.reportUnknown();
            if (u && z && ts && k) c.meteorology = PuffMeteorology{*u, *z, *ts, *k};
        }
        if (const toml::array* r = f.array("receptors", Need::Optional, "[XREC (km), YREC (m), ZREC (m)] triples")) {
            if (r->size() > 100) {
                f.fault("receptors", r, fmt::format("has {} receptors; at most 100 are allowed", r->size()));
            } else {
                std::vector<PuffReceptor> rs;
                for (std::size_t k = 0; k < r->size(); ++k) {
                    const toml::node& e = *r->get(k);
                    const toml::array* tr = e.as_array();
                    std::optional<float> x, y, z;
                    if (tr && tr->size() == 3)
                        x = Fields::realOf(*tr->get(0)), y = Fields::realOf(*tr->get(1)),
                        z = Fields::realOf(*tr->get(2));
                    if (!x || !y || !z || *x < 0.0f || *y < 0.0f || *z < 0.0f) {
                        ctx.add(&e, fmt::format("{}.receptors[{}]", name, k + 1),
                                fmt::format("= {}: must be [XREC (km), YREC (m), ZREC (m)], none negative", show(e)));
                        continue;
                    }
                    rs.push_back({*x, *y, *z});
                }
                c.receptors = rs;
            }
        }
        c.CCRIT = f.real("CCRIT", Need::Optional, atLeast(0.0f, "g/m**3"));
        if (auto is = f.integerIn("ISEL", last ? Need::Required : Need::Optional, 1, 5,
                                  "averaging time of the plot: 1 instantaneous, 2 1 min, 3 5 min, 4 15 min, 5 60 min"))
            c.ISEL = *is;
        if (last) c.DMIN = f.real("DMIN", Need::Optional, atLeast(0.0f, "km"));
        else f.forbid("DMIN", "applies to the last case only, which runs the summary");
        f.reportUnknown();
        p.cases.push_back(c);
    }
    if (!anySource)
        top.fault("case", a, "no case gives a [case.source]: the release mass would be 0 and every result 0");
}

// ---- KTL ---------------------------------------------------------------

// Files of the run directory that a report file name must not replace.
bool reservedName(std::string name) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> reserved = {"ktlin.dat",   "graph.fil",   "error.out",     "ermsg.dat",
                                                   "display.img", "result.json", "curve.csv",     "plot.svg",
                                                   "plot.png",    "console.log", "scenario.toml", "zones.geojson",
                                                   "zones.kml",   "report.pdf",  "report.html"};
    return reserved.count(name) > 0;
}

void readKtl(Fields& top, KtlScenario& k) {
    auto title = top.text("title", Need::Required, "a text without commas");
    if (title) {
        if (title->empty() || title->find(',') != std::string::npos || !printableAscii(*title) || (*title)[0] == ' ')
            top.fault("title", top.get("title"),
                      "must be a non-empty text of printable ASCII characters, not starting with a blank and without "
                      "commas (a comma ends the title in the input file)");
        else k.title = *title;
    }
    auto set = [](float& out, std::optional<float> in) {
        if (in) out = *in;
    };
    set(k.emissionRate, top.real("emissionRate", Need::Required, greaterThan(0.0f, "kg/s")));
    set(k.exitVelocity, top.real("exitVelocity", Need::Required, greaterThan(0.0f, "m/s")));
    set(k.stackDiameter, top.real("stackDiameter", Need::Required, greaterThan(0.0f, "m")));
    set(k.exitTemperature, top.real("exitTemperature", Need::Required, greaterThan(0.0f, "K")));
    set(k.stackHeight, top.real("stackHeight", Need::Required, greaterThan(0.0f, "m")));
    set(k.pollutantVolPercent, top.real("pollutantVolPercent", Need::Required,
                                        {[](float v) { return v > 0.0f && v <= 100.0f; },
                                         "greater than 0 and at most 100 volume %", 0.0f, 100.0f, true}));
    set(k.exhaustMolWeight, top.real("exhaustMolWeight", Need::Required, greaterThan(0.0f, "g/mol")));
    set(k.exhaustMassFlow, top.real("exhaustMassFlow", Need::Required, greaterThan(0.0f, "kg/s")));
    set(k.pollutantMolWeight, top.real("pollutantMolWeight", Need::Required, greaterThan(0.0f, "g/mol")));
    set(k.releaseDuration, top.real("releaseDuration", Need::Required, greaterThan(0.0f, "min")));
    set(k.averagingTime, top.real("averagingTime", Need::Required, greaterThan(0.0f, "min")));
    if (auto o = top.integer("outputOption", Need::Optional, {0, 1, 2}, "0 console, 1 printer, 2 file"))
        k.outputOption = *o;
    if (auto w = top.reals("windSpeeds", Need::Required, 1, 9, greaterThan(0.0f, "m/s"))) k.windSpeeds = *w;
    if (auto r = top.reals("receptorDistances", Need::Required, 1, 30, greaterThan(0.0f, "m")))
        k.receptorDistances = *r;
    if (auto t = top.reals("ambientTemps", Need::Required, 6, 6, greaterThan(0.0f, "K"))) k.ambientTemps = *t;
    if (auto r = top.integer("ruralFlag", Need::Required, {0, 1}, "0 urban, 1 rural")) k.ruralFlag = *r;
    if (auto name = top.text("outputFileName", Need::Optional, "a plain file name")) {
        const bool plain = !name->empty() && name->size() <= 64 && printableAscii(*name) &&
                           name->find_first_of("/\\,:") == std::string::npos && (*name)[0] != ' ' &&
                           (*name)[0] != '.' && (*name)[0] != '-' && name->back() != ' ';
        if (!plain)
            top.fault("outputFileName", top.get("outputFileName"),
                      "must be a plain file name in the run directory: up to 64 printable characters, no '/', '\\', "
                      "':' or ',', not starting with '.', '-' or a blank, not ending with a blank");
        else if (reservedName(*name))
            top.fault("outputFileName", top.get("outputFileName"), "would replace a file of the run itself");
        else k.outputFileName = *name;
    }
    if (auto p = top.integer("plotFlag", Need::Optional, {0, 1}, "read and not used by the model")) k.plotFlag = *p;
    // The host reads the report back from its file and draws its own plot.
    for (auto key : {"outputOption", "outputFileName", "plotFlag"}) top.setByHost(key);
    for (auto key : {"windCount", "receptorCount"})
        top.forbid(key, "is counted from the list itself (windSpeeds, receptorDistances)");
}

// ---- Averaging periods, limits, levels of concern, location -----------

// A number kept in double: these tables are the host's own, never sent to
// a model.
// The field is noted for the field descriptions with `unit`; `group`
// and `fallback` as FieldInfo has them.
std::optional<double> readDouble(Fields& f, std::string_view key, Need need, double lo, double hi, bool loOpen,
                                 std::string_view allowed, std::string_view unit, std::string_view group = {},
                                 std::string_view fallback = {}) {
    if (FieldInfo* info = f.note(key, "real", need, std::string(allowed), nullptr, {}, lo, hi)) {
        info->minExclusive = loOpen;
        info->unit = unit;
        info->group = group;
        info->fallback = fallback;
    }
    const toml::node* n = f.get(key);
    if (!n) {
        if (need == Need::Required) f.missing(key, fmt::format("a number {}", allowed));
        return std::nullopt;
    }
    double d;
    if (const auto* i = n->as_integer()) d = static_cast<double>(i->get());
    else if (const auto* r = n->as_floating_point()) d = r->get();
    else {
        f.fault(key, n, fmt::format("must be a number {}", allowed));
        return std::nullopt;
    }
    if (!std::isfinite(d) || d > hi || d < lo || (loOpen && d == lo)) {
        f.fault(key, n, fmt::format("must be {}", allowed));
        return std::nullopt;
    }
    return d;
}

// unit = "ug/m3" (the default) or "ppm", with molecular_weight for ppm
// (or the default one given). False when the pair is unusable.
bool readUnit(Fields& f, std::string& unit, std::optional<double>& mw, std::optional<double> defaultMW) {
    bool good = true;
    if (auto u = f.text("unit", Need::Optional, "\"ug/m3\" or \"ppm\"")) {
        if (*u == "ug/m3" || *u == "ppm") unit = *u;
        else f.fault("unit", f.get("unit"), "must be \"ug/m3\" or \"ppm\""), good = false;
    }
    const bool had = f.has("molecular_weight");
    mw = readDouble(f, "molecular_weight", Need::Optional, 0.0, 1.0e4, true, "greater than 0 and at most 10000 g/mol",
                    "g/mol", {}, defaultMW ? fmt::format("{}", *defaultMW) : std::string());
    if (had && !mw) good = false;
    if (!mw) mw = defaultMW;
    if (unit == "ppm" && !mw && !had) {
        f.fault("unit", f.get("unit"), "needs molecular_weight (g/mol) to convert ppm to ug/m3 (at 25 C and 1 atm)");
        good = false;
    }
    return good;
}

// [averaging]: the persistence ratios of the longer periods.
std::optional<Averaging> readAveraging(Fields& top) {
    const toml::table* t = top.table("averaging", Need::Optional, "persistence ratios 3h, 8h, 24h, annual");
    if (!t) return std::nullopt;
    Fields f(*t, "averaging", top.context());
    Averaging a;
    a.given = true;
    f.forbid("1h", "is 1 by definition: the estimates start from the one-hour maxima");
    for (Period p : kPeriods) {
        if (p == Period::Hour1) continue;
        if (auto r = readDouble(f, periodKey(p), Need::Optional, 0.0, 1.0, true,
                                "greater than 0 and at most 1 (the ratio to the one-hour estimate)", "", {},
                                fmt::format("{}", a.ratio[periodIndex(p)])))
            a.ratio[periodIndex(p)] = *r;
    }
    f.reportUnknown();
    return a;
}

// A concentration of [limits] or [concern] in the table's `unit` ("ug/m3"
// or "ppm"): a plain number in that unit, or text with a unit ("196
// ug/m3", "0.2 mg/m3", "0.1 ppm"), converted; between ppm and a mass per
// volume through the molecular weight `mw`. `why` says what is wrong when
// there is no value (empty: not a number at all). A conversion is noted
// for check --verbose under `shownName`.
std::optional<double> concentrationOf(Context& ctx, const toml::node& n, const std::string& shownName,
                                      const std::string& unit, std::optional<double> mw, std::string& why) {
    if (nonDecimal(n)) return std::nullopt;
    if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
    if (const auto* r = n.as_floating_point()) return r->get();
    const auto* text = n.as_string();
    if (!text) return std::nullopt;
    const std::string& t = text->get();
    // "0.1 ppm" is read as "0.1 g/m3" would be: the number, then the unit.
    const bool ppm = t.size() > 3 && t.compare(t.size() - 3, 3, "ppm") == 0 &&
                     (t[t.size() - 4] == ' ' || std::isdigit(static_cast<unsigned char>(t[t.size() - 4])) ||
                      t[t.size() - 4] == '.');
    const std::string asMass = ppm ? t.substr(0, t.size() - 3) + "g/m3" : t;
    auto c = convertToUnit(asMass, ppm ? "g/m3" : "ug/m3", "the concentration");
    if (auto* message = std::get_if<std::string>(&c)) {
        if (!message->empty()) why = fmt::format("{} (or ppm)", *message);
        return std::nullopt;
    }
    double v = std::get<double>(c);
    if (ppm != (unit == "ppm")) {
        if (!mw) {
            why = fmt::format("is in {}; converting it to {} needs molecular_weight (g/mol)", ppm ? "ppm" : "ug/m3",
                              unit);
            return std::nullopt;
        }
        v = ppm ? ugPerM3FromPpm(v, *mw) : ppmFromUgPerM3(v, *mw);
    }
    if (std::isfinite(v) && std::fabs(v) <= FLT_MAX)
        ctx.conversions.push_back({shownName, t, static_cast<float>(v), unit});
    return v;
}

// [limits]: a limit per averaging period, in ug/m3 or ppm.
std::optional<Limits> readLimits(Fields& top) {
    const toml::table* t = top.table("limits", Need::Optional, "limits per period (1h = 1000.0 ...) and unit");
    if (!t) return std::nullopt;
    Fields f(*t, "limits", top.context());
    Limits l;
    bool good = readUnit(f, l.unit, l.molecularWeight, std::nullopt);
    int periods = 0;
    for (Period p : kPeriods) {
        if (f.has(periodKey(p))) ++periods;
        // The periods are one group: a form gives each limit as a period
        // chosen from these keys and a value.
        const std::string key(periodKey(p));
        const std::string allowed = fmt::format("greater than 0 {}", l.unit);
        if (FieldInfo* info = f.note(key, "real", Need::Optional, allowed, nullptr, {}, 0.0, 1.0e15)) {
            info->minExclusive = true;
            info->unit = l.unit;
            info->group = "period";
        }
        const toml::node* n = f.get(key);
        if (!n) continue;
        std::string why;
        const auto v = concentrationOf(f.context(), *n, f.name(key), l.unit, l.molecularWeight, why);
        if (!v) {
            f.fault(key, n,
                    why.empty()
                        ? fmt::format("must be a number {} (the limit), or text with a unit (\"196 ug/m3\")", allowed)
                        : why);
            good = false;
        } else if (!(std::isfinite(*v) && *v > 0 && *v <= 1.0e15)) {
            f.fault(key, n, fmt::format("must be {}{}", allowed, *v > 1.0e15 ? " and at most 1e15" : ""));
            good = false;
        } else {
            l.given[periodIndex(p)] = *v;
        }
    }
    for (const auto& [k, v] : *t) {
        const std::string key(k.str());
        if (!periodNamed(key) && key != "unit" && key != "molecular_weight") {
            f.fault(key, f.get(key), "is not an averaging period: the limits are keyed 1h, 3h, 8h, 24h or annual");
            good = false;
        }
    }
    if (periods == 0) {
        top.fault("limits", t, "gives no limit: name the period of each, as 1h, 3h, 8h, 24h or annual (1h = 1000.0)");
        good = false;
    }
    if (!good) return std::nullopt;
    for (std::size_t i = 0; i < l.given.size(); ++i)
        if (l.given[i]) l.ugm3[i] = l.unit == "ppm" ? ugPerM3FromPpm(*l.given[i], *l.molecularWeight) : *l.given[i];
    return l;
}

// [concern]: levels of concern for an instantaneous or dense-gas release.
std::optional<Concern> readConcern(Fields& top, std::optional<double> defaultMW) {
    const toml::table* t = top.table("concern", Need::Optional, "levels = [...] and unit");
    if (!t) return std::nullopt;
    Fields f(*t, "concern", top.context());
    Concern c;
    bool good = readUnit(f, c.unit, c.molecularWeight, defaultMW);
    const std::string what = fmt::format("a list of 1 to 10 levels, each greater than 0 {}", c.unit);
    if (FieldInfo* info = f.note("levels", "reals", Need::Required, what, nullptr, {}, 0.0, 1.0e15)) {
        info->minExclusive = true;
        info->unit = c.unit;
        info->minCount = 1, info->maxCount = 10;
    }
    if (const toml::array* a = f.array("levels", Need::Required, what)) {
        if (a->empty() || a->size() > 10) {
            f.fault("levels", a, fmt::format("has {} values; it must be {}", a->size(), what));
            good = false;
        }
        for (std::size_t i = 0; i < a->size() && i < 10; ++i) {
            const toml::node& e = *a->get(i);
            const std::string shown = fmt::format("concern.levels[{}]", i + 1);
            std::string why;
            const auto d = concentrationOf(top.context(), e, shown, c.unit, c.molecularWeight, why);
            if (!d || !(*d > 0) || !std::isfinite(*d) || *d > 1.0e15) {
                top.context().add(
                    &e, shown,
                    fmt::format("= {}: {}", show(e),
                                !why.empty() ? why
                                : d          ? fmt::format("must be greater than 0 {}{}", c.unit,
                                                  *d > 1.0e15 ? " and at most 1e15" : "")
                                             : fmt::format("must be a number greater than 0 {}, or text with a unit "
                                                                    "(\"3 ppm\")",
                                                           c.unit)));
                good = false;
            } else {
                c.given.push_back(*d);
            }
        }
    } else {
        good = false;
    }
    f.reportUnknown();
    if (!good) return std::nullopt;
    for (double g : c.given) c.ugm3.push_back(c.unit == "ppm" ? ugPerM3FromPpm(g, *c.molecularWeight) : g);
    return c;
}

// [location]: the source's latitude and longitude.
std::optional<Location> readLocation(Fields& top) {
    const toml::table* t = top.table("location", Need::Optional, "latitude and longitude in decimal degrees (WGS 84)");
    if (!t) return std::nullopt;
    Fields f(*t, "location", top.context());
    auto lat = readDouble(f, "latitude", Need::Required, -90.0, 90.0, false, "from -90 to 90 degrees (north positive)",
                          "degrees");
    auto lon = readDouble(f, "longitude", Need::Required, -180.0, 180.0, false,
                          "from -180 to 180 degrees (east positive)", "degrees");
    f.reportUnknown();
    if (!lat || !lon) return std::nullopt;
    return Location{*lat, *lon};
}

// [report]: what the report names beside the numbers.
std::optional<ReportInfo> readReportInfo(Fields& top) {
    const toml::table* t = top.table("report", Need::Optional, "facility, pollutant, author and notes for the report");
    if (!t) return std::nullopt;
    Fields f(*t, "report", top.context());
    ReportInfo r;
    if (auto v = f.text("facility", Need::Optional, "text, the facility's name")) r.facility = *v;
    if (auto v = f.text("pollutant", Need::Optional, "text, the pollutant's name")) r.pollutant = *v;
    if (auto v = f.text("author", Need::Optional, "text, who made the assessment")) r.author = *v;
    if (auto v = f.text("notes", Need::Optional, "text, a note for the reader")) r.notes = *v;
    f.reportUnknown();
    return r;
}

// The tables beyond the model run, on the scenario they belong to.
void readAssessment(Fields& top, Scenario& s) {
    auto onlyFor = [&](std::string_view key, std::string_view models) {
        top.forbid(key, fmt::format("applies to {} scenarios only", models));
    };
    if (auto* v = std::get_if<ValtorScenario>(&s)) {
        v->averaging = readAveraging(top);
        v->limits = readLimits(top);
        v->location = readLocation(top);
        onlyFor("concern", "puff and ktl");
    } else if (auto* p = std::get_if<PuffScenario>(&s)) {
        p->concern = readConcern(top, std::nullopt);
        p->location = readLocation(top);
        onlyFor("averaging", "valtor");
        onlyFor("limits", "valtor");
    } else if (auto* k = std::get_if<KtlScenario>(&s)) {
        std::optional<double> mw;
        if (k->pollutantMolWeight > 0) mw = k->pollutantMolWeight;
        k->concern = readConcern(top, mw);
        k->location = readLocation(top);
        onlyFor("averaging", "valtor");
        onlyFor("limits", "valtor");
    }
    std::visit([&](auto& m) { m.report = readReportInfo(top); }, s);
}

}  // namespace

Parsed readScenario(const toml::table& doc, const std::string& where) {
    Context ctx{where, {}};
    Fields top(doc, "", ctx);
    Parsed out;
    auto model = top.text("model", Need::Required, "\"valtor\", \"puff\" or \"ktl\"");
    if (!model) {
        out.problems = ctx.problems;
        return out;
    }
    Scenario s;
    if (*model == "valtor") {
        ValtorScenario v;
        readValtor(top, v);
        s = v;
    } else if (*model == "puff") {
        PuffScenario p;
        readPuff(top, p);
        s = p;
    } else if (*model == "ktl") {
        KtlScenario k;
        readKtl(top, k);
        s = k;
    } else {
        top.fault("model", top.get("model"), "must be \"valtor\", \"puff\" or \"ktl\"");
        out.problems = ctx.problems;
        out.fields = std::move(ctx.fields);
        return out;
    }
    readAssessment(top, s);
    // The [uncertainty] table names fields of the scenario, so it is
    // checked once the rest is sound.
    top.note("uncertainty", "table", Need::Optional,
             "distributions of the scenario's real fields, by their dotted names, for plumehost uncertainty");
    const toml::node* uncertainty = top.get("uncertainty");
    top.reportUnknown();
    if (uncertainty && ctx.problems.empty())
        for (auto& p : checkUncertainty(*uncertainty, ctx.numbers, where)) ctx.problems.push_back(std::move(p));
    out.problems = ctx.problems;
    out.numbers = std::move(ctx.numbers);
    out.fields = std::move(ctx.fields);
    out.conversions = ctx.conversions;
    if (out.problems.empty()) {
        out.warnings = plausibilityWarnings(s);
        if (auto limit = modelLimitProblems(s, where); !limit.empty()) out.problems = limit;
        else out.scenario = std::move(s);
    }
    return out;
}

Parsed parseScenario(std::string_view text, const std::string& where) {
    toml::table doc;
    try {
        doc = parseToml(text, where);
    } catch (const toml::parse_error& e) {
        Parsed out;
        out.problems.push_back({fmt::format("{}:{}", where, e.source().begin.line), "",
                                fmt::format("is not valid TOML: {}", e.description())});
        return out;
    }
    return readScenario(doc, where);
}

Parsed loadScenario(const std::string& path) {
    const auto text = readFile(path);
    if (!text) {
        Parsed out;
        out.problems.push_back({path, "", "cannot be opened"});
        return out;
    }
    return parseScenario(*text, path);
}

}  // namespace plumehost
