// A field-experiment data set as the evaluation reads it: a folder with a
// `release.toml` (the release's fixed facts and which columns hold the
// rest), a periods file (one row per averaging period: source and
// meteorology) and an observations file (one row per observed value:
// period, distance, value).
//
// Reading checks everything before anything is run: a missing column, a
// number that is not one or is out of range, an unknown stability class, a
// duplicate period, a period without observations, an observation of a
// period that is not listed. Each problem names the file, the line and the
// column; a data set with any problem is not evaluated at all.
//
// The rows are kept compactly (a period is its id and a few floats, an
// observation a distance and a value), so that a data set of a hundred
// thousand periods stays within some tens of megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plumehost::validation {

// A value of the source or meteorology: a fixed number for every period,
// or the column of the periods file that holds it.
struct Fact {
    std::optional<double> fixed;
    std::string column;
};

// The unit of the observed values: a concentration, or a concentration
// divided by the emission rate (the predictions are then divided by the
// period's emission rate too).
enum class ObservedUnit { MicrogramsPerCubicMetre, NanogramsPerCubicMetre, SecondsPerCubicMetre };

struct Band {
    std::string name;
    double from = 0, to = 0;  // m; from <= distance < to
};

struct Release {
    std::string name;        // shown in tables and plots
    std::string provenance;  // where the data come from
    std::filesystem::path periodsFile, observationsFile;
    // The periods file.
    std::string periodColumn = "period";
    // The source (a VALTOR point source).
    Fact Q, HS, DS, VS, TS, TA, ZR;
    int IOPT = 2;  // 1 urban, 2 rural
    // The meteorology of each period.
    Fact stabilityClass, windSpeed;
    double windHeight = 10;  // m above ground, where windSpeed was measured
    // The observations file.
    std::string obsPeriodColumn = "period", distanceColumn = "distance_m", observedColumn = "observed";
    ObservedUnit unit = ObservedUnit::MicrogramsPerCubicMetre;
    double averagingMinutes = 60;    // of the observations
    double averagingExponent = 0.2;  // p of the factor (60 / t)^p
    double detectionFloor = 0;       // in the observations' unit; 0: none
    // Observations of periods that the periods file does not list (their
    // meteorology is missing) are left out and counted, when the data set
    // says so; otherwise each is a problem.
    bool leaveOutUnlistedPeriods = false;
    std::vector<Band> bands;
};

// The inputs of one period, as the model takes them (before the wind is
// brought to 10 m).
struct Period {
    std::string id;
    std::uint32_t line = 0;  // in the periods file
    float Q = 0, HS = 0, DS = 0, VS = 0, TS = 0, TA = 0, ZR = 0;
    int stabilityClass = 0;  // 1 = A .. 6 = F
    float windSpeed = 0;     // m/s at the release's wind height
};

struct Observation {
    std::uint32_t period = 0;  // index into DataSet::periods
    std::uint32_t line = 0;    // in the observations file
    float distance = 0;        // m
    float observed = 0;        // in the release's unit
};

struct DataSet {
    std::filesystem::path folder;
    Release release;
    std::vector<Period> periods;                  // in file order
    std::vector<Observation> observations;        // grouped by period, in file order within each
    std::vector<std::uint32_t> firstObservation;  // per period, and one past the last
    std::size_t blankObservations = 0;            // observed cell blank: not observed
    std::size_t unlistedObservations = 0;         // of a period the periods file does not list
};

// The problems of a data set, each "file:line:column: message" (the first
// 50, then how many more); nothing of the data set is evaluated.
struct DataSetError : std::runtime_error {
    explicit DataSetError(std::vector<std::string> problems);
    std::vector<std::string> problems;
};

// The file that names a folder as a data set.
inline constexpr const char* kReleaseFile = "release.toml";

// Reads and checks the data set in `folder`. Throws DataSetError.
DataSet readDataSet(const std::filesystem::path& folder);

// The data sets a folder names: itself when it holds a release.toml, else
// each of its subfolders that holds one, in name order. Throws DataSetError
// when there is none.
std::vector<std::filesystem::path> dataSetFolders(const std::filesystem::path& folder);

// The highest 10-m wind that VALTOR takes for one stability class (m/s).
float classMaximumWind(int stabilityClass);
// The model's wind-profile exponent for a class and IOPT.
float profileExponent(int stabilityClass, int IOPT);

}  // namespace plumehost::validation
