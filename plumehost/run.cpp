// Running one scenario.
#include "plumehost/run.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "platform/version.h"
#include "plumehost/files.h"
#include "plumehost/input_files.h"
#include "plumehost/launcher.h"
#include "plumehost/plot.h"

namespace plumehost {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock does not follow changes of the system time, so a clock set back during a run
// cannot make a duration negative.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

fs::path makeRunDirectory(const fs::path& wanted, const fs::path& parent, const std::string& stem) {
    std::error_code ec;
    if (!wanted.empty()) {
        if (fs::exists(wanted, ec)) {
            if (!fs::is_directory(wanted, ec) || !fs::is_empty(wanted, ec))
                throw std::runtime_error(wanted.string() + " already exists and is not an empty directory");
            return wanted;
        }
        fs::create_directories(wanted, ec);
        if (ec) throw std::runtime_error("cannot create " + wanted.string() + ": " + ec.message());
        return wanted;
    }
    for (int n = 1; n < 100000; ++n) {
        const fs::path p = parent / fmt::format("{}-run-{}", stem, n);
        if (fs::create_directory(p, ec)) return p;
        if (ec) throw std::runtime_error("cannot create " + p.string() + ": " + ec.message());
    }
    throw std::runtime_error("no free run directory name under " + parent.string());
}

std::string failureLines(const std::string& console) {
    std::string out;
    std::string line;
    // Ends one piece of output: trims the spaces on both sides and keeps it unless it is blank or
    // a progress line. "  10 % Complete\r  BAD INPUT \r\n" thus gives "BAD INPUT\n"; the empty
    // piece between \r and \n vanishes as blank.
    auto flush = [&] {
        const auto b = line.find_first_not_of(' ');
        if (b != std::string::npos) {
            std::string t = line.substr(b);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            if (t.find("% Complete") == std::string::npos) out += t + "\n";
        }
        line.clear();
    };
    for (char c : console) {
        if (c == '\n' || c == '\r') flush();
        else if (c == '\f') continue;
        else line += c;
    }
    // The last piece may have no line end, as when a program stops in the middle of a line.
    flush();
    return out;
}

RunReport runScenario(const Scenario& s, const fs::path& dir, const RunOptions& options) {
    RunReport report;
    const auto hostStart = Clock::now();
    const ModelInput in = modelInput(s);
    nlohmann::ordered_json& result = report.result;
    result["model"] = in.program;
    result["version"] = platform::versionText();
    result["title"] = titleOf(s);
    result["input_digest"] = inputDigest(in);

    auto fail = [&](std::string message) {
        report.ok = false;
        report.message = std::move(message);
        result["status"] = "failed";
        result["message"] = report.message;
        try {
            writeFile(dir / "result.json", result.dump(2) + "\n");
        } catch (const std::exception&) {
        }
        return report;
    };

    const auto program = findProgram(in.program, options.binDir);
    if (!program)
        return fail(fmt::format("the {} program was not found ({}); build it or give --bin-dir", in.program,
                                options.binDir.empty() ? "looked beside plumehost and on PATH"
                                                       : "looked in " + options.binDir.string()));
    try {
        for (const auto& f : in.files) writeFile(dir / f.name, f.content);
        // What the model was sent stays in the failure marker.
        writeFile(dir / "ERROR.OUT", in.marker);
        if (in.program == "ktl") {
            // KTL reads its message file from the current directory.
            std::error_code ec;
            const fs::path messages = program->parent_path() / "ErMsg.Dat";
            if (fs::exists(messages, ec)) fs::copy_file(messages, dir / "ErMsg.Dat", fs::copy_options::overwrite_existing, ec);
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    report.hostSeconds = since(hostStart);

    const auto modelStart = Clock::now();
    ProgramRun run;
    try {
        run = runProgram(*program, dir, in.standardInput, options.echo, options.timeoutSeconds);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    report.modelSeconds = since(modelStart);
    report.console = run.output;
    const auto readStart = Clock::now();
    try {
        writeFile(dir / "console.log", run.output);
    } catch (const std::exception&) {
    }

    std::error_code ec;
    if (run.timedOut) return fail(fmt::format("{} was stopped after {} s", in.program, options.timeoutSeconds));
    if (fs::exists(dir / "ERROR.OUT", ec)) {
        report.markerLeft = true;
        std::string lines = failureLines(run.output);
        if (lines.empty()) lines = fmt::format("{} ended (status {}) without a message\n", in.program, run.exitStatus);
        while (!lines.empty() && lines.back() == '\n') lines.pop_back();
        return fail(lines);
    }

    try {
        report.results = readResults(s, dir);
    } catch (const ResultError& e) {
        return fail(fmt::format("{} ended normally but its results cannot be read: {}", in.program, e.what()));
    }
    const Results& r = report.results;
    result["status"] = "ok";
    result["maxima"] = r.maxima;
    if (!r.details.is_null())
        for (const auto& [k, v] : r.details.items()) result[k] = v;
    result["curve"] = {{"file", "curve.csv"}, {"points", r.curve.points.size()}};
    try {
        writeFile(dir / "curve.csv", curveCsv(r.curve));
        report.hostSeconds += since(readStart);
        nlohmann::ordered_json plots = nlohmann::ordered_json::array();
        if (options.plots) {
            const auto plotStart = Clock::now();
            if (writePlots(r.curve, titleOf(s), dir / "plot.svg", dir / "plot.png")) plots = {"plot.svg", "plot.png"};
            report.plotSeconds = since(plotStart);
        }
        result["plots"] = plots;
        const auto jsonStart = Clock::now();
        writeFile(dir / "result.json", result.dump(2) + "\n");
        report.hostSeconds += since(jsonStart);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    report.ok = true;
    return report;
}

}  // namespace plumehost
