// One entry to the three models, in process.
//
// A run is given the model's own input as bytes, exactly the files the
// program finds in its directory ("DISTNUM", "IPUF.DAT", "KTLIN.DAT", the
// message file "ErMsg.Dat", a host's "ERROR.OUT") and VALTOR's answer
// stream, and returns every file the program would leave, as named byte
// buffers, with the console bytes, a status and, on failure, the model's
// own messages. The run sequence is the programs' own: the programs are
// thin mains over runProgram() below, so a run here and a run of the
// program on the same input give the same bytes.
//
// A run touches no file, reads no environment and keeps no state between
// calls: any number of threads may run any models at the same time.
//
//     engine::Request r;
//     r.model = engine::Model::Puff;
//     r.files = {{"IPUF.DAT", caseFile}};
//     engine::Result out = engine::run(r);
//     if (out.status == engine::Status::Completed) use(*out.file("PUFF.OUT"));
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace engine {

enum class Model { Valtor, Puff, Ktl };

// "valtor", "puff", "ktl".
std::string_view modelName(Model m);
std::optional<Model> modelNamed(std::string_view name);

enum class Status {
    Completed,      // normal end: "ERROR.OUT" removed
    Failed,         // the run stopped; "ERROR.OUT" stays
    PrinterFailed,  // reports complete, the printer copy did not go through
};
std::string_view statusName(Status s);  // "completed", "failed", "printer failed"

struct File {
    std::string name;
    std::string bytes;
};

struct Request {
    Model model = Model::Valtor;
    // The files of the run directory before the start.
    std::vector<File> files;
    // Names of folders in the run directory (a report file name may be one).
    std::vector<std::string> folders;
    // VALTOR's answers, as its standard input.
    std::string standardInput;
    // The date and time of the page headers.
    platform::LocalTime time{2026, 1, 2, 3, 4, 5};
    // Console bytes as they are written (a progress line), besides the
    // copy kept in Result::console. May be empty.
    std::function<void(std::string_view)> consoleEcho;
    // Also return the display the run leaves, as "DISPLAY.IMG" (what the
    // error reporter reads). The display starts from a "DISPLAY.IMG" among
    // the files when there is one.
    bool displayImage = false;
    // Run for the values alone: no report, plot or echo file is formed,
    // nothing is written to the console and no display is kept. Result
    // then holds the status, the values and, after a failure, the model's
    // messages (a failure's console and files are those of a whole run
    // only: run the request again without this to have them). Files,
    // console, consoleEcho and displayImage are left empty and unused.
    bool valuesOnly = false;
};

// ---- the values behind a complete run's reports, unrounded, in ug/m**3,
// m, m/s (the reports print them rounded to their fields' digits).

struct ValtorDistance {
    enum class Kind { Automated, Refined, Discrete };
    Kind kind = Kind::Automated;  // Refined: the maximum search of an automated pass
    int pass = 0;                 // 1-based within its kind
    float terrainHeight = 0, distance = 0, concentration = 0;
    int stabilityClass = 0;  // 1..6; 0 when nothing was computed there
    float wind10m = 0, windStack = 0, mixingHeight = 0, plumeHeight = 0, sigmaY = 0, sigmaZ = 0;
    std::string downwash;  // "NO", "SS", "HS", "NA" or blank
};

struct ValtorComplexRow {
    float terrainHeight = 0, distance = 0;
    float concentration24h = 0;  // the larger of the two procedures
    float stableConcentration = 0, stablePlumeHeight = 0;
    float simpleConcentration = 0, simplePlumeHeight = 0;
    int simpleStabilityClass = 0;
    float simpleWind10m = 0, simpleWindStack = 0;
};

struct ValtorValues {
    std::vector<ValtorDistance> distances;  // in the order computed
    std::vector<ValtorComplexRow> complexTerrain;
    float simpleMax = 0, simpleDistance = 0, simpleTerrainHeight = 0;
    float complexMax = 0, complexDistance = 0, complexTerrainHeight = 0;
    float cavityConcentration[2] = {0, 0}, cavityLength[2] = {0, 0};
    float fumigationMax = 0, fumigationDistance = 0;
    float shorelineMax = 0, shorelineDistance = 0;
};

struct PuffSamplingTime {
    float maxConcentration = 0, maxDistance = 0;  // beyond the minimum distance
    char stability = ' ';                         // 'U', 'N' or 'S'
    std::vector<float> concentrations;            // at PuffValues::distances
    std::vector<char> stabilities;                // blank where the concentration is 0
};

struct PuffValues {
    std::vector<float> distances;  // the 12 standard distances
    PuffSamplingTime times[5];     // instantaneous, 1, 5, 15, 60 min
    int selected = 1;              // ISEL, 1..5
    float minimumDistance = 0;     // DMIN
};

struct KtlReceptor {
    float distance = 0, concentration = 0, ppm = 0, windSpeed = 0;
    std::string stability;  // "A".."F"
};

struct KtlCase {
    float windSpeed = 0;
    std::string stability;
    int dense = 0;  // 0 not dense, 1 dense, 2 the combination cannot occur
    float touchdownDistance = 0, touchdownConcentration = 0;
};

struct KtlValues {
    std::vector<KtlReceptor> receptors;  // in the order given
    float maxConcentration = 0, maxPpm = 0, maxDistance = 0, maxWindSpeed = 0;
    std::string maxStability;
    // The touchdown of the case that gives the maximum (0 when none).
    float touchdownDistance = 0, touchdownConcentration = 0;
    bool dense = true;     // false: no case was dense
    std::string notDense;  // then the report's words
    std::vector<KtlCase> cases;
};

struct Result {
    Status status = Status::Failed;
    // Every file the run wrote and "ERROR.OUT" when it is left, in the
    // order each was first written. Inputs the run did not rewrite are not
    // repeated.
    std::vector<File> files;
    // The console bytes, as a program with its output redirected writes them.
    std::string console;
    // On failure, the model's own message lines (what the error reporter
    // would show); empty after a normal end.
    std::vector<std::string> messages;
    // After a normal end, the values of the model that ran.
    std::optional<ValtorValues> valtor;
    std::optional<PuffValues> puff;
    std::optional<KtlValues> ktl;

    // The file of that name, or nullptr.
    const std::string* file(std::string_view name) const;
};

// Limits on what a request may hold; beyond them the run fails at once
// with a message naming the input.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;  // one input file
inline constexpr std::size_t kMaxRecordBytes = 1u << 20;  // one line of a text input

// Runs one model in memory. Never throws for anything the input holds: a
// bad input is a failed run with the model's messages (or, for input no
// model could read, a message of the engine's: not UTF-8 text, a NUL byte,
// a line or file beyond the limits above).
Result run(const Request& request);

// The program of model M in the current directory: the failure marker, the
// terminal or redirected console (its display image kept in the
// directory), the model's files read and written there, answers from
// standard input. Returns the exit status: 0 after a normal end, 1 after a
// failure, 2 when only the printer copy failed (VALTOR). Every file of the
// run is then written and closed and the console has sent its bytes; how
// the process ends is the program's main's choice. Each model's program is
// in a source of its own, so that a program's link takes no other model's
// code. With a `valuesFile` name (a file of the directory), a complete run
// also writes its unrounded values there (engine/values_file.h), for a
// host that starts the program; a file that cannot be written fails the
// run (status 1).
template <Model M>
int runProgram(const char* valuesFile = nullptr);
template <>
int runProgram<Model::Valtor>(const char* valuesFile);
template <>
int runProgram<Model::Puff>(const char* valuesFile);
template <>
int runProgram<Model::Ktl>(const char* valuesFile);

// The message file "ErMsg.Dat" that KTL is shipped with, for hosts to put
// into a KTL run's files.
std::string_view ktlMessageFile();

// ---- facts of the models that hosts need

namespace valtor {
// "GRAPH.FIL" holds at most this many automated-distance points.
inline constexpr int kPlotPoints = 76;
// The terrain summary lists at most this many entries.
inline constexpr int kTerrainEntries = 50;
// True when the model asks the fumigation questions: rural (IOPT 2),
// release height of 10 m or more, not an area source.
bool fumigationAsked(int IOPT, float releaseHeight, bool areaSource);
// The effective release height (m) of a flare of stack height HSTK (m)
// and heat release H (cal/s), as the model computes it.
float flareReleaseHeight(float HSTK, float H);
// The largest single wind speed (m/s at 10 m) the model takes for
// stability class IST (1..6).
float maxSingleWindSpeed(int IST);
// The automated-distance table (m).
std::span<const float> automatedDistances();
// Distance evaluations of the automated passes as the model counts them
// for its progress line: the first pass as 52 less the table distances
// that do not exceed its XMIN.
int firstPassCount(float firstXmin);
// The ten fields of a distance-table row of "VALTOR3.OUT", read through
// the record description the model writes them with: distance,
// concentration, stability class, 10 m wind, stack wind, mixing height,
// plume height, sigma-y, sigma-z, downwash label. nullopt when the line is
// too short to be such a row.
std::optional<std::vector<std::string>> distanceRowFields(std::string_view line);
}  // namespace valtor

}  // namespace engine
