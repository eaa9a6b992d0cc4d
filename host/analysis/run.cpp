// Running one scenario.
#include "host/analysis/run.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/values_file.h"
#include "host/core/files.h"
#include "host/core/input_files.h"
#include "host/core/launcher.h"
#include "host/core/outdir.h"
#include "host/output/plot.h"
#include "platform/clock.h"
#include "platform/version.h"

namespace plumehost {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The file a model program started by the host writes its values to.
constexpr const char* kValuesFile = "VALUES.OUT";

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

fs::path makeRunDirectory(const fs::path& wanted, const fs::path& parent, const std::string& stem) {
    std::error_code ec;
    if (!wanted.empty()) {
        if (fs::exists(wanted, ec)) {
            // Empty, or holding only the marker and lock of the tool (the
            // lock then says whether another run is at work there).
            bool empty = fs::is_directory(wanted, ec);
            for (const auto& e : fs::directory_iterator(wanted, ec))
                if (e.path().filename() != kMarkerFile && e.path().filename() != kLockFile) empty = false;
            if (!empty || ec)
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
    flush();
    return out;
}

namespace {

// The request of a run: the model input's, with the display the run
// leaves (what the error reporter reads) and the clock of the page headers.
engine::Request runRequest(const ModelInput& in) {
    engine::Request r = engineRequest(in);
    r.displayImage = true;
    r.time = platform::now();
    return r;
}

}  // namespace

nlohmann::ordered_json writeResultFiles(const Scenario& s, const RunReport& report, const fs::path& dir, bool plots,
                                        double* plotSeconds) {
    const Results& r = report.results;
    writeFile(dir / "curve.csv", curveCsv(r.table));
    if (const auto& at = report.assessment.location) {
        writeFile(dir / "zones.geojson", zonesGeoJson(*at, titleOf(s), report.assessment.zones));
        writeFile(dir / "zones.kml", zonesKml(*at, titleOf(s), report.assessment.zones));
    }
    nlohmann::ordered_json result = report.result;
    nlohmann::ordered_json drawn = nlohmann::ordered_json::array();
    if (plots) {
        const auto plotStart = Clock::now();
        if (writePlots(r.curve, titleOf(s), dir / "plot.svg", dir / "plot.png", plotMarks(s, report.assessment)))
            drawn = plotsDrawPng() ? nlohmann::ordered_json::array({"plot.svg", "plot.png"})
                                   : nlohmann::ordered_json::array({"plot.svg"});
        if (plotSeconds) *plotSeconds = since(plotStart);
    }
    result["plots"] = drawn;
    writeFile(dir / "result.json", result.dump(2) + "\n");
    return result;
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
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const auto& w : plausibilityWarnings(s))
        warnings.push_back({{"field", w.field}, {"value", w.value}, {"message", w.message}});
    result["warnings"] = warnings;
    const bool onDisk = !dir.empty();

    auto fail = [&](std::string message) {
        report.ok = false;
        report.message = std::move(message);
        result["status"] = "failed";
        result["message"] = report.message;
        if (onDisk) {
            try {
                writeFile(dir / "result.json", result.dump(2) + "\n");
            } catch (const std::exception& e) {
                // The failure is still reported, with this on top of it.
                report.message += std::string("\n") + e.what();
            }
        }
        return report;
    };

    RunFileLookup lookup;
    ModelValues values;
    const ResultParts parts = options.inProcess && !onDisk ? options.parts : ResultParts::Whole;
    if (parts == ResultParts::Maxima) {
        // The values alone; only a failure is run again whole, for its words.
        engine::Request request = engineRequest(in);
        request.valuesOnly = true;
        report.hostSeconds = since(hostStart);
        const auto modelStart = Clock::now();
        engine::Result run = engine::run(request);
        report.modelSeconds = since(modelStart);
        if (run.status == engine::Status::Failed) {
            RunOptions whole = options;
            whole.parts = ResultParts::Whole;
            return runScenario(s, dir, whole);
        }
        values = {std::move(run.valtor), std::move(run.puff), std::move(run.ktl)};
        lookup = [](const std::string&) -> const std::string* { return nullptr; };
    } else if (options.inProcess) {
        engine::Request request = runRequest(in);
        if (options.echo)
            request.consoleEcho = [](std::string_view b) {
                std::fwrite(b.data(), 1, b.size(), stdout);
                std::fflush(stdout);
            };
        report.hostSeconds = since(hostStart);
        const auto modelStart = Clock::now();
        engine::Result run = engine::run(request);
        report.modelSeconds = since(modelStart);
        report.console = run.console;
        const auto writeStart = Clock::now();
        for (const auto& f : in.files) report.files.emplace_back(f.name, f.content);
        if (request.model == engine::Model::Ktl)
            report.files.emplace_back("ErMsg.Dat", std::string(engine::ktlMessageFile()));
        for (auto& f : run.files) report.files.emplace_back(f.name, std::move(f.bytes));
        report.files.emplace_back("console.log", run.console);
        if (onDisk) {
            try {
                for (const auto& [name, bytes] : report.files) writeRunFile(dir / name, bytes);
            } catch (const std::exception& e) {
                return fail(e.what());
            }
        }
        report.hostSeconds += since(writeStart);
        if (run.status == engine::Status::Failed) {
            report.markerLeft = true;
            // The lines as a program's console output gives them, so that a
            // run in process and a run of the program report the same words.
            std::string lines = failureLines(run.console);
            if (lines.empty())
                for (const auto& m : run.messages) lines += m + "\n";
            if (lines.empty()) lines = fmt::format("{} ended without a message\n", in.program);
            while (!lines.empty() && lines.back() == '\n') lines.pop_back();
            return fail(lines);
        }
        values = {std::move(run.valtor), std::move(run.puff), std::move(run.ktl)};
        lookup = [&report](const std::string& name) -> const std::string* {
            for (const auto& [n, bytes] : report.files)
                if (n == name) return &bytes;
            return nullptr;
        };
    } else {
        const auto program = findProgram(in.program, options.binDir);
        if (!program)
            return fail(fmt::format("the {} program was not found ({}); build it or give --bin-dir", in.program,
                                    options.binDir.empty() ? "looked beside plumehost and on PATH"
                                                           : "looked in " + options.binDir.string()));
        try {
            for (const auto& f : in.files) writeFile(dir / f.name, f.content);
            // What the model was sent stays in the failure marker.
            writeFile(dir / "ERROR.OUT", in.marker);
            // KTL reads its message file from the current directory.
            if (in.program == "ktl") writeFile(dir / "ErMsg.Dat", std::string(engine::ktlMessageFile()));
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        report.hostSeconds = since(hostStart);

        const auto modelStart = Clock::now();
        ProgramRun run;
        try {
            run = runProgram(*program, dir, in.standardInput, options.echo, options.timeoutSeconds,
                             {"--values", kValuesFile});
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        report.modelSeconds = since(modelStart);
        report.console = run.output;
        try {
            writeRunFile(dir / "console.log", run.output);
        } catch (const std::exception& e) {
            return fail(e.what());
        }

        std::error_code ec;
        if (run.timedOut) return fail(fmt::format("{} was stopped after {} s", in.program, options.timeoutSeconds));
        if (fs::exists(dir / "ERROR.OUT", ec)) {
            report.markerLeft = true;
            std::string lines = failureLines(run.output);
            if (lines.empty())
                lines = fmt::format("{} ended (status {}) without a message\n", in.program, run.exitStatus);
            while (!lines.empty() && lines.back() == '\n') lines.pop_back();
            return fail(lines);
        }
        lookup = directoryLookup(dir);
    }

    const auto readStart = Clock::now();
    try {
        // A model program's reports hold rounded digits only; the program
        // writes its unrounded values to a file of their own, and those are
        // the run's values.
        if (!options.inProcess) {
            const std::string plotFile = in.program == "ktl" ? "graph.fil" : "GRAPH.FIL";
            if (!lookup(plotFile)) throw ResultError(plotFile + " is missing");
            const std::string* text = lookup(kValuesFile);
            if (!text) throw ResultError(std::string(kValuesFile) + " is missing");
            const auto model = engine::modelNamed(in.program);
            auto read = model ? engine::readValuesFile(*model, *text) : std::nullopt;
            if (!read) throw ResultError(std::string(kValuesFile) + " is not a values file of " + in.program);
            values = {std::move(read->valtor), std::move(read->puff), std::move(read->ktl)};
        }
        report.results = readResults(s, lookup, values, parts);
    } catch (const ResultError& e) {
        return fail(fmt::format("{} ended normally but its results cannot be read: {}", in.program, e.what()));
    }
    const Results& r = report.results;
    result["status"] = "ok";
    for (const auto& w : resultWarnings(s, r))
        result["warnings"].push_back({{"field", w.field}, {"value", w.value}, {"message", w.message}});
    result["maxima"] = r.maxima;
    result["controlling"] = r.controlling;
    if (!r.details.is_null())
        for (const auto& [k, v] : r.details.items()) result[k] = v;
    report.assessment = assess(s, r);
    addAssessmentJson(report.assessment, result);
    if (parts == ResultParts::Maxima) {
        report.hostSeconds += since(readStart);
        report.ok = true;
        return report;
    }
    result["curve"] = {{"file", "curve.csv"}, {"columns", r.table.header}, {"rows", r.table.rows.size()}};
    if (!onDisk) {
        result["plots"] = nlohmann::ordered_json::array();
        report.hostSeconds += since(readStart);
        report.ok = true;
        return report;
    }
    try {
        result = writeResultFiles(s, report, dir, options.plots, &report.plotSeconds);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    report.hostSeconds += since(readStart) - report.plotSeconds;
    report.ok = true;
    return report;
}

}  // namespace plumehost
