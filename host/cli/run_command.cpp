// The "run" command.
#include "host/cli/run_command.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>

#include <fmt/format.h>

#include "host/analysis/run.h"
#include "host/cli/console.h"
#include "host/core/files.h"
#include "host/core/launcher.h"
#include "host/core/outdir.h"
#include "host/core/scenario.h"
#include "host/core/text.h"
#include "host/report/report.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

// The run folder, made, locked and holding a copy of the scenario file.
// Throws std::runtime_error when it cannot be.
fs::path prepareRunDirectory(const std::string& file, const std::string& out, DirectoryLock& lock) {
    const fs::path dir = makeRunDirectory(out, fs::current_path(), fs::path(file).stem().string());
    // Locked, then looked at again: another run may have started in the
    // same new folder meanwhile.
    lock = DirectoryLock::take(dir);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != kMarkerFile && e.path().filename() != kLockFile)
            throw std::runtime_error(dir.string() + " already exists and is not an empty directory");
    markAsMade(dir);
    // Whole or not at all: a disk or file-size limit that stops the copy
    // leaves no cut scenario.toml under its name.
    const auto text = readFile(file);
    if (!text) throw std::runtime_error("cannot read " + file + " again to copy it into " + dir.string());
    writeFile(dir / "scenario.toml", *text);
    return dir;
}

// A failed run: the fault capture offered on a terminal, then the message.
void reportFailure(const std::string& model, const fs::path& dir, const RunReport& r, const std::string& binDir) {
    const bool terminal = ::isatty(0) && ::isatty(1);
    auto faultbox = findProgram("faultbox", binDir);
    if (terminal && faultbox && r.markerLeft) {
        std::cout << std::flush;
        try {
            runInteractive(*faultbox, dir);
        } catch (const std::exception& e) {
            std::cerr << "plumehost run: " << shownMessage(e.what()) << "\n";
        }
    }
    std::cerr << model << " failed in " << shown(dir.string()) << ":\n" << r.message << "\n";
}

// The controlling maximum of result.json's "controlling", when it has one.
void printControlling(nlohmann::ordered_json& result) {
    const auto& c = result["controlling"];
    if (!c.is_object()) return;
    // PUFF: the selected sampling time's maximum is the headline; the
    // 60-minute one, which a one-hour limit is compared with, beside it.
    const std::string selected = c.value("selected_sampling_time", "");
    const auto& maxima = result["maxima"];
    if (!selected.empty() && maxima.contains(selected) && selected != c["procedure"]) {
        static const std::map<std::string, int> seconds = {
            {"instantaneous", 0}, {"1_min", 60}, {"5_min", 300}, {"15_min", 900}, {"60_min", 3600}};
        const auto& m = maxima[selected];
        std::cout << "Maximum: " << fmt::format("{}", m["concentration_ug_m3"].get<double>()) << " ug/m3 (" << selected
                  << ", the sampling time the scenario selects) at " << fmt::format("{}", m["distance_m"].get<double>())
                  << " m, averaging " << seconds.at(selected) << " s\n";
        std::cout << "One-hour maximum: " << fmt::format("{}", c["concentration_ug_m3"].get<double>()) << " ug/m3 ("
                  << c["procedure"].get<std::string>() << ", what a 1-hour limit is compared with) at "
                  << fmt::format("{}", c["distance_m"].get<double>()) << " m, averaging "
                  << c["averaging_time_s"].get<int>() << " s\n";
    } else {
        std::cout << "Controlling maximum: " << fmt::format("{}", c["concentration_ug_m3"].get<double>()) << " ug/m3 ("
                  << c["procedure"].get<std::string>() << ") at " << fmt::format("{}", c["distance_m"].get<double>())
                  << " m, averaging " << c["averaging_time_s"].get<int>() << " s\n";
    }
}

