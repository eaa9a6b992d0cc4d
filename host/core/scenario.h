// Scenario files: one model run described by named fields with units.
//
// A scenario is read from TOML into one of three plain structs, with every
// field checked for presence, type, range and consistency before anything
// is written for a model. Checking never stops at the first fault: every
// problem found is reported, each naming the field, the value and what is
// allowed.
#pragma once

#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "host/core/assessment.h"

namespace plumehost {

// One fault of a scenario: where it is ("scenario.toml:12", "row 3"), the
// dotted field name and the message ("= -5: must be greater than 0 (g/s)").
struct Problem {
    std::string where;
    std::string field;
    std::string message;
};
std::string describe(const Problem& p);

// ---- VALTOR -------------------------------------------------------------

enum class SourceType { Point, Flare, Area };

struct Building {
    float HB = 0.0f;  // m, building height
    float HL = 0.0f;  // m, one horizontal dimension
    float HW = 0.0f;  // m, the other (the model orders the two itself)
};

struct TerrainPair {
    float HTER = 0.0f;  // m above stack base
    float X = 0.0f;     // m downwind
};

struct ComplexTerrain {
    std::vector<TerrainPair> pairs;
    bool continueSimple = true;  // go on with the simple-terrain procedures
};

struct AutomatedPass {
    float HTER = 0.0f;  // m, asked only over simple elevated terrain
    float XMIN = 1.0f;  // m
    float XMAX = 50000.0f;

    // The distances the model computes in the pass: XMIN (below 1 counts
    // as 1), then each distance of its table beyond XMIN up to XMAX.
    int points() const;
};

struct DiscretePass {
    float HTER = 0.0f;             // m, asked only over simple elevated terrain
    std::vector<float> distances;  // m, each 1..100000
};

struct Fumigation {
    std::optional<float> XS;  // m to the shoreline; given = shoreline fumigation too
};

struct ValtorScenario {
    std::string title;
    SourceType source = SourceType::Point;
    // Point: Q HS DS VS TS TA ZR; flare: Q HSTK H ZR; area: Q HS S ZR.
    float Q = 0.0f;     // g/s
    float HS = 0.0f;    // m
    float DS = 0.0f;    // m
    float VS = 0.0f;    // m/s
    float TS = 0.0f;    // K
    float TA = 0.0f;    // K
    float ZR = 0.0f;    // m
    float HSTK = 0.0f;  // m, flare stack height
    float H = 0.0f;     // cal/s, flare heat release
    float S = 0.0f;     // m, side of the square area
    int IOPT = 2;       // 1 urban, 2 rural
    std::optional<Building> building;
    std::optional<ComplexTerrain> complexTerrain;
    bool simpleTerrain = false;
    int IMET = 1;
    int IST = 0;                           // class 1..6 for IMET 2 and 3
    float UINP = 0.0f;                     // m/s for IMET 3
    std::vector<AutomatedPass> automated;  // empty: no automated distances
    std::vector<DiscretePass> discrete;    // empty: no discrete distances
    std::optional<Fumigation> fumigation;
    bool hardcopy = false;
    // [averaging] and [limits]: estimates for longer periods and limits.
    std::optional<Averaging> averaging;
    std::optional<Limits> limits;
    std::optional<Location> location;
    std::optional<ReportInfo> report;

