// The "sweep" command.
#include "host/cli/sweep_command.h"

#include <filesystem>
#include <iostream>

#include "host/cli/console.h"
#include "host/core/text.h"
#include "host/report/report.h"
#include "host/sweep/sweep.h"
#include "host/sweep/sweep_assess.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

std::string defaultOut(const SweepCommand& c) {
    return c.out.empty() ? fs::path(c.inventory).stem().string() + "-sweep" : c.out;
}

// An inventory argument that is plainly not one, or a program folder that
// is not a folder: said, and false.
bool inventoryArgumentsHold(const SweepCommand& c, bool processes) {
    std::error_code ec;
    const fs::path p(c.inventory);
    std::string why;
    if (fs::is_directory(p, ec)) why = shown(c.inventory) + " is a folder";
    else if (p.extension() == ".toml") why = shown(c.inventory) + " is a scenario file (TOML)";
    if (!why.empty()) {
        std::cerr << "plumehost sweep: " << why
                  << "; sweep takes an inventory CSV with one scenario per row (run takes one scenario file)\n";
        return false;
    }
    if (processes && !c.binDir.empty() && !fs::is_directory(c.binDir, ec)) {
        std::cerr << "plumehost sweep: --bin-dir " << shown(c.binDir) << " is not a folder\n";
        return false;
    }
    return true;
}

// The counts, the rows not ok and where the results are.
void printSummary(const SweepSummary& s) {
    std::cout << countsLine(s) << "\n";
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
    if (s.notOk() > s.failures.size())
        std::cout << "  ... and " << s.notOk() - s.failures.size() << " more rows not ok\n";
    if (!s.failureLog.empty() && s.writeError.empty())
        std::cout << "Failures: " << shown(s.failureLog.string()) << "\n";
}

// The sweep on this machine's threads.
int sweepHere(const SweepCommand& c) {
    const bool processes = c.processes || !c.binDir.empty();
    if (!inventoryArgumentsHold(c, processes)) return kCommandBadInput;
    const std::string out = defaultOut(c);
    SweepOptions o;
    o.outDir = out;
    o.jobs = c.jobs;
    o.keepFiles = c.keepFiles;
    o.run.inProcess = !processes;
    o.run.binDir = c.binDir;
    o.run.plots = c.plots;
    o.run.timeoutSeconds = c.timeout;
    SweepSummary s;
    try {
        s = runSweep(c.inventory, o);
    } catch (const std::exception& e) {
        std::cerr << "plumehost sweep: " << shownText(c.inventory, 300) << ": " << shownText(e.what(), 2000, false)
                  << "\n";
        return kCommandBadInput;
    }
    printSummary(s);
    if (!s.writeError.empty()) {
        std::cerr << "plumehost sweep: " << shownMessage(s.writeError) << "; " << shown(s.results.string())
                  << " is left as it was before this sweep\n";
        return kCommandFailed;
    }
    std::cout << "Results: " << shown(s.results.string()) << "\n";
    if (c.report) {
        try {
            writeReports(sweepReport(s.results, fs::path(c.inventory).filename().string()), out);
            std::cout << "Report: " << shown((fs::path(out) / "report.pdf").string()) << ", "
                      << shown((fs::path(out) / "report.html").string()) << "\n";
        } catch (const std::exception& e) {
            std::cerr << "plumehost sweep: " << shownMessage(e.what()) << "\n";
            return kCommandFailed;
        }
    }
    return s.notOk() ? kCommandFailed : 0;
}

// The sweep split over a Slurm array job: the options of a sweep on this
// machine are refused.
int sweepOnSlurm(const SweepCommand& c, const CLI::App& cmd) {
    for (const char* local : {"--jobs", "--processes", "--bin-dir", "--keep-files", "--plots", "--report", "--timeout"})
        if (cmd.count(local)) {
            std::cerr << "plumehost sweep: " << local << " is for a sweep on this machine, not with --slurm\n"
                      << kUsage;
            return kCommandBadInput;
        }
    SlurmOptions slurm = c.slurm;
    slurm.tasksGiven = cmd.count("--tasks") > 0;
    return slurmSweep(c.inventory, defaultOut(c), slurm, std::cout, std::cerr);
}

}  // namespace

CLI::App* addSweepCommand(CLI::App& app, SweepCommand& c, const CLI::Validator& seconds) {
    auto* cmd = app.add_subcommand("sweep", "Run one scenario per row of an inventory CSV");
    cmd->add_option("inventory", c.inventory, "inventory CSV")->required();
    cmd->add_option("--out", c.out, "output folder (default: <inventory>-sweep)");
    cmd->add_option("--jobs", c.jobs, "parallel runs (default: one per core)");
    cmd->add_flag("--processes", c.processes, "start the model programs instead of running the models in process");
    cmd->add_option("--bin-dir", c.binDir, "folder holding the model programs (implies --processes)");
    cmd->add_flag("--keep-files", c.keepFiles, "write each row's run directory <out>/<id> (default: results.csv only)");
    cmd->add_flag("--plots", c.plots, "with --keep-files: draw plot.svg and plot.png for every row");
    cmd->add_flag("--report", c.report, "also write a summary report.pdf and report.html");
    cmd->add_option("--timeout", c.timeout, "with --processes: stop a model after this many seconds (default: 300)")
        ->check(seconds);
    // Split over a Slurm array job (see slurm.h).
    addSlurmOptions(*cmd, c.slurm, c.onSlurm);
    return cmd;
}

int runSweepCommand(const SweepCommand& c, const CLI::App& cmd) {
    return c.onSlurm ? sweepOnSlurm(c, cmd) : sweepHere(c);
}

}  // namespace plumehost
