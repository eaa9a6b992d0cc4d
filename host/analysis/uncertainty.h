// Uncertainty studies: how the spread of a scenario's inputs carries through
// to the model's maxima, and which input matters most.
//
// A scenario's [uncertainty] table gives a distribution to any of its real
// fields, keyed by the field's dotted name as sweep columns name it:
//
//     [uncertainty]
//     "source.Q"  = { distribution = "normal", cv = 0.2, truncate = true }
//     "source.TS" = { distribution = "uniform", min = 420.0, max = 480.0 }
//     correlations = [["source.Q", "source.TS", 0.5]]
//
// The study draws a Latin hypercube sample of the inputs (reproducible from
// its seed on any machine and any number of threads), runs every sample in
// process, and summarises each maximum: mean, sd, percentiles, where the
// deterministic value lies, and the partial rank correlation of each input
// with it. A sample that the checks or the model refuse is counted and
// reported with its message.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "host/core/scenario.h"
#include "host/core/uncertainty_plan.h"

namespace plumehost {

// n samples of every input: values[j][i] is input j in sample i, rounded to
// the single precision the model reads. Input j's Latin hypercube comes
// from its own stream (the seed mixed with the field's name), so adding an
// input leaves the others' values as they were; the rank correlations,
// when the plan has them, reorder the columns (Iman-Conover). Throws
// std::invalid_argument when n is too small for the correlations.
std::vector<std::vector<double>> sampleInputs(const UncertaintyPlan& plan, std::size_t n, std::uint64_t seed);

struct UncertaintyOptions {
    std::size_t samples = 1000;
    std::uint64_t seed = 1;
    unsigned jobs = 0;     // 0: one per core
    bool progress = true;  // a bar on standard error when it is a terminal
    // When given, counts the samples done as they end (a host that shows
    // its own progress reads it from another thread).
    std::atomic<std::size_t>* samplesDone = nullptr;
};

// One field of a run's maxima, as the column "procedure.quantity": its
// text as samples.csv gives it, and its value when it is a number.
struct MaximumCell {
    std::string column;
    std::string text;
    std::optional<double> number;
};
std::vector<MaximumCell> maximumCells(const nlohmann::ordered_json& maxima);

struct SampleRun {
    bool ok = false;
    std::string refusedBy;  // "check" or "model" when not ok
    std::string message;    // the checks' problems or the model's lines
    // The maxima, flattened. When they have the deterministic run's
    // columns in its order (the usual case), `layoutAsWritten` is set and
    // the cells leave their column names empty, to keep large studies
    // small: sampleValue() reads them either way.
    std::vector<MaximumCell> cells;
    bool layoutAsWritten = false;
};

struct UncertaintyStudy {
    toml::table document;  // the scenario without its [uncertainty] table
    std::string where;     // the scenario's name in messages
    std::string model, title;
    UncertaintyPlan plan;
    std::size_t samples = 0;
    std::uint64_t seed = 0;
    std::vector<std::vector<double>> values;  // values[input][sample]
    nlohmann::ordered_json deterministic;     // the maxima of the scenario as written
    std::vector<MaximumCell> deterministicCells;
    std::vector<SampleRun> runs;  // one per sample
    std::size_t ok = 0, refusedByCheck = 0, refusedByModel = 0;
    double seconds = 0;  // wall time of the sample runs
};

// A scenario or a study that cannot start: its problems, each as the
// checks word them.
struct StudyProblems : std::runtime_error {
    std::vector<Problem> problems;
    explicit StudyProblems(std::vector<Problem> p);
};

// Checks the scenario document (which needs an [uncertainty] table) and the
// options and draws the sample; nothing runs yet. Throws StudyProblems.
UncertaintyStudy planUncertainty(const toml::table& doc, const std::string& where, const UncertaintyOptions& options);
// Runs the scenario as written for the deterministic maxima, then every
// sample, on options.jobs threads. Throws std::runtime_error when the
// scenario as written fails in the model.
void runStudy(UncertaintyStudy& study, const UncertaintyOptions& options);
// Both.
UncertaintyStudy runUncertainty(const toml::table& doc, const std::string& where, const UncertaintyOptions& options);

// The value in a column ("simple_terrain.concentration_ug_m3") of sample i
// (from 0); none when the sample was refused or has no number there.
std::optional<double> sampleValue(const UncertaintyStudy& study, std::size_t i, const std::string& column);

// The maxima a study summarises, as "procedure.quantity": every
// concentration (and KTL's ppm) the runs report, those of the
// deterministic run first.
std::vector<std::string> studyMaxima(const UncertaintyStudy& study);
// The maximum the distribution plot shows: VALTOR's simple-terrain
// maximum, PUFF's selected averaging time, KTL's offsite maximum (or the
// first maximum when the run has none of those).
std::string mainMaximum(const UncertaintyStudy& study);

// summary.json: inputs, sample counts, refused samples with their
// messages, statistics and sensitivities of each maximum.
nlohmann::ordered_json summarize(const UncertaintyStudy& study);
// samples.csv: sample, status, refused_by, message, each input, every
// field of the maxima.
std::string samplesCsv(const UncertaintyStudy& study);
// sensitivity.csv: one row per input, one column per maximum, the PRCC.
std::string sensitivityCsv(const nlohmann::ordered_json& summary);

// Writes samples.csv, summary.json, sensitivity.csv and (with `plots`)
// distribution.svg/.png and tornado.svg/.png into `dir`, an out directory
// the caller has claimed (claimOutDirectory), each whole or not at all.
// Returns the names written.
std::vector<std::string> writeStudy(const UncertaintyStudy& study, const nlohmann::ordered_json& summary,
                                    const std::filesystem::path& dir, bool plots);

}  // namespace plumehost