// A run that succeeded: its answer, its warnings, the files it left and,
// when asked, its reports. Returns the exit status.
int reportSuccess(const Scenario& scenario, const fs::path& dir, RunReport& r, bool report) {
    std::cout << r.results.summary << "\n";
    if (const std::string extra = assessmentSummary(r.assessment); !extra.empty()) std::cout << extra << "\n";
    printControlling(r.result);
    for (const auto& w : r.result["warnings"])
        std::cout << "warning: " << w["field"].get<std::string>() << " = " << shownText(w["value"].get<std::string>())
                  << ": " << w["message"].get<std::string>() << "\n";
    std::cout << "Results in " << shown(dir.string()) << ": result.json, curve.csv";
    if (r.assessment.location) std::cout << ", zones.geojson, zones.kml";
    if (!r.result["plots"].empty()) std::cout << ", plot.svg, plot.png";
    if (report) {
        try {
            writeReports(runReport(scenario, r), dir);
            std::cout << ", report.pdf, report.html";
        } catch (const std::exception& e) {
            std::cout << "\n";
            std::cerr << "plumehost run: " << shownMessage(e.what()) << "\n";
            return kCommandFailed;
        }
    }
    std::cout << "\n";
    return 0;
}

}  // namespace

CLI::App* addRunCommand(CLI::App& app, RunCommand& c, const CLI::Validator& seconds) {
    auto* cmd = app.add_subcommand("run", "Run one scenario in a fresh run directory");
    cmd->add_option("file", c.file, "scenario file")->required();
    cmd->add_option("--out", c.out, "run directory (must not exist or be empty)");
    cmd->add_flag("--processes", c.processes, "start the model programs instead of running the models in process");
    cmd->add_option("--bin-dir", c.binDir, "folder holding the model programs (implies --processes)");
    cmd->add_flag("--no-plots", c.noPlots, "do not draw plot.svg and plot.png");
    cmd->add_flag("--report", c.report, "also write report.pdf and report.html");
    cmd->add_option("--timeout", c.timeout,
                    "with --processes: stop the model after this many seconds (default: no limit)")
        ->check(seconds);
    return cmd;
}

int runRunCommand(const RunCommand& c) {
    const bool processes = c.processes || !c.binDir.empty();
    if (const std::string why = notAScenario(c.file); !why.empty()) {
        std::cerr << "plumehost run: " << why << "\n";
        return kCommandBadInput;
    }
    Parsed p = loadScenario(c.file);
    if (!p.scenario) return printProblems(p.problems);
    // With --processes the program must be there before a run folder is made.
    if (processes && !findProgram(std::string(modelName(*p.scenario)), c.binDir)) {
        std::cerr << "plumehost run: the " << modelName(*p.scenario) << " program was not found ("
                  << (c.binDir.empty() ? std::string("looked beside plumehost and on PATH")
                                       : "looked in " + shown(c.binDir))
                  << "); build it or give --bin-dir\n";
        return kCommandBadInput;
    }
    printWarnings(c.file, p.warnings, std::cerr);
    fs::path dir;
    DirectoryLock lock;
    try {
        dir = prepareRunDirectory(c.file, c.out, lock);
    } catch (const std::exception& e) {
        std::cerr << "plumehost run: " << shownMessage(e.what()) << "\n";
        return kCommandBadInput;
    }
    const std::string model(modelName(*p.scenario));
    std::cout << "Running " << model << " in " << shown(dir.string()) << "\n" << std::flush;
    RunOptions options;
    options.inProcess = !processes;
    options.binDir = c.binDir;
    options.plots = !c.noPlots;
    options.timeoutSeconds = c.timeout;
    RunReport r = runScenario(*p.scenario, dir, options);
    std::cout << "\n";
    if (!r.ok) {
        reportFailure(model, dir, r, c.binDir);
        return kCommandFailed;
    }
    return reportSuccess(*p.scenario, dir, r, c.report);
}

}  // namespace plumehost
