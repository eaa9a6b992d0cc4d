// Uncertainty studies: the [uncertainty] table, the sample, the runs and
// what is written of them.
#include "host/analysis/uncertainty.h"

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

#include "host/analysis/run.h"
#include "host/core/csv.h"
#include "host/core/files.h"
#include "host/core/text.h"
#include "host/output/uncertainty_plots.h"
#include "platform/version.h"

namespace plumehost {
namespace fs = std::filesystem;
using sampling::Shape;

namespace {
constexpr std::size_t kMaxSamples = 200000;
// The value the model reads: single precision, and inside the field's
// range when the distribution is cut there (rounding may reach an end the
// field does not allow).
double asModelValue(double x, const UncertainInput& in) {
    if (!(std::fabs(x) <= FLT_MAX)) return x;  // the checks will refuse it
    float f = static_cast<float>(x);
    if (in.truncated) {
        const NumberField& r = in.scenarioField;
        if (f < r.lo || (r.loOpen && f <= r.lo)) f = r.loOpen ? std::nextafter(r.lo, FLT_MAX) : r.lo;
        if (f > r.hi) f = r.hi;
    }
    return static_cast<double>(f);
}

}  // namespace

namespace {

std::string showValue(double v) {
    if (std::fabs(v) <= FLT_MAX) return fmt::format("{}", static_cast<float>(v));
    return fmt::format("{}", v);
}

// Puts a number at a dotted path the document already holds
// ("automated.1.XMAX": the first table of the list "automated").
void setNumber(toml::table& doc, const std::string& path, double value) {
    toml::node* n = &doc;
    std::size_t start = 0;
    while (n) {
        const std::size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (dot == std::string::npos) {
            if (toml::table* t = n->as_table()) t->insert_or_assign(part, value);
            return;
        }
        if (toml::table* t = n->as_table()) {
            n = t->get(part);
        } else if (toml::array* a = n->as_array()) {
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
    for (std::size_t at; (at = s.find('\n')) != std::string::npos;) s.replace(at, 1, " | ");
    return s;
}

// A bar on standard error that rewrites its own line, redrawn when a
// percent is complete.
class ProgressBar {
public:
    ProgressBar(std::size_t total, bool show) : total_(total), show_(show && ::isatty(2)) {}
    void done(bool refused) {
        const std::size_t count = ++count_;
        if (refused) ++refused_;
        if (!show_) return;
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
    const auto dot = column.rfind('.');
    const std::string q = column.substr(dot + 1);
    return q.rfind("concentration", 0) == 0 || q == "ppm";
}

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
    for (const auto& r : s.runs)
        if (r.ok && !r.layoutAsWritten) take(r.cells);
    return out;
}

void writeWhole(const fs::path& p, const std::string& bytes) {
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
    if (v.size() < 2) return NAN;
    const double m = mean(v);
    double s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size() - 1));
}

// A value of the samples or the maxima, with the digits of a float: they
// are the models' single-precision numbers, or statistics of them.
nlohmann::ordered_json number(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(floatDigits(v)) : nlohmann::ordered_json();
}

}  // namespace

StudyProblems::StudyProblems(std::vector<Problem> p)
    : std::runtime_error("the study cannot start"), problems(std::move(p)) {}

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
    run.parts = ResultParts::Maxima;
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

std::vector<MaximumCell> maximumCells(const nlohmann::ordered_json& maxima) {
    std::vector<MaximumCell> out;
    if (!maxima.is_object()) return out;
    for (const auto& [proc, fields] : maxima.items()) {
        if (!fields.is_object()) continue;
        for (const auto& [k, v] : fields.items()) {
            MaximumCell c{proc + "." + k, {}, {}};
            if (v.is_string()) c.text = v.get<std::string>();
            else if (v.is_number_float()) c.text = fmt::format("{}", v.get<double>());
            else c.text = v.dump();
            if (v.is_number()) c.number = v.get<double>();
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::optional<double> sampleValue(const UncertaintyStudy& s, std::size_t i, const std::string& column) {
    if (i >= s.runs.size() || !s.runs[i].ok) return std::nullopt;
    const SampleRun& r = s.runs[i];
    if (!r.layoutAsWritten) return valueAt(r.cells, column);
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
                       {"min", number(sorted.front())},
                       {"p5", number(sampling::percentile(sorted, 0.05))},
                       {"p50", number(sampling::percentile(sorted, 0.5))},
                       {"p95", number(sampling::percentile(sorted, 0.95))},
                       {"max", number(sorted.back())}};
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
        e["deterministic"] = det ? number(*det) : json();
        if (!y.empty()) {
            std::vector<double> sorted = y;
            std::sort(sorted.begin(), sorted.end());
            e["mean"] = number(mean(sorted));
            e["sd"] = number(sd(sorted));
            e["min"] = number(sorted.front());
            e["p5"] = number(sampling::percentile(sorted, 0.05));
            e["p50"] = number(sampling::percentile(sorted, 0.5));
            e["p95"] = number(sampling::percentile(sorted, 0.95));
            e["max"] = number(sorted.back());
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
    for (std::size_t i = 0; i < s.runs.size(); ++i) {
        const SampleRun& r = s.runs[i];
        out += fmt::format("{},{},{},{}", i + 1, r.ok ? "ok" : "refused", r.refusedBy, csvField(r.message));
        for (std::size_t j = 0; j < s.plan.inputs.size(); ++j) out += "," + showValue(s.values[j][i]);
        if ((r.layoutAsWritten && columns.size() == s.deterministicCells.size()) ||
            (!r.layoutAsWritten && sameColumns(r.cells, columns))) {
            for (const auto& c : r.cells) out += "," + csvField(c.text);
        } else if (r.layoutAsWritten) {
            for (std::size_t c = 0; c < columns.size(); ++c)
                out += "," + csvField(c < r.cells.size() ? r.cells[c].text : std::string());
        } else {
            for (const auto& c : columns) {
                auto it = std::find_if(r.cells.begin(), r.cells.end(),
                                       [&c](const MaximumCell& m) { return m.column == c; });
                out += "," + csvField(it == r.cells.end() ? std::string() : it->text);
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
