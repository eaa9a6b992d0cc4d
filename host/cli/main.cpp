// plumehost: scenario files in, model runs, results out.
//
//   plumehost new valtor|puff|ktl [-o FILE]
//   plumehost check [--verbose] FILE...
//   plumehost run FILE [--out DIR] [--no-plots] [--processes [--bin-dir DIR] [--timeout S]]
//   plumehost solve FILE --stack-height|--max-emission --limit PERIOD [--from M] [--to M] [--step M] [--out DIR]
//   plumehost sweep INVENTORY.csv [--out DIR] [--jobs N] [--keep-files [--plots]] [--report] [--processes [--bin-dir
//   DIR] [--timeout S]] plumehost sweep INVENTORY.csv --out DIR --slurm [--tasks N] [--cpus-per-task C] [--partition P]
//   [--time T] [--dry-run] plumehost block DIR K [--jobs N]       (what each Slurm array task runs) plumehost gather
//   DIR plumehost uncertainty FILE [--samples N] [--seed S] [--jobs N] [--out DIR] [--no-plots] plumehost uncertainty
//   FILE --out DIR --slurm [--samples N] [--seed S] [--no-plots] [--tasks N] ... plumehost serve [--port N] [--bind
//   ADDR] [--data DIR]
//
// The models run in process; --processes starts the model programs instead.
//
// Exit status: 0 done, 1 a model run failed, 2 bad input or usage.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "host/analysis/run.h"
#include "host/analysis/solve.h"
#include "host/cli/uncertainty_command.h"
#include "host/cli/validate_command.h"
#include "host/core/files.h"
#include "host/core/launcher.h"
#include "host/core/outdir.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/core/text.h"
#include "host/output/plot.h"
#include "host/report/report.h"
#include "host/serve/serve.h"
#include "host/sweep/slurm.h"
#include "host/sweep/sweep.h"
#include "host/sweep/sweep_assess.h"
#include "platform/program_args.h"

namespace fs = std::filesystem;
using namespace plumehost;

namespace {

constexpr int kFailed = 1, kBadInput = 2;

constexpr const char* kUsage =
    "Usage: plumehost new valtor|puff|ktl [-o FILE]\n"
    "       plumehost check [--verbose] FILE...\n"
    "       plumehost run FILE [--out DIR] [--no-plots] [--report] [--processes [--bin-dir DIR] [--timeout S]]\n"
    "       plumehost solve FILE --stack-height|--max-emission --limit PERIOD [--from M] [--to M] [--step M]\n"
    "                       [--out DIR] [--no-plots] [--report]\n"
    "       plumehost sweep INVENTORY.csv [--out DIR] [--jobs N] [--keep-files [--plots]] [--processes [--bin-dir DIR] [--timeout S]]\n"
    "       plumehost sweep INVENTORY.csv --out DIR --slurm [--tasks N] [--cpus-per-task C] [--partition P] [--time T] [--dry-run]\n"
    "       plumehost block DIR K [--jobs N]\n"
    "       plumehost gather DIR\n"
    "       plumehost uncertainty FILE [--samples N] [--seed S] [--jobs N] [--out DIR] [--no-plots]\n"
    "       plumehost uncertainty FILE --out DIR --slurm [--samples N] [--seed S] [--no-plots] [--tasks N] [--cpus-per-task C]\n"
    "                             [--partition P] [--time T] [--dry-run]\n"
    "       plumehost serve [--port N] [--bind ADDR] [--data DIR]\n"
    "       plumehost validate DIR [--out OUT] [--jobs N] [--report] [--no-plots]\n"
    "       plumehost verify [--report [--out DIR]] [--cases DIR]\n"
    "       plumehost --help | --version\n";

// A file name or other text given on the command line, as the terminal is
// shown it: control characters escaped (a name may hold any byte but '/'
// and NUL).
std::string shown(const std::string& text) { return shownText(text, 300); }
// A message that holds such text (an exception's).
std::string shownMessage(const std::string& message) { return shownText(message, 2000, false); }

int printProblems(const std::vector<Problem>& problems) {
    for (const auto& p : problems) std::cerr << describe(p) << "\n";
    return kBadInput;
}

int newScenario(const std::string& model, const std::string& file) {
    auto text = scenarioTemplate(model);
    if (!text) {
        std::cerr << "plumehost new: the model must be valtor, puff or ktl, not '" << shown(model) << "'\n";
        return kBadInput;
    }
    if (file.empty() || file == "-") {
        // A template cut short by a full disk or a closed pipe is no
        // template: said, and the status says so.
        if (!(std::cout << *text << std::flush)) {
            std::cerr << "plumehost new: cannot write the template to standard output\n";
            return kFailed;
        }
        return 0;
    }
    std::error_code ec;
    if (fs::exists(file, ec)) {
        std::cerr << "plumehost new: " << shown(file) << " already exists; it is left as it is\n";
        return kBadInput;
    }
    try {
        writeFile(file, *text);
    } catch (const std::exception& e) {
        std::cerr << "plumehost new: " << shownMessage(e.what()) << "\n";
        return kBadInput;
    }
    std::cout << "Wrote " << shown(file) << " (" << model << " scenario)\n";
    return 0;
}

// A scenario argument that is a folder or plainly an inventory: what it
// is and what is expected; empty when it may be a scenario file.
std::string notAScenario(const std::string& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec))
        return shown(file) + " is a folder; check and run take scenario files (.toml), e.g. " + shown(file) + "/*.toml";
    if (fs::path(file).extension() == ".csv")
        return shown(file) +
               " is a CSV inventory; check and run take a scenario file (.toml), sweep takes an inventory";
    return {};
}

