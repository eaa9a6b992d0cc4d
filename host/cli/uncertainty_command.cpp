// The "uncertainty" command.
#include "host/cli/uncertainty_command.h"

#include <charconv>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "host/analysis/uncertainty.h"
#include "host/cli/console.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/outdir.h"
#include "host/core/text.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

constexpr int kRefused = 1, kBadInput = 2;
constexpr std::size_t kShownRefusals = 5;

int problems(const std::vector<Problem>& ps) {
    for (const auto& p : ps) std::cerr << describe(p) << "\n";
    return kBadInput;
}

std::string shortNumber(const nlohmann::ordered_json& v) {
    return v.is_number() ? fourDigits(v.get<double>()) : std::string("-");
}

std::string describeInput(const nlohmann::ordered_json& in) {
    std::string out = in["distribution"].get<std::string>();
    for (const char* k : {"mean", "median", "sd", "cv", "gsd", "min", "mode", "max"})
        if (in.contains(k)) out += fmt::format(", {} {:g}", k, in[k].get<double>());
    if (in.value("truncate", false))
        out += fmt::format(", cut to what the field allows ({})", in["allowed"].get<std::string>());
    return out;
}

// The study's design: the scenario, the sample, each uncertain input and
// the rank correlations asked and got.
void printSampling(const std::string& file, const UncertaintyStudy& study, const nlohmann::ordered_json& summary) {
    const bool independent = study.plan.correlation.empty();
    std::cout << fmt::format("{} ({}): {} samples, Latin hypercube, seed {}, {}\n", shownText(file, 300), study.model,
                             study.samples, study.seed,
                             independent ? "inputs independent" : "rank correlations by Iman-Conover");
    for (const auto& in : summary["inputs"])
        std::cout << fmt::format("  {:<24} {}\n", in["field"].get<std::string>(), describeInput(in));
    if (!independent)
        for (const auto& c : summary["sampling"]["correlations"])
            std::cout << fmt::format("  rank correlation of {} and {}: {:g} (sampled {:.3f})\n",
                                     c["fields"][0].get<std::string>(), c["fields"][1].get<std::string>(),
                                     c["target"].get<double>(),
                                     c["sampled"].is_number() ? c["sampled"].get<double>() : NAN);
}

// The samples run and refused, the first refusals with their reasons.
// Returns the number refused.
std::size_t printRefusals(const UncertaintyStudy& study) {
    const std::size_t refused = study.refusedByCheck + study.refusedByModel;
    std::cout << fmt::format("{} ok, {} refused ({} by the checks, {} by the model) in {:.2f} s\n", study.ok, refused,
                             study.refusedByCheck, study.refusedByModel, study.seconds);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < study.runs.size() && shown < kShownRefusals; ++i) {
        if (study.runs[i].ok) continue;
        std::cout << fmt::format("  sample {} refused by the {}: {}\n", i + 1,
                                 study.runs[i].refusedBy == "check" ? "checks" : "model",
                                 shownText(study.runs[i].message, 300, false));
        ++shown;
    }
    if (refused > shown) std::cout << fmt::format("  ... {} more in samples.csv and summary.json\n", refused - shown);

    return refused;
}

// Each maximum as written and over the samples.
void printMaxima(const nlohmann::ordered_json& summary) {
    std::size_t width = 8;
    for (const auto& [name, m] : summary["maxima"].items()) width = std::max(width, name.size());
    std::cout << fmt::format("\n{:<{}} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>6}\n", "maximum", width,
                             "as written", "mean", "sd", "5%", "50%", "95%", "pct");
    for (const auto& [name, m] : summary["maxima"].items())
        std::cout << fmt::format("{:<{}} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>6}\n", name, width,
                                 shortNumber(m["deterministic"]),
                                 shortNumber(m.value("mean", nlohmann::ordered_json())),
                                 shortNumber(m.value("sd", nlohmann::ordered_json())),
                                 shortNumber(m.value("p5", nlohmann::ordered_json())),
                                 shortNumber(m.value("p50", nlohmann::ordered_json())),
                                 shortNumber(m.value("p95", nlohmann::ordered_json())),
                                 m.contains("deterministic_percentile") && m["deterministic_percentile"].is_number()
                                     ? fmt::format("{:.1f}", m["deterministic_percentile"].get<double>())
                                     : std::string("-"));
    std::cout << "(as written: the scenario's own values; pct: the percentile of that value among the samples)\n";
}