    // The release height the model works with: HS, or for a flare the
    // effective height computed from HSTK and H exactly as the model does.
    float releaseHeight() const;
    // True when the model goes on past the complex-terrain procedure.
    bool simpleProcedures() const { return !complexTerrain || complexTerrain->continueSimple; }
    // True when the model asks the fumigation question.
    bool fumigationAsked() const;
};

// ---- PUFF ---------------------------------------------------------------

struct PuffSource {
    float QMASS = 0.0f;  // g
    float HREL = 0.0f;   // m
    float SR0 = 0.0f;    // m
    float SZ0 = 0.0f;    // m
};

struct PuffMeteorology {
    float UWIND = 0.0f;  // m/s
    float ZMIX = 0.0f;   // m
    float TSAMP = 0.0f;  // s
    int KCAT = 2;        // 1 unstable, 2 neutral, 3 stable
};

struct PuffReceptor {
    float XREC = 0.0f;  // km downwind
    float YREC = 0.0f;  // m from the puff centre
    float ZREC = 0.0f;  // m above ground
};

struct PuffCase {
    std::optional<PuffSource> source;
    std::optional<PuffMeteorology> meteorology;
    std::optional<std::vector<PuffReceptor>> receptors;
    std::optional<float> CCRIT;  // g/m**3
    int ISEL = 1;                // 1 inst., 2 1 min, 3 5 min, 4 15 min, 5 60 min
    std::optional<float> DMIN;   // km, last case only
};

struct PuffScenario {
    std::string title;
    std::vector<PuffCase> cases;  // the last one runs the summary
    std::optional<Concern> concern;
    std::optional<Location> location;
    std::optional<ReportInfo> report;
};

// ---- KTL ----------------------------------------------------------------

struct KtlScenario {
    std::string title;
    float emissionRate = 0.0f;             // kg/s
    float exitVelocity = 0.0f;             // m/s
    float stackDiameter = 0.0f;            // m
    float exitTemperature = 0.0f;          // K
    float stackHeight = 0.0f;              // m
    float pollutantVolPercent = 0.0f;      // volume %
    float exhaustMolWeight = 0.0f;         // g/mol
    float exhaustMassFlow = 0.0f;          // kg/s
    float pollutantMolWeight = 0.0f;       // g/mol
    float releaseDuration = 0.0f;          // min
    float averagingTime = 0.0f;            // min
    int outputOption = 2;                  // 0 console, 1 printer, 2 file
    std::vector<float> windSpeeds;         // m/s, 1..9
    std::vector<float> receptorDistances;  // m, 1..30
    std::vector<float> ambientTemps;       // K, six: classes A..F
    int ruralFlag = 1;                     // 0 urban, 1 rural
    std::string outputFileName = "KTL.OUT";
    int plotFlag = 0;
    std::optional<Concern> concern;
    std::optional<Location> location;
    std::optional<ReportInfo> report;
};

using Scenario = std::variant<ValtorScenario, PuffScenario, KtlScenario>;

std::string_view modelName(const Scenario& s);  // "valtor", "puff", "ktl"
const std::string& titleOf(const Scenario& s);
// The scenario's [report] table, when it gives one.
const std::optional<ReportInfo>& reportInfoOf(const Scenario& s);

// A field given with a unit and the value it stands for in the model's unit.
struct Conversion {
    std::string field;    // dotted name
    std::string written;  // as written, "177 degC"
    float value = 0.0f;   // 450.15
    std::string unit;     // the model's unit, "K"
};

// A value that the model takes but that looks like a slip (a temperature
// in degrees Celsius, g/s typed as kg/s): the run goes on.
struct Warning {
    std::string field;    // dotted name
    std::string value;    // as the model takes it
    std::string message;  // what is odd and the likely slip
};
std::string describe(const Warning& w);

// A real-valued field the scenario gives, by its dotted name as sweep
// columns give it ("source.Q", "automated.1.XMAX"), with its value and the
// range the checks allow.
struct NumberField {
    std::string name;
    float value = 0.0f;
    float lo = -FLT_MAX, hi = FLT_MAX;
    bool loOpen = false;  // lo itself is not allowed (hi always is)
    std::string allowed;  // as the checks say it: "greater than 0 g/s"
};

// A field the checker read for a document, as it checks it: a machine-
// readable record of every getter call, in the order of the checks, so that
// a form can be built from the checker itself. The fields read depend on
// the document (a flare source reads HSTK, an absent [building] none of its
// fields).
struct FieldInfo {
    std::string path;  // dotted, list entries counted from 1: "automated[1].XMIN"
    std::string kind;  // "real", "integer", "choice", "flag", "text", "reals", "table", "list"
    bool required = false;
    bool present = false;            // the document gives it
    std::string allowed;             // in words, as the messages say it: "greater than 0 g/s"
    std::string unit;                // "g/s", "m"; empty when the field has none
    std::optional<double> min, max;  // bounds of a real or whole number
    bool minExclusive = false;
    std::vector<int> choices;                // "choice": the allowed values
    std::size_t minCount = 0, maxCount = 0;  // "reals": list lengths
    // Optional fields of one table that are alternatives of one kind share
    // a group ("period": the keys of [limits]): a form offers each as a
    // key to choose from a list with its value beside it.
    std::string group;
    std::string fallback;  // what an absent optional field stands for ("0.9"); empty when nothing
    // The host sets it for its own use of the model's files (where the
    // report goes and under what name): a form leaves it as the document
    // has it and does not offer it.
    bool hostSet = false;
};

struct Parsed {
    std::optional<Scenario> scenario;  // set only when there are no problems
    std::vector<Problem> problems;
    std::vector<NumberField> numbers;  // in the order they were read
    std::vector<Conversion> conversions;
    std::vector<Warning> warnings;
    std::vector<FieldInfo> fields;  // what was checked, each path once
};

// The one reading of a number written as text (a sweep's cell): decimal
// digits with an optional sign, point and exponent ("12", "-0.5", "2.5e3",
// ".5"). Hexadecimal, "inf", "nan", blanks and anything else are not
// numbers; a whole number beyond 64 bits is the real number it is (the
// checks then say what the field allows), and a real beyond double range
// (1e400) is out of range, never clamped. TOML integers written in
// hexadecimal, octal or binary are refused by the checks likewise.
struct NumberText {
    enum class Kind { NotANumber, Whole, Real, OutOfRange };
    Kind kind = Kind::NotANumber;
    std::int64_t whole = 0;
    double real = 0;
};
NumberText readNumberText(std::string_view text);

// The plausibility warnings of a checked scenario (plumehost/warnings.cpp).
std::vector<Warning> plausibilityWarnings(const Scenario& s);
// Values that pass the field checks but would overflow the model's
// single-precision arithmetic, as problems naming the field.
std::vector<Problem> modelLimitProblems(const Scenario& s, const std::string& where);

// Checks a parsed TOML document. `where` names the origin in messages (a
// file name; line numbers are added from the document when it has them).
Parsed readScenario(const toml::table& doc, const std::string& where);
// Parses TOML text, then checks it; a syntax error is one problem.
Parsed parseScenario(std::string_view text, const std::string& where);
// Reads and checks a scenario file.
Parsed loadScenario(const std::string& path);

}  // namespace plumehost