void printWarnings(const std::string& where, const std::vector<Warning>& warnings, std::ostream& out) {
    for (const auto& w : warnings) out << shown(where) << ": " << describe(w) << "\n";
}

int checkScenarios(const std::vector<std::string>& files, bool verbose) {
    int status = 0;
    for (const auto& f : files) {
        if (const std::string why = notAScenario(f); !why.empty()) {
            std::cerr << "plumehost check: " << why << "\n";
            status = kBadInput;
            continue;
        }
        Parsed p = loadScenario(f);
        if (!p.scenario) {
            status = printProblems(p.problems);
            continue;
        }
        std::cout << shown(f) << ": ok (" << modelName(*p.scenario) << ")\n";
        if (verbose)
            for (const auto& c : p.conversions)
                std::cout << shown(f) << ": " << c.field << " = \"" << shownText(c.written) << "\" is "
                          << fmt::format("{}", c.value) << " " << c.unit << "\n";
        printWarnings(f, p.warnings, std::cout);
    }
    return status;
}

int runOne(const std::string& file, const std::string& out, const std::string& binDir, bool plots, double timeout,
           bool processes, bool report) {
    if (const std::string why = notAScenario(file); !why.empty()) {
        std::cerr << "plumehost run: " << why << "\n";
        return kBadInput;
    }
    Parsed p = loadScenario(file);
    if (!p.scenario) return printProblems(p.problems);
    // With --processes the program must be there before a run folder is made.
    if (processes && !findProgram(std::string(modelName(*p.scenario)), binDir)) {
        std::cerr << "plumehost run: the " << modelName(*p.scenario) << " program was not found ("
                  << (binDir.empty() ? std::string("looked beside plumehost and on PATH")
                                     : "looked in " + shown(binDir))
                  << "); build it or give --bin-dir\n";
        return kBadInput;
    }
    printWarnings(file, p.warnings, std::cerr);
    fs::path dir;
    DirectoryLock lock;
    try {
        dir = makeRunDirectory(out, fs::current_path(), fs::path(file).stem().string());
        // Locked, then looked at again: another run may have started in
        // the same new folder meanwhile.
        lock = DirectoryLock::take(dir);
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != kMarkerFile && e.path().filename() != kLockFile)
                throw std::runtime_error(dir.string() + " already exists and is not an empty directory");
        markAsMade(dir);
        // Whole or not at all: a disk or file-size limit that stops the
        // copy leaves no cut scenario.toml under its name.
        const auto text = readFile(file);
        if (!text) throw std::runtime_error("cannot read " + file + " again to copy it into " + dir.string());
        writeFile(dir / "scenario.toml", *text);
    } catch (const std::exception& e) {
        std::cerr << "plumehost run: " << shownMessage(e.what()) << "\n";
        return kBadInput;
    }
    const std::string model(modelName(*p.scenario));
    std::cout << "Running " << model << " in " << shown(dir.string()) << "\n" << std::flush;
    RunOptions options;
    options.inProcess = !processes;
    options.binDir = binDir;
    options.plots = plots;
    options.timeoutSeconds = timeout;
    RunReport r = runScenario(*p.scenario, dir, options);
    std::cout << "\n";
    if (!r.ok) {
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
        return kFailed;
    }
    std::cout << r.results.summary << "\n";
    if (const std::string extra = assessmentSummary(r.assessment); !extra.empty()) std::cout << extra << "\n";
    if (const auto& c = r.result["controlling"]; c.is_object()) {
        // PUFF: the selected sampling time's maximum is the headline; the
        // 60-minute one, which a one-hour limit is compared with, beside it.
        const std::string selected = c.value("selected_sampling_time", "");
        const auto& maxima = r.result["maxima"];
        if (!selected.empty() && maxima.contains(selected) && selected != c["procedure"]) {
            static const std::map<std::string, int> seconds = {
                {"instantaneous", 0}, {"1_min", 60}, {"5_min", 300}, {"15_min", 900}, {"60_min", 3600}};
            const auto& m = maxima[selected];
            std::cout << "Maximum: " << fmt::format("{}", m["concentration_ug_m3"].get<double>()) << " ug/m3 ("
                      << selected << ", the sampling time the scenario selects) at "
                      << fmt::format("{}", m["distance_m"].get<double>()) << " m, averaging " << seconds.at(selected)
                      << " s\n";
            std::cout << "One-hour maximum: " << fmt::format("{}", c["concentration_ug_m3"].get<double>()) << " ug/m3 ("
                      << c["procedure"].get<std::string>() << ", what a 1-hour limit is compared with) at "
                      << fmt::format("{}", c["distance_m"].get<double>()) << " m, averaging "
                      << c["averaging_time_s"].get<int>() << " s\n";
        } else {
            std::cout << "Controlling maximum: " << fmt::format("{}", c["concentration_ug_m3"].get<double>())
                      << " ug/m3 (" << c["procedure"].get<std::string>() << ") at "
                      << fmt::format("{}", c["distance_m"].get<double>()) << " m, averaging "
                      << c["averaging_time_s"].get<int>() << " s\n";
        }
    }
    for (const auto& w : r.result["warnings"])
        std::cout << "warning: " << w["field"].get<std::string>() << " = " << shownText(w["value"].get<std::string>())
                  << ": " << w["message"].get<std::string>() << "\n";
    std::cout << "Results in " << shown(dir.string()) << ": result.json, curve.csv";
    if (r.assessment.location) std::cout << ", zones.geojson, zones.kml";
    if (!r.result["plots"].empty()) std::cout << ", plot.svg, plot.png";
    if (report) {
        try {
            writeReports(runReport(*p.scenario, r), dir);
            std::cout << ", report.pdf, report.html";
        } catch (const std::exception& e) {
            std::cout << "\n";
            std::cerr << "plumehost run: " << shownMessage(e.what()) << "\n";
            return kFailed;
        }
    }
    std::cout << "\n";
    return 0;
}

