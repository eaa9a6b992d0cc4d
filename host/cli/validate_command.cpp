// The "validate" command.
#include "host/cli/validate_command.h"

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "host/core/files.h"
#include "host/core/outdir.h"
#include "host/validation/outputs.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1, kBadInput = 2;

}  // namespace

CLI::App* addValidateCommand(CLI::App& app, ValidateCommand& c) {
    auto* cmd = app.add_subcommand("validate", "Evaluate the model against field-experiment data sets");
    cmd->add_option("dir", c.dir, "a data set (a folder with release.toml) or a folder of data sets")->required();
    cmd->add_option("--out", c.out, "output folder (default: <dir>-validation)");
    cmd->add_option("--jobs", c.jobs, "parallel runs (default: one per core)");
    cmd->add_flag("--report", c.report, "also write report.pdf and report.html");
    cmd->add_flag("--no-plots", c.noPlots, "do not draw the plots");
    return cmd;
}

int runValidateCommand(const ValidateCommand& c) {
    using namespace validation;
    // Every data set is read and checked before anything is run or written.
    std::vector<DataSet> sets;
    try {
        for (const auto& folder : dataSetFolders(c.dir)) sets.push_back(readDataSet(folder));
    } catch (const DataSetError& e) {
        for (const auto& p : e.problems) std::cerr << p << "\n";
        std::cerr << "plumehost validate: nothing was evaluated\n";
        return kBadInput;
    }
    const fs::path out = c.out.empty()
                             ? fs::path(fs::absolute(c.dir).lexically_normal().filename().string() + "-validation")
                             : fs::path(c.out);
    DirectoryLock lock;
    try {
        lock = claimOutDirectory(out);
    } catch (const std::exception& e) {
        std::cerr << "plumehost validate: " << e.what() << "\n";
        return kBadInput;
    }
    // A scorecard of an earlier evaluation does not outlive a new one.
    std::error_code ec;
    fs::remove(out / "scorecard.json", ec);

    std::vector<Evaluation> all;
    try {
        for (const auto& d : sets) all.push_back(evaluate(d, c.jobs));
    } catch (const std::exception& e) {
        std::cerr << "plumehost validate: " << e.what() << "\nplumehost validate: no scorecard was written\n";
        return kFailed;
    }
    try {
        writeEvaluation(all, out, !c.noPlots, c.report);
    } catch (const std::exception& e) {
        std::cerr << "plumehost validate: " << e.what() << "\n";
        return kBadInput;
    }
    for (const auto& e : all) std::cout << scoreTables(e) << "\n";
    std::cout << "Wrote " << (out / "scorecard.json").string() << "\n";
    return 0;
}

}  // namespace plumehost
