// Data sets: what a good one reads as, and each kind of bad input named by
// file, line and column, with nothing evaluated or written.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/validation/dataset.h"

namespace fs = std::filesystem;
namespace pv = plumehost::validation;

namespace {

const char* const kRelease =
    "name = \"Test\"\n"
    "[source]\n"
    "Q = { column = \"q\" }\n"
    "HS = 10.0\n"
    "DS = 1.0\n"
    "VS = 5.0\n"
    "TS = 400.0\n"
    "TA = 293.0\n"
    "[meteorology]\n"
    "stability_class = { column = \"class\" }\n"
    "wind_speed = { column = \"wind\" }\n";
const char* const kPeriods =
    "period,q,class,wind\n"
    "p1,10,4,5\n"
    "p2,20,D,3\n";
const char* const kObservations =
    "period,distance_m,observed\n"
    "p1,500,3.5\n"
    "p1,1000,\n"
    "p2,500,0\n";

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A data set in a fresh folder: the good files with some replaced.
fs::path dataSet(const std::string& name, const std::map<std::string, std::string>& replaced = {}) {
    const fs::path dir = fs::temp_directory_path() / ("validation-dataset-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::map<std::string, std::string> files = {{"release.toml", kRelease},
                                                {"periods.csv", kPeriods},
                                                {"observations.csv", kObservations}};
    for (const auto& [file, text] : replaced) files[file] = text;
    for (const auto& [file, text] : files) write(dir / file, text);
    return dir;
}

TEST(ValidationDataSet, AGoodDataSetReadsAsWritten) {
    const fs::path dir = dataSet("good");
    const pv::DataSet d = pv::readDataSet(dir);
    ASSERT_EQ(d.periods.size(), 2u);
    EXPECT_EQ(d.periods[1].id, "p2");
    EXPECT_EQ(d.periods[1].stabilityClass, 4);  // "D"
    EXPECT_EQ(d.periods[1].Q, 20.0f);
    EXPECT_EQ(d.periods[1].HS, 10.0f);
    EXPECT_EQ(d.periods[1].windSpeed, 3.0f);
    // The blank observation is counted and left out; the zero is kept.
    ASSERT_EQ(d.observations.size(), 2u);
    EXPECT_EQ(d.blankObservations, 1u);
    EXPECT_EQ(d.observations[1].period, 1u);
    EXPECT_EQ(d.observations[1].observed, 0.0f);
    EXPECT_EQ(d.firstObservation, (std::vector<std::uint32_t>{0, 1, 2}));
    fs::remove_all(dir);
}

struct BadCase {
    const char* name;
    const char* file;
    const char* text;
    const char* message;  // the start of the first problem, after the folder
};

const BadCase kBadCases[] = {
    {"missing_column", "periods.csv", "period,q,class\np1,10,4\np2,20,4\n",
     "periods.csv:1: has no column \"wind\" (meteorology.wind_speed in release.toml names it"},
    {"period_without_observations", "observations.csv", "period,distance_m,observed\np1,500,3.5\n",
     "periods.csv:3: period \"p2\" has no observation in"},
    {"observation_without_period", "observations.csv", "period,distance_m,observed\np1,500,3.5\np2,500,1\np9,500,1\n",
     "observations.csv:4:1: period = \"p9\": is not a period of"},
    {"negative_observation", "observations.csv", "period,distance_m,observed\np1,500,3.5\np2,500,-1\n",
     "observations.csv:3:3: observed = \"-1\": must not be negative"},
    {"text_for_a_distance", "observations.csv", "period,distance_m,observed\np1,500,3.5\np2,far,1\n",
     "observations.csv:3:2: distance_m = \"far\": is not a number"},
    {"distance_beyond_the_model", "observations.csv", "period,distance_m,observed\np1,500,3.5\np2,200000,1\n",
     "observations.csv:3:2: distance_m = \"200000\": must be from 1 to 100000 m"},
    {"text_for_a_wind", "periods.csv", "period,q,class,wind\np1,10,4,5\np2,20,D,fast\n",
     "periods.csv:3:4: wind = \"fast\": is not a number"},
    {"negative_emission", "periods.csv", "period,q,class,wind\np1,10,4,5\np2,-20,D,3\n",
     "periods.csv:3:2: q = \"-20\": must be greater than 0 g/s"},
    {"unknown_class", "periods.csv", "period,q,class,wind\np1,10,7,5\np2,20,D,3\n",
     "periods.csv:2:3: class = \"7\": is an unknown stability class"},
    {"class_that_is_no_class", "periods.csv", "period,q,class,wind\np1,10,4,5\np2,20,G,3\n",
     "periods.csv:3:3: class = \"G\": is not a stability class"},
    {"period_listed_twice", "periods.csv", "period,q,class,wind\np1,10,4,5\np2,20,D,3\np1,10,4,5\n",
     "periods.csv:4:1: period = \"p1\": is listed twice (first on line 2)"},
    {"release_value_out_of_range", "release.toml",
     "[source]\nQ = 1.0\nHS = -1.0\nDS = 1.0\nVS = 5.0\nTS = 400.0\n"
     "TA = 293.0\n[meteorology]\nstability_class = 4\nwind_speed = 2.0\n",
     "release.toml:3:6: source.HS = -1: must be at least 0 m"},
    {"release_field_unknown", "release.toml",
     "[source]\nQ = 1.0\nHS = 1.0\nDS = 1.0\nVS = 5.0\nTS = 400.0\n"
     "TA = 293.0\nHB = 3.0\n[meteorology]\nstability_class = 4\nwind_speed = 2.0\n",
     "release.toml:8:6: source.HB: is not a field"},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadDataSet : public testing::TestWithParam<BadCase> {};

TEST_P(BadDataSet, IsRefusedWithFileLineAndColumn) {
    const BadCase& c = GetParam();
    const fs::path dir = dataSet(c.name, {{c.file, c.text}});
    try {
        pv::readDataSet(dir);
        ADD_FAILURE() << "read without a problem";
    } catch (const pv::DataSetError& e) {
        ASSERT_FALSE(e.problems.empty());
        const std::string expected = (dir / c.message).string();
        EXPECT_EQ(e.problems.front().substr(0, expected.size()), expected) << e.problems.front();
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDataSet, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Every problem of a file is shown in one run, not only the first.
TEST(ValidationDataSet, EveryProblemIsShown) {
    const fs::path dir = dataSet("many", {{"periods.csv", "period,q,class,wind\np1,x,4,5\np2,20,9,-3\n"}});
    try {
        pv::readDataSet(dir);
        ADD_FAILURE() << "read without a problem";
    } catch (const pv::DataSetError& e) {
        EXPECT_EQ(e.problems.size(), 3u);
    }
    fs::remove_all(dir);
}

// The command refuses a bad data set before it makes its output folder:
// status 2, the problem on standard error, no scorecard.
TEST(ValidationDataSet, TheCommandWritesNothingFromABadDataSet) {
    const fs::path dir = dataSet("command", {{"observations.csv", "period,distance_m,observed\np1,500,3.5\np9,1,1\n"}});
    const fs::path out = dir.string() + "-out", err = dir.string() + ".err";
    const std::string command = std::string(PLUMEHOST_PROGRAM) + " validate " + dir.string() + " --out " +
                                out.string() + " > /dev/null 2> " + err.string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_FALSE(fs::exists(out));
    std::ifstream in(err);
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("observations.csv:3:1: period = \"p9\""), std::string::npos) << first;
    fs::remove_all(dir);
    fs::remove(err);
}

}  // namespace