// The inputs that move the main maximum most, by partial rank correlation.
void printSensitivity(const nlohmann::ordered_json& summary) {
    const std::string main = summary["sensitivity"]["main"].get<std::string>();
    if (!main.empty()) {
        std::cout << "\nSensitivity of " << main << " (partial rank correlation):\n";
        std::vector<std::pair<std::string, nlohmann::ordered_json>> p;
        for (const auto& [f, v] : summary["sensitivity"]["prcc"][main].items()) p.emplace_back(f, v);
        std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) {
            return (a.second.is_number() ? std::fabs(a.second.template get<double>()) : -1) >
                   (b.second.is_number() ? std::fabs(b.second.template get<double>()) : -1);
        });
        bool undefined = false;
        for (const auto& [f, v] : p) {
            std::cout << fmt::format("  {:<24} {}\n", f,
                                     v.is_number() ? fmt::format("{:+.3f}", v.get<double>()) : "undefined");
            undefined = undefined || !v.is_number();
        }
        if (undefined)
            std::cout << "  (undefined: the maximum does not vary, or the other inputs explain it completely)\n";
    }
}

}  // namespace

CLI::App* addUncertaintyCommand(CLI::App& app, UncertaintyCommand& c) {
    auto* cmd = app.add_subcommand("uncertainty",
                                   "Sample the [uncertainty] table of a scenario and summarise the maxima");
    cmd->add_option("file", c.file, "scenario file with an [uncertainty] table")->required();
    cmd->add_option("--samples", c.samples, "number of samples (2 to 200000, default 1000)");
    // The seed's digits as given: a sign or a number past 64 bits is
    // refused, not clamped to the largest seed.
    const CLI::Validator wholeSeed(
        [](std::string& text) -> std::string {
            std::uint64_t v = 0;
            const char* end = text.data() + text.size();
            const auto got = std::from_chars(text.data(), end, v);
            if (text.empty() || got.ec != std::errc() || got.ptr != end)
                return "must be a whole number from 0 to 18446744073709551615, not '" + shownText(text) + "'";
            return {};
        },
        "SEED");
    cmd->add_option("--seed", c.seed, "seed of the sample (default 1); the same seed gives the same sample anywhere")
        ->check(wholeSeed);
    cmd->add_option("--jobs", c.jobs, "parallel runs (default: one per core)");
    cmd->add_option("--out", c.out, "output folder (default: <scenario>-uncertainty)");
    cmd->add_flag("--no-plots", c.noPlots, "do not draw the distribution and tornado plots");
    addSlurmOptions(*cmd, c.slurm, c.onSlurm);
    return cmd;
}

int runUncertaintySlurmCommand(const UncertaintyCommand& c, const CLI::App& cmd) {
    if (cmd.count("--jobs")) {
        std::cerr << "plumehost uncertainty: --jobs is for a study on this machine, not with --slurm\n" << kUsage;
        return kCommandBadInput;
    }
    SlurmOptions slurm = c.slurm;
    slurm.tasksGiven = cmd.count("--tasks") > 0;
    const std::string out = c.out.empty() ? fs::path(c.file).stem().string() + "-uncertainty" : c.out;
    return slurmUncertainty(c.file, out, c.samples, c.seed, !c.noPlots, slurm, std::cout, std::cerr);
}

int runUncertaintyCommand(const UncertaintyCommand& c) {
    const auto text = readFile(c.file);
    if (!text) return problems({{c.file, "", "cannot be opened"}});
    toml::table doc;
    try {
        doc = parseToml(*text, c.file);
    } catch (const toml::parse_error& e) {
        return problems({{fmt::format("{}:{}", c.file, e.source().begin.line), "",
                          fmt::format("is not valid TOML: {}", e.description())}});
    }
    const fs::path out = c.out.empty() ? fs::path(fs::path(c.file).stem().string() + "-uncertainty") : fs::path(c.out);
    UncertaintyOptions options;
    options.samples = c.samples;
    options.seed = c.seed;
    options.jobs = c.jobs;
    UncertaintyStudy study;
    try {
        study = planUncertainty(doc, c.file, options);
    } catch (const StudyProblems& e) {
        return problems(e.problems);
    }
    // The folder is claimed before the runs, so that a long study is not
    // lost to a folder it may not write, and held until its files are in.
    DirectoryLock lock;
    try {
        lock = claimOutDirectory(out);
    } catch (const std::exception& e) {
        std::cerr << "plumehost uncertainty: " << shownText(e.what(), 2000, false) << "\n";
        return kBadInput;
    }
    try {
        runStudy(study, options);
    } catch (const StudyProblems& e) {
        return problems(e.problems);
    } catch (const std::exception& e) {
        std::cerr << "plumehost uncertainty: " << shownText(e.what(), 4000, false) << "\n";
        return kRefused;
    }
    const auto summary = summarize(study);
    std::vector<std::string> files;
    try {
        files = writeStudy(study, summary, out, !c.noPlots);
    } catch (const std::exception& e) {
        std::cerr << "plumehost uncertainty: " << e.what() << "\n";
        return kBadInput;
    }

    printSampling(c.file, study, summary);
    const std::size_t refused = printRefusals(study);
    printMaxima(summary);
    printSensitivity(summary);
    std::string list;
    for (const auto& f : files) list += (list.empty() ? "" : ", ") + f;
    std::cout << "\nResults in " << shownText(out.string(), 300) << ": " << list << "\n";
    return refused ? kRefused : 0;
}

}  // namespace plumehost
