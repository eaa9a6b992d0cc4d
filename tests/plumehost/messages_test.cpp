// Messages a user reads when an input is wrong or unusual: each names the
// field, says what was found and what is allowed in plain words, and the
// numbers and counts agree with the files beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/csv.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/core/text.h"
#include "host/sweep/sweep.h"
#include "run_dir.h"

namespace fs = std::filesystem;

namespace plumehost {
namespace {

std::string allProblems(const Parsed& p) {
    std::string all;
    for (const auto& q : p.problems) all += describe(q) + "\n";
    return all;
}

std::string valtorWith(const std::string& edit) {
    std::string text = *scenarioTemplate("valtor");
    return text + edit;
}

// ---- scenario files -------------------------------------------------------

struct FileCase {
    const char* name;
    std::string text;
    std::string said;     // a part of the problems, or "" for a valid scenario
    std::string notSaid;  // words that must not appear
};

class FileMessages : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileMessages, SayWhatIsWrongInPlainWords) {
    const FileCase& c = GetParam();
    const Parsed p = parseScenario(c.text, "s.toml");
    const std::string all = allProblems(p);
    if (c.said.empty()) {
        EXPECT_TRUE(p.scenario.has_value()) << all;
    } else {
        EXPECT_FALSE(p.scenario.has_value());
        EXPECT_NE(all.find(c.said), std::string::npos) << "wanted '" << c.said << "'; got:\n" << all;
    }
    if (!c.notSaid.empty()) {
        EXPECT_EQ(all.find(c.notSaid), std::string::npos) << all;
    }
}

std::string replacedLine(std::string text, const std::string& key, const std::string& line) {
    const auto at = text.find("\n" + key + " ");
    if (at == std::string::npos) throw std::logic_error("no " + key);
    const auto end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileMessages,
    ::testing::Values(
        // Limits take units as every other field does, and speak in
        // sentences.
        FileCase{"LimitWithItsUnit", valtorWith("\n[limits]\n1h = \"196 ug/m3\"\n24h = \"0.2 mg/m3\"\n"), "", ""},
        FileCase{"LimitInPpmWithWeight", valtorWith("\n[limits]\nmolecular_weight = 64.07\n1h = \"0.075 ppm\"\n"), "",
                 ""},
        FileCase{"LimitZero", valtorWith("\n[limits]\n1h = 0\n"), "limits.1h = 0: must be greater than 0 ug/m3",
                 "a number a limit"},
        FileCase{"LimitText", valtorWith("\n[limits]\n1h = \"high\"\n"),
                 "limits.1h = \"high\": must be a number greater than 0 ug/m3", "a number a limit"},
        FileCase{"LimitWrongQuantity", valtorWith("\n[limits]\n1h = \"196 m\"\n"),
                 "limits.1h = \"196 m\": 'm' is a length; the concentration is a concentration", ""},
        FileCase{"LimitPpmWithoutWeight", valtorWith("\n[limits]\n1h = \"0.1 ppm\"\n"),
                 "limits.1h = \"0.1 ppm\": is in ppm; converting it to ug/m3 needs molecular_weight", ""},
        FileCase{"ConcernLevelsWithUnits",
                 *scenarioTemplate("ktl") + "\n[concern]\nunit = \"ppm\"\nlevels = [\"3 ppm\", \"1000 ug/m3\"]\n", "",
                 ""},
        FileCase{"ConcernLevelZero", *scenarioTemplate("ktl") + "\n[concern]\nlevels = [\"0 mg/m3\"]\n",
                 "concern.levels[1] = \"0 mg/m3\": must be greater than 0 ug/m3", ""},
        // An unknown key offers the field it most likely means.
        FileCase{"FieldInAnotherCase", replacedLine(valtorWith(""), "HS", "Hs = 50.0"),
                 "source.Hs is not a field of this scenario: did you mean source.HS?", ""},
        FileCase{"FieldLettersSwapped", replacedLine(valtorWith(""), "DS", "SD = 3.0"),
                 "source.SD is not a field of this scenario: did you mean source.DS?", ""},
        FileCase{"TableMisspelt", valtorWith("\n[limtis]\n1h = 100\n"),
                 "limtis is not a field of this scenario: did you mean limits?", ""},
        FileCase{"NothingNear", valtorWith("\n[source_extra]\nX = 1\n"),
                 "source_extra is not a field of this scenario (check the spelling)", "did you mean"},
        // A count the scenario forbids is not offered for a misspelling.
        FileCase{"ForbiddenNotOffered", *scenarioTemplate("ktl") + "windcount = 3\n",
                 "windcount is not a field of this scenario (check the spelling)", "did you mean windCount"},
        // A real number beyond the model's limit says so.
        FileCase{"BeyondTheModel", replacedLine(valtorWith(""), "Q", "Q = 2e30"),
                 "source.Q = 2e+30: is too large for the model's single-precision arithmetic", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NearestName, PrefersCaseThenFewestEditsAndRefusesTies) {
    const std::vector<std::string> known = {"HS", "DS", "VS", "XMIN", "XMAX", "latitude", "longitude"};
    const struct {
        const char* given;
        const char* want;
    } cases[] = {
        {"hs", "HS"},
        {"Hs", "HS"},
        {"XMXA", "XMAX"},
        {"latitdue", "latitude"},
        {"lattitude", "latitude"},
        {"longitud", "longitude"},
        {"XMAXX", "XMAX"},
        {"ZS", ""},    // one edit from HS, DS and VS alike
        {"QQQQ", ""},  // nothing near
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestName(c.given, known), c.want) << c.given;
}

TEST(FloatDigits, AreTheShortestOfTheFloatTheValueIs) {
    // 205.7414 (a maximum read from a result) times 0.9 is the double
    // 185.16726000000003; the float nearest it is 185.16726684570312,
    // whose shortest text is 185.16727.
    EXPECT_EQ(floatText(205.7414 * 0.9), "185.16727");
    EXPECT_EQ(nlohmann::json(floatDigits(205.7414 * 0.9)).dump(), "185.16727");
    EXPECT_EQ(floatText(205.7414f * 0.9), "185.16725");
    EXPECT_EQ(nlohmann::json(floatDigits(27.635944366455078)).dump(), "27.635944");
    // Beyond float range the double is kept as it is.
    EXPECT_EQ(floatDigits(1e300), 1e300);
}

// ---- spreadsheet exports ----------------------------------------------------

TEST(DecimalComma, NumbersWithUnitsAndPointGroupedThousands) {
    const struct {
        const char* cell;
        const char* read;
    } cells[] = {
        {"45,0 m", "45.0 m"},
        {"45,0m", "45.0m"},
        {"45,0", "45.0"},
        {"-2,5e3 kg/h", "-2.5e3 kg/h"},
        {"1,5 2,5", "1.5 2.5"},
        {"45 m", "45 m"},
        // Text stays as written, a unit or not.
        {"STACK 1,5", "STACK 1,5"},
        {"1,5 NORTH", "1,5 NORTH"},
        {"1,5 m m", "1,5 m m"},
    };
    for (const auto& c : cells) EXPECT_EQ(withDecimalPoints(c.cell), c.read) << c.cell;
    EXPECT_EQ(pointGroupedNumbers("1.200"), std::vector<std::string>{"1.200"});
    EXPECT_EQ(pointGroupedNumbers("500 1.250;12.500.000"), (std::vector<std::string>{"1.250", "12.500.000"}));
    for (const char* plain : {"1.2", "0.500", "1200", "1.2000", "1234.567", "abc.def"})
        EXPECT_TRUE(pointGroupedNumbers(plain).empty()) << plain;
}

// ---- sweeps -------------------------------------------------------------------

class SweepMessages : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::freshTempDir("plumehost-messages-");
        for (const auto& e : fs::directory_iterator(PLUMEHOST_EXAMPLES))
            if (e.path().extension() == ".toml") fs::copy_file(e.path(), dir_ / e.path().filename());
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "test folder kept: " << dir_ << "\n";
        else fs::remove_all(dir_);
    }
    // The sweep of `csv` in process, and its results as a table.
    SweepSummary sweep(const std::string& csv, CsvTable& results) {
        testsupport::writeBytes(dir_ / "inv.csv", csv);
        SweepOptions o;
        o.outDir = dir_ / "out";
        o.progress = false;
        fs::remove_all(o.outDir);
        SweepSummary s = runSweep(dir_ / "inv.csv", o);
        results = parseCsv(testsupport::readBytes(dir_ / "out" / "results.csv"));
        return s;
    }
    std::string cell(const CsvTable& t, std::size_t row, const std::string& column) {
        const auto at = std::find(t.header.begin(), t.header.end(), column);
        if (at == t.header.end()) throw std::logic_error("no column " + column);
        return t.rows.at(row).at(static_cast<std::size_t>(at - t.header.begin()));
    }
    fs::path dir_;
};

TEST_F(SweepMessages, RowsAreNamedByOneNumberAndCountedInTheWordsOfTheirStatus) {
    CsvTable t;
    const SweepSummary s = sweep(
        "id,model,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,source.IOPT,"
        "meteorology.IMET,automated.1.XMIN,automated.1.XMAX,scenario\n"
        // No title column: each row is titled by its id.
        "stack-a,valtor,point,100,40,2,8,420,293,0,2,1,1,50000,\n"
        ",valtor,point,100,40,2,8,420,293,0,2,1,1,50000,\n"
        "stack-a,valtor,point,100,40,2,8,420,293,0,2,1,1,50000,\n"
        "big,valtor,point,99999999999999999999999,40,2,8,420,293,0,2,1,1,50000,\n"
        "huge,valtor,point,1e400,40,2,8,420,293,0,2,1,1,50000,\n"
        "titled,,,,,,,,,,,,,,valtor-point.toml\n",
        t);
    ASSERT_EQ(t.rows.size(), 6u);
    EXPECT_EQ(cell(t, 0, "status"), "ok") << cell(t, 0, "message");
    EXPECT_EQ(cell(t, 1, "status"), "ok") << cell(t, 1, "message");
    EXPECT_EQ(cell(t, 5, "status"), "ok") << cell(t, 5, "message");
    // The row numbers of results.csv are the ones the messages give.
    EXPECT_EQ(cell(t, 2, "row"), "3");
    EXPECT_EQ(cell(t, 2, "message"), "id stack-a is used by an earlier row, row 1");
    EXPECT_EQ(cell(t, 3, "row"), "4");
    EXPECT_EQ(cell(t, 3, "message")
                  .rfind("inv.csv row 4: source.Q = 1e+23: is too large for the model's "
                         "single-precision arithmetic (at most 1e+15 g/s)",
                         0),
              0u)
        << cell(t, 3, "message");
    EXPECT_NE(cell(t, 4, "message").find("inv.csv row 5: source.Q = 1e400: is out of range: beyond the numbers"),
              std::string::npos)
        << cell(t, 4, "message");
    EXPECT_EQ(s.ok, 3u);
    EXPECT_EQ(s.invalid, 3u);
    EXPECT_EQ(s.failed, 0u);
    EXPECT_EQ(countsLine(s), "6 rows: 3 ok (0 kept from an earlier run), 3 not ok (0 failed, 3 invalid)");
    const std::string log = testsupport::readBytes(dir_ / "out" / "failures.log");
    EXPECT_NE(log.find("row 3 (stack-a) invalid: id stack-a is used by an earlier row, row 1"), std::string::npos)
        << log;
}

TEST_F(SweepMessages, ADecimalCommaExportWarnsOfPointGroupedNumbersAndReadsUnits) {
    CsvTable t;
    const SweepSummary s = sweep(
        "id;scenario;source.HS;source.DS\n"
        "a;valtor-point.toml;45,0 m;1.200\n"
        "b;valtor-point.toml;45 m;2,5\n",
        t);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(s.ok, 2u) << cell(t, 0, "message") << cell(t, 1, "message");
    EXPECT_EQ(cell(t, 0, "source.HS"), "45.0 m");
    EXPECT_EQ(cell(t, 0, "warnings")
                  .rfind("source.DS = 1.200: read as 1.2, but this file writes decimals with a "
                         "comma, where a point usually groups thousands; write 1200 if that is "
                         "meant",
                         0),
              0u)
        << cell(t, 0, "warnings");
    EXPECT_EQ(cell(t, 1, "warnings").find("groups thousands"), std::string::npos) << cell(t, 1, "warnings");
    // The same rows with commas between the cells: 1.200 is a decimal.
    sweep("id,scenario,source.HS,source.DS\na,valtor-point.toml,45 m,1.200\n", t);
    EXPECT_EQ(cell(t, 0, "warnings").find("groups thousands"), std::string::npos) << cell(t, 0, "warnings");
}

}  // namespace
}  // namespace plumehost
