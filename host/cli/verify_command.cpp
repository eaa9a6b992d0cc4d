// The "verify" command.
#include "host/cli/verify_command.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "host/core/outdir.h"
#include "host/report/report.h"
#include "host/verify/verify.h"

namespace plumehost {
namespace fs = std::filesystem;

namespace {

constexpr int kDiffers = 1, kBadInput = 2;

fs::path runningProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

std::string modelLine(const verify::ModelOutcome& m) {
    const std::size_t ran = m.cases.size() - m.skipped();
    std::string line = fmt::format("{:<7} {:>2} cases: program {}/{} identical, in process {}/{} identical", m.model,
                                   m.cases.size(), m.programIdentical(), ran, m.engineIdentical(), ran);
    if (m.skipped()) line += fmt::format(" ({} skipped)", m.skipped());
    return line + fmt::format("; {} SHA-256 {}", m.programPath.string(), m.programDigest);
}

std::size_t caseCount(const verify::Verification& v) {
    std::size_t n = 0;
    for (const auto& m : v.models) n += m.cases.size();
    return n;
}

std::string verdict(const verify::Verification& v) {
    std::size_t differing = 0, skipped = 0;
    for (const auto& m : v.models)
        for (const auto& c : m.cases) {
            if (c.skipped) ++skipped;
            else if (!c.program.empty() || !c.engine.empty()) ++differing;
        }
    std::string s = v.identical()
                        ? fmt::format("VERIFIED: every output of the {} reference cases matches byte for byte",
                                      caseCount(v) - skipped)
                        : fmt::format("NOT VERIFIED: {} of the {} reference cases differ", differing,
                                      caseCount(v) - skipped);
    if (skipped) s += fmt::format(" ({} skipped: a print spooler is installed)", skipped);
    return s;
}

std::vector<std::string> differences(const verify::Verification& v) {
    std::vector<std::string> out;
    for (const auto& m : v.models)
        for (const auto& c : m.cases) {
            for (const auto& p : c.program) out.push_back(fmt::format("{}/{} (program): {}", m.model, c.name, p));
            for (const auto& p : c.engine) out.push_back(fmt::format("{}/{} (in process): {}", m.model, c.name, p));
        }
    return out;
}

}  // namespace

CLI::App* addVerifyCommand(CLI::App& app, VerifyCommand& c) {
    auto* cmd = app.add_subcommand("verify", "Rerun the installed reference cases and compare every byte");
    cmd->add_option("--cases", c.cases, "the cases folder (default: share/plume/cases of the install)");
    cmd->add_flag("--report", c.report, "also write report.pdf and report.html");
    cmd->add_option("--out", c.out, "folder of the report (default: plumehost-verify)");
    return cmd;
}

int runVerifyCommand(const VerifyCommand& c) {
    fs::path cases = c.cases;
    if (cases.empty()) {
        const auto installed = verify::installedCases(runningProgram());
        if (!installed) {
            std::cerr << "plumehost verify: no reference cases beside this program (share/plume/cases of an "
                         "install); give the folder with --cases\n";
            return kBadInput;
        }
        cases = *installed;
    }
    verify::Verification v;
    try {
        v = verify::verifyCases(cases);
    } catch (const std::exception& e) {
        std::cerr << "plumehost verify: " << e.what() << "\n";
        return kBadInput;
    }
    const auto diffs = differences(v);
    for (const auto& d : diffs) std::cout << d << "\n";
    std::cout << fmt::format("plumehost {}, commit {}\n", v.version, v.commit.empty() ? "unknown" : v.commit);
    std::cout << fmt::format("reference cases: {} ({} cases, SHA-256 {})\n", v.casesFolder.string(), caseCount(v),
                             v.casesDigest);
    for (const auto& m : v.models) std::cout << modelLine(m) << "\n";
    std::cout << verdict(v) << "\n";

    if (c.report) {
        Report rep;
        rep.title = "Verification of the installed programs";
        rep.subtitle = verdict(v);
        rep.facts = {{"version", v.version},
                     {"commit", v.commit.empty() ? "unknown" : v.commit},
                     {"cases", v.casesFolder.string()},
                     {"cases SHA-256", v.casesDigest},
                     {"date", reportDate()}};
        ReportTable t{{"model", "cases", "program identical", "in process identical", "skipped", "program", "SHA-256"},
                      {},
                      {false, true, true, true, true, false, false}};
        for (const auto& m : v.models)
            t.rows.push_back({m.model, std::to_string(m.cases.size()), std::to_string(m.programIdentical()),
                              std::to_string(m.engineIdentical()), std::to_string(m.skipped()), m.programPath.string(),
                              m.programDigest});
        rep.sections.push_back({"Programs",
                                "Each reference case was run by the installed program and by the engine in process; "
                                "every file the run leaves was compared with the case's expected files.",
                                t, ""});
        if (!diffs.empty()) {
            std::string text;
            for (const auto& d : diffs) text += d + "\n";
            rep.sections.push_back({"Differences", "", std::nullopt, text});
        }
        const fs::path out = c.out.empty() ? fs::path("plumehost-verify") : fs::path(c.out);
        try {
            DirectoryLock lock = claimOutDirectory(out);
            writeReports(rep, out);
        } catch (const std::exception& e) {
            std::cerr << "plumehost verify: " << e.what() << "\n";
            return kBadInput;
        }
        std::cout << "Wrote " << (out / "report.pdf").string() << " and report.html\n";
    }
    return v.identical() ? 0 : kDiffers;
}

}  // namespace plumehost
