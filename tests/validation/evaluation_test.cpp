// The shipped data sets evaluated by the built command: the scorecard equals
// the stored one (a change to the model's numbers shows here as a change in
// the evaluation), the files and plots are there, and a period's pairs are
// what `plumehost run` gives for the scenario a person writes for it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/sweep/sweep.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = VALIDATION_DATA;
const fs::path kStored = VALIDATION_SCORECARD;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int run(const std::string& args, const fs::path& log) {
    const std::string command = std::string(PLUMEHOST_PROGRAM) + " " + args + " > " + log.string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ShippedDataSets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = fs::temp_directory_path() / ("validation-shipped-" + std::to_string(getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
        status_ = run("validate " + kData.string() + " --out " + (work_ / "out").string() + " --jobs 2",
                      work_ / "validate.log");
    }
    static void TearDownTestSuite() {
        if (!testing::Test::HasFailure()) fs::remove_all(work_);
    }
    static fs::path work_;
    static int status_;
};
fs::path ShippedDataSets::work_;
int ShippedDataSets::status_ = -1;

TEST_F(ShippedDataSets, TheScorecardIsTheStoredOne) {
    ASSERT_EQ(status_, 0) << readAll(work_ / "validate.log");
    EXPECT_EQ(readAll(work_ / "out" / "scorecard.json"), readAll(kStored))
        << "the evaluation changed: compare " << (work_ / "out" / "scorecard.json") << " with " << kStored;
    for (const char* set : {"prairie_grass", "kincaid"}) {
        EXPECT_TRUE(fs::is_regular_file(work_ / "out" / set / "pairs.csv")) << set;
        for (const char* plot : {"scatter", "quantiles", "residuals-distance", "residuals-class"})
            EXPECT_GT(fs::file_size(work_ / "out" / set / (std::string(plot) + ".png")), 1000u) << set << plot;
    }
    // The printed tables: one per data set and variant, a row per band.
    const std::string log = readAll(work_ / "validate.log");
    EXPECT_NE(log.find("Prairie Grass: 44 periods, 212 pairs in s/m3; 8 observations blank"), std::string::npos);
    EXPECT_NE(log.find("Kincaid: 340 periods, 2412 pairs in ug/m3; 49 observations of periods without meteorology"),
              std::string::npos);
    EXPECT_NE(log.find("paired, predictions times the averaging factor 1.431"), std::string::npos);
}

// A period by hand: the scenario written from its row of the data set, run
// with `plumehost run`, gives the model values of its pairs.
struct HandScenario {
    const char* set;
    const char* period;
    const char* toml;
    double tolerance;  // relative; 0: exactly
};

// Prairie Grass: winds at 1 m brought to 10 m by the power law,
// u10 = u1 x 10^p with p = 0.10 (C), 0.35 (E), 0.55 (F); E and F beyond the
// class's highest single wind (5 and 4 m/s) take that wind.
const HandScenario kHand[] = {
    {"prairie_grass", "1956-07-10T14",  // C, 4.02 x 10^0.1 = 5.061 m/s
     R"(model = "valtor"
title = "PRAIRIE GRASS 1956-07-10T14"
[source]
type = "point"
Q = 89.9
HS = 0.46
DS = 0.0
VS = 0.0
TS = 304.4
TA = 304.4
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 3
IST = 3
UINP = 5.061
[[discrete]]
distances = [50.0, 100.0, 200.0, 400.0, 800.0]
)",
     1e-3},
    {"prairie_grass", "1956-07-22T20",  // E, 6.2 x 10^0.35 = 13.9 m/s: 5 m/s
     R"(model = "valtor"
title = "PRAIRIE GRASS 1956-07-22T20"
[source]
type = "point"
Q = 61.1
HS = 0.46
DS = 0.0
VS = 0.0
TS = 292.7
TA = 292.7
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 3
IST = 5
UINP = 5.0
[[discrete]]
distances = [400.0, 800.0]
)",
     0},
    {"prairie_grass", "1956-08-11T23",  // F, 1.37 x 10^0.55 = 4.87 m/s: 4 m/s
     R"(model = "valtor"
title = "PRAIRIE GRASS 1956-08-11T23"
[source]
type = "point"
Q = 40.0
HS = 0.46
DS = 0.0
VS = 0.0
TS = 291.8
TA = 291.8
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 3
IST = 6
UINP = 4.0
[[discrete]]
distances = [50.0, 100.0, 200.0, 400.0, 800.0]
)",
     0},
    {"kincaid", "1980-04-20T14",  // C, the 10-m wind as given
     R"(model = "valtor"
title = "KINCAID 1980-04-20T14"
[source]
type = "point"
Q = 10.2
HS = 187.0
DS = 9.0
VS = 14.6
TS = 416.0
TA = 298.4
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 3
IST = 3
UINP = 2.7
[[discrete]]
distances = [3408.0, 5158.0, 6243.0, 10677.0, 14522.0, 18930.0]
)",
     0},
    {"kincaid", "1980-04-22T16",  // D
     R"(model = "valtor"
title = "KINCAID 1980-04-22T16"
[source]
type = "point"
Q = 13.0
HS = 187.0
DS = 9.0
VS = 32.0
TS = 432.0
TA = 302.5
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 3
IST = 4
UINP = 9.5
[[discrete]]
distances = [3100.0, 4611.0, 6486.0, 9804.0, 13679.0, 18701.0]
)",
     0},
    {"kincaid", "1980-05-01T21",  // F, a 10-m wind of 0.89 m/s raised to 1 m/s
     R"(model = "valtor"
title = "KINCAID 1980-05-01T21"
[source]
type = "point"
Q = 11.6
HS = 187.0
DS = 9.0
VS = 32.1
TS = 447.0
TA = 288.4
ZR = 0.0
IOPT = 2
[meteorology]
IMET = 3
IST = 6
UINP = 1.0
[[discrete]]
distances = [4915.0, 7399.0, 8974.0, 15518.0, 19245.0, 31352.0, 49328.0]
)",
     0},
};