int sweep(const std::string& csv, std::string out, unsigned jobs, const std::string& binDir, bool plots, double timeout,
          bool processes, bool keepFiles, bool report) {
    {
        std::error_code ec;
        const fs::path p(csv);
        std::string why;
        if (fs::is_directory(p, ec)) why = shown(csv) + " is a folder";
        else if (p.extension() == ".toml") why = shown(csv) + " is a scenario file (TOML)";
        if (!why.empty()) {
            std::cerr << "plumehost sweep: " << why
                      << "; sweep takes an inventory CSV with one scenario per row (run takes one scenario file)\n";
            return kBadInput;
        }
        if (processes && !binDir.empty() && !fs::is_directory(binDir, ec)) {
            std::cerr << "plumehost sweep: --bin-dir " << shown(binDir) << " is not a folder\n";
            return kBadInput;
        }
    }
    SweepOptions o;
    if (out.empty()) out = fs::path(csv).stem().string() + "-sweep";
    o.outDir = out;
    o.jobs = jobs;
    o.keepFiles = keepFiles;
    o.run.inProcess = !processes;
    o.run.binDir = binDir;
    o.run.plots = plots;
    o.run.timeoutSeconds = timeout;
    SweepSummary s;
    try {
        s = runSweep(csv, o);
    } catch (const std::exception& e) {
        std::cerr << "plumehost sweep: " << shownText(csv, 300) << ": " << shownText(e.what(), 2000, false) << "\n";
        return kBadInput;
    }
    std::cout << s.rows << " rows: " << s.ok << " ok (" << s.reused << " kept from an earlier run), " << s.failed
              << " failed\n";
    if (s.rerun > 0)
        std::cout << "  " << s.rerun << (s.rerun == 1 ? " line" : " lines")
                  << " of the earlier run not kept but run again: " << s.rerunReason << "\n";
    // Text from the inventory is escaped and cut: it may hold anything.
    for (const auto& r : s.failures) {
        std::string message = r.message;
        for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
        std::cout << "  row " << r.row << " (" << shownText(r.id, 80) << ") " << statusWord(r.status) << ": "
                  << shownText(message, 300, false) << "\n";
    }
    if (s.failed > s.failures.size())
        std::cout << "  ... and " << s.failed - s.failures.size() << " more rows not ok\n";
    if (!s.failureLog.empty() && s.writeError.empty())
        std::cout << "Failures: " << shown(s.failureLog.string()) << "\n";
    if (!s.writeError.empty()) {
        std::cerr << "plumehost sweep: " << shownMessage(s.writeError) << "; " << shown(s.results.string())
                  << " is left as it was before this sweep\n";
        return kFailed;
    }
    std::cout << "Results: " << shown(s.results.string()) << "\n";
    if (report) {
        try {
            writeReports(sweepReport(s.results, fs::path(csv).filename().string()), out);
            std::cout << "Report: " << shown((fs::path(out) / "report.pdf").string()) << ", "
                      << shown((fs::path(out) / "report.html").string()) << "\n";
        } catch (const std::exception& e) {
            std::cerr << "plumehost sweep: " << shownMessage(e.what()) << "\n";
            return kFailed;
        }
    }
    return s.failed ? kFailed : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed output pipe ends the writes, not the host (the models get
    // the default action back when they start).
    ::signal(SIGPIPE, SIG_IGN);
    // An interrupted host stops the model programs it started, and their children.
    forwardTerminationSignals();
    // A time limit is a positive, finite number of seconds.
    const CLI::Validator seconds(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || !(v > 0))
                return "must be a positive number of seconds, not '" + text + "'";
            return {};
        },
        "SECONDS");
    // A file-size limit makes a write fail (reported) instead of ending
    // the host.
    ::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"plumehost: run the VALTOR, PUFF and KTL models from scenario files", "plumehost"};
    app.require_subcommand(1);
    app.set_version_flag("--version", [] { return platform::versionLine("plumehost"); });

    std::string model, newFile;
    auto* cNew = app.add_subcommand("new", "Write a commented scenario template");
    cNew->add_option("model", model, "valtor, puff or ktl")->required();
    cNew->add_option("-o,--output", newFile, "file to write (default: standard output)");

    std::vector<std::string> checkFiles;
    bool verbose = false;
    auto* cCheck = app.add_subcommand("check", "Check scenario files without running anything");
    cCheck->add_option("files", checkFiles, "scenario files")->required();
    cCheck->add_flag("-v,--verbose", verbose, "also show every value given with a unit as the model takes it");

    std::string runFile, outDir, binDir;
    bool noPlots = false, plots = false;
    double timeout = 0;
    auto* cRun = app.add_subcommand("run", "Run one scenario in a fresh run directory");
    cRun->add_option("file", runFile, "scenario file")->required();
    cRun->add_option("--out", outDir, "run directory (must not exist or be empty)");
    bool processes = false;
    cRun->add_flag("--processes", processes, "start the model programs instead of running the models in process");
    cRun->add_option("--bin-dir", binDir, "folder holding the model programs (implies --processes)");
    cRun->add_flag("--no-plots", noPlots, "do not draw plot.svg and plot.png");
    bool report = false;
    cRun->add_flag("--report", report, "also write report.pdf and report.html");
    cRun->add_option("--timeout", timeout,
                     "with --processes: stop the model after this many seconds (default: no limit)")
        ->check(seconds);

    std::string csv;
    unsigned jobs = 0;
    double sweepTimeout = 300;
    auto* cSweep = app.add_subcommand("sweep", "Run one scenario per row of an inventory CSV");
    cSweep->add_option("inventory", csv, "inventory CSV")->required();
    cSweep->add_option("--out", outDir, "output folder (default: <inventory>-sweep)");
    cSweep->add_option("--jobs", jobs, "parallel runs (default: one per core)");
    cSweep->add_flag("--processes", processes, "start the model programs instead of running the models in process");
    cSweep->add_option("--bin-dir", binDir, "folder holding the model programs (implies --processes)");
    bool keepFiles = false;
    cSweep->add_flag("--keep-files", keepFiles,
                     "write each row's run directory <out>/<id> (default: results.csv only)");
    cSweep->add_flag("--plots", plots, "with --keep-files: draw plot.svg and plot.png for every row");
    bool sweepReportFlag = false;
    cSweep->add_flag("--report", sweepReportFlag, "also write a summary report.pdf and report.html");
    cSweep
        ->add_option("--timeout", sweepTimeout, "with --processes: stop a model after this many seconds (default: 300)")
        ->check(seconds);

    // Split over a Slurm array job (see slurm.h).
    SlurmOptions slurm;
    bool onSlurm = false;
    addSlurmOptions(*cSweep, slurm, onSlurm);

    std::string blockDir;
    unsigned block = 0, blockJobs = 0;
    auto* cBlock = app.add_subcommand("block",
                                      "Run one block of a sweep split with --slurm (what each array task runs)");
    cBlock->add_option("dir", blockDir, "the folder given to --out with --slurm")->required();
    cBlock->add_option("block", block, "the block, from 1")->required();
    cBlock->add_option("--jobs", blockJobs, "parallel runs (default: one per core)");

    std::string gatherDir;
    auto* cGather = app.add_subcommand("gather", "Join the blocks of a sweep split with --slurm into results.csv");
    cGather->add_option("dir", gatherDir, "the folder given to --out with --slurm")->required();

    SolveRequest solve;
    double solveFrom = 0, solveTo = 0;
    auto* cSolve = app.add_subcommand("solve", "Find the stack height or the emission rate that meets a limit");
    cSolve->add_option("file", solve.file, "valtor scenario file with [limits]")->required();
    cSolve->add_flag("--stack-height", solve.stackHeight, "the lowest stack height from which every height complies");
    cSolve->add_flag("--max-emission", solve.maxEmission, "the largest emission rate that complies");
    cSolve->add_option("--limit", solve.period, "the period of the limit: 1h, 3h, 8h, 24h or annual")->required();
    auto* oFrom = cSolve->add_option("--from", solveFrom, "lowest stack height of the search, m (default 1)");
    auto* oTo = cSolve->add_option("--to", solveTo, "highest stack height, m (default 2.5 building heights + 50)");
    cSolve->add_option("--step", solve.step, "grid step of the search, m (default 1; changes are refined to 0.1 m)");
    cSolve->add_option("--out", solve.out, "folder for solve.csv and the plot (must not exist or be empty)");
    bool solveNoPlots = false;
    cSolve->add_flag("--no-plots", solveNoPlots, "do not draw solve.svg and solve.png");
    cSolve->add_flag("--report", solve.report, "also write report.pdf and report.html of the scenario and the answer");

    UncertaintyCommand uncertainty;
    auto* cUncertainty = addUncertaintyCommand(app, uncertainty);
    SlurmOptions uncertaintySlurm;
    bool uncertaintyOnSlurm = false;
    addSlurmOptions(*cUncertainty, uncertaintySlurm, uncertaintyOnSlurm);

    ValidateCommand validate;
    auto* cValidate = addValidateCommand(app, validate);
    VerifyCommand verify;
    auto* cVerify = addVerifyCommand(app, verify);

    ServeOptions serveOptions;
    auto* cServe = app.add_subcommand("serve", "Serve a web page on this machine to fill in, run and keep scenarios");
    cServe->add_option("--port", serveOptions.port, "port to listen on; 0 picks a free one (default: 8470)")
        ->check(CLI::Range(0, 65535));
    cServe->add_option("--bind", serveOptions.bind, "address to listen on (default: 127.0.0.1)");
    cServe->add_option("--data", serveOptions.data,
                       "folder the runs are kept in (default: plumehost in the cache folder)");
    cServe->add_option("--max-body", serveOptions.maxBodyBytes, "largest request body in bytes (default: 4 MiB)")
        ->check(CLI::PositiveNumber);
    cServe->add_option("--max-rows", serveOptions.maxRows, "most rows of a sweep inventory (default: 1000)")
        ->check(CLI::PositiveNumber);
    cServe->add_option("--max-runs", serveOptions.maxRuns, "most runs and sweeps at the same time (default: 4)")
        ->check(CLI::PositiveNumber);
    cServe
        ->add_option("--max-run-seconds", serveOptions.maxRunSeconds,
                     "longest wait for one run, in seconds (default: 120)")
        ->check(seconds);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        if (rc == 0) return 0;
        std::cerr << kUsage;
        return kBadInput;
    }
    if (*cNew) return newScenario(model, newFile);
    if (*cServe) {
        const int status = serve(serveOptions);
        releasePlotResources();
        return status;
    }
    if (*cCheck) return checkScenarios(checkFiles, verbose);
    if (*cVerify) {
        const int status = runVerifyCommand(verify);
        releasePlotResources();
        return status;
    }
    if (*cValidate) {
        const int status = runValidateCommand(validate);
        releasePlotResources();
        return status;
    }
    if (*cUncertainty && uncertaintyOnSlurm) {
        if (cUncertainty->count("--jobs")) {
            std::cerr << "plumehost uncertainty: --jobs is for a study on this machine, not with --slurm\n" << kUsage;
            return kBadInput;
        }
        uncertaintySlurm.tasksGiven = cUncertainty->count("--tasks") > 0;
        const std::string out = uncertainty.out.empty() ? fs::path(uncertainty.file).stem().string() + "-uncertainty"
                                                        : uncertainty.out;
        return slurmUncertainty(uncertainty.file, out, uncertainty.samples, uncertainty.seed, !uncertainty.noPlots,
                                uncertaintySlurm, std::cout, std::cerr);
    }
    if (*cUncertainty) {
        const int status = runUncertaintyCommand(uncertainty);
        releasePlotResources();
        return status;
    }
    if (*cSolve) {
        if (*oFrom) solve.from = solveFrom;
        if (*oTo) solve.to = solveTo;
        solve.plots = !solveNoPlots;
        const int status = runSolve(solve);
        releasePlotResources();
        return status;
    }
    if (*cBlock) return runBlock(blockDir, block, blockJobs, std::cout, std::cerr);
    if (*cGather) {
        const int status = gatherBlocks(gatherDir, std::cout, std::cerr);  // a study's gather draws its plots
        releasePlotResources();
        return status;
    }
    if (onSlurm) {
        for (const char* local :
             {"--jobs", "--processes", "--bin-dir", "--keep-files", "--plots", "--report", "--timeout"})
            if (cSweep->count(local)) {
                std::cerr << "plumehost sweep: " << local << " is for a sweep on this machine, not with --slurm\n"
                          << kUsage;
                return kBadInput;
            }
        slurm.tasksGiven = cSweep->count("--tasks") > 0;
        if (outDir.empty()) outDir = fs::path(csv).stem().string() + "-sweep";
        return slurmSweep(csv, outDir, slurm, std::cout, std::cerr);
    }
    if (!binDir.empty()) processes = true;
    const int status = *cRun ? runOne(runFile, outDir, binDir, !noPlots, timeout, processes, report)
                             : sweep(csv, outDir, jobs, binDir, plots, sweepTimeout, processes, keepFiles,
                                     sweepReportFlag);
    releasePlotResources();
    return status;
}