TEST_F(ShippedDataSets, APeriodIsTheScenarioWrittenByHand) {
    ASSERT_EQ(status_, 0) << readAll(work_ / "validate.log");
    for (const HandScenario& h : kHand) {
        SCOPED_TRACE(std::string(h.set) + " " + h.period);
        const fs::path toml = work_ / (std::string(h.period) + ".toml"), dir = work_ / h.period;
        std::ofstream(toml) << h.toml;
        ASSERT_EQ(run("run " + toml.string() + " --out " + dir.string() + " --no-plots", work_ / "run.log"), 0)
            << readAll(work_ / "run.log");
        const auto result = nlohmann::json::parse(readAll(dir / "result.json"));
        const auto& points = result["series"]["discrete"][0]["points"];

        const plumehost::CsvTable pairs = plumehost::parseCsv(readAll(work_ / "out" / h.set / "pairs.csv"));
        auto column = [&](const char* name) {
            return std::find(pairs.header.begin(), pairs.header.end(), name) - pairs.header.begin();
        };
        const auto cPeriod = column("period"), cDistance = column("distance_m"), cModel = column("model_1h_ug_m3");
        std::size_t matched = 0;
        for (const auto& row : pairs.rows) {
            if (row[cPeriod] != h.period) continue;
            const double x = std::stod(row[cDistance]), model = std::stod(row[cModel]);
            bool found = false;
            for (const auto& p : points)
                if (p["distance_m"].get<double>() == x) {
                    found = true;
                    const double byHand = p["concentration_ug_m3"].get<double>();
                    if (h.tolerance == 0) EXPECT_EQ(model, byHand) << "at " << x << " m";
                    else EXPECT_NEAR(model, byHand, h.tolerance * byHand) << "at " << x << " m";
                }
            EXPECT_TRUE(found) << "no hand-written distance " << x;
            ++matched;
        }
        EXPECT_EQ(matched, points.size());
    }
}

// A large data set runs in little memory: the rows are kept compactly and
// pairs.csv is written a line at a time. 20,000 periods of five
// observations (a copy of the Prairie Grass runs under new names) stay
// below 64 MB of resident memory (a hundred thousand periods, in the
// benchmark script, take some 45 MB).
TEST(LargeDataSet, RunsInBoundedMemory) {
    const fs::path dir = fs::temp_directory_path() / ("validation-large-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "set");
    const fs::path pg = kData / "prairie_grass";
    std::ofstream(dir / "set" / "release.toml") << readAll(pg / "release.toml");
    const plumehost::CsvTable runs = plumehost::parseCsv(readAll(pg / "runs.csv"));
    const plumehost::CsvTable arcs = plumehost::parseCsv(readAll(pg / "arcs.csv"));
    {
        std::ofstream r(dir / "set" / "runs.csv"), a(dir / "set" / "arcs.csv");
        r << "run,emission_g_s,wind_speed_m_s,air_temperature_K,stability_class,mixing_height_m\n";
        a << "run,distance_m,observed_c_over_q_s_m3\n";
        constexpr int kPeriods = 20000;
        for (int i = 0; i < kPeriods; ++i) {
            const auto& run = runs.rows[static_cast<std::size_t>(i) % runs.rows.size()];
            const std::string name = "P" + std::to_string(i);
            r << name;
            for (std::size_t c = 1; c < run.size(); ++c) r << "," << run[c];
            r << "\n";
            for (const auto& arc : arcs.rows)
                if (arc[0] == run[0]) a << name << "," << arc[1] << "," << arc[2] << "\n";
        }
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(PLUMEHOST_PROGRAM, "plumehost", "validate", (dir / "set").c_str(), "--out", (dir / "out").c_str(),
                "--no-plots", "--jobs", "2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto card = nlohmann::json::parse(readAll(dir / "out" / "scorecard.json"));
    EXPECT_EQ(card["data_sets"][0]["periods"], 20000);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kB of resident memory";
#endif
    fs::remove_all(dir);
}

}  // namespace
