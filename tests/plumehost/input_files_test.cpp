// Model input files written from scenarios, compared byte for byte with
// answer files written by hand from the models' reading order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/core/input_files.h"
#include "host/core/results.h"
#include "host/core/scenario.h"
#include "host/sweep/sweep.h"

namespace plumehost {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PLUMEHOST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Scenario load(const std::string& name) {
    Parsed p = loadScenario(std::string(PLUMEHOST_FIXTURES) + "/" + name);
    for (const auto& pr : p.problems) ADD_FAILURE() << describe(pr);
    if (!p.scenario) throw std::runtime_error("fixture does not load");
    return *p.scenario;
}

TEST(InputFiles, MatchHandWrittenFilesForTheSameRun) {
    struct Case {
        const char* scenario;
        const char* file;
        const char* expected;
    };
    for (const Case& c :
         {Case{"two_passes.toml", "VALTOR.IN", "two_passes.VALTOR.IN"},
          Case{"two_passes.toml", "DISTNUM", "two_passes.DISTNUM"},
          Case{"two_cases.toml", "IPUF.DAT", "two_cases.IPUF.DAT"}, Case{"vent.toml", "KTLIN.DAT", "vent.KTLIN.DAT"}}) {
        const ModelInput in = modelInput(load(c.scenario));
        const InputFile* f = nullptr;
        for (const auto& x : in.files)
            if (x.name == c.file) f = &x;
        ASSERT_NE(f, nullptr) << c.file;
        EXPECT_EQ(f->content, fixture(c.expected)) << c.scenario << " -> " << c.file;
        EXPECT_EQ(in.marker, in.files.front().content) << "ERROR.OUT keeps what the model was sent";
    }
}

TEST(InputFiles, FlareAndAreaAnswersFollowTheirDialogues) {
    // Scenario tail -> the answers after the title, one per record.
    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> answers;
    };
    const std::string head = "model = \"valtor\"\ntitle = \"T\"\n";
    const std::vector<Case> cases = {
        {"flare, building, complex terrain that ends the run",
         head + "[source]\ntype = \"flare\"\nQ = 20\nHSTK = 30\nH = 5e6\nZR = 0\nIOPT = 2\n"
                "[building]\nHB = 10\nHL = 20\nHW = 30\n"
                "[complex_terrain]\nterrain = [[60, 2000], [90, 5000]]\ncontinue_simple = false\n",
         {"F", "20", "30", "5000000", "0", "2", "Y", "10", "20", "30", "Y", "60 2000", "90 5000", "0 0", "N", "N"}},
        {"flare over simple terrain with complex terrain first",
         head + "simple_terrain = true\n[source]\ntype = \"flare\"\nQ = 1\nHSTK = 30\nH = 0\nZR = 1\nIOPT = 1\n"
                "[complex_terrain]\nterrain = []\n[meteorology]\nIMET = 2\nIST = 5\n"
                "[[discrete]]\nHTER = 5\ndistances = [100]\n[[discrete]]\nHTER = 2\ndistances = [200, 300]\n",
         {"F", "1", "30", "0",   "1", "1", "N", "Y",   "0 0", "Y", "Y", "2", "5",
          "N", "Y", "5",  "100", "0", "Y", "2", "200", "300", "0", "N", "N"}},
        {"area: no building, terrain or fumigation questions",
         head + "[source]\ntype = \"area\"\nQ = 5\nHS = 12\nS = 43\nZR = 1.5\nIOPT = 2\n"
                "[meteorology]\nIMET = 3\nIST = 6\nUINP = 4\n[[automated]]\nXMIN = 10\nXMAX = 10000\n",
         {"A", "5", "12", "43", "1.5", "2", "3", "6", "4", "Y", "10 10000", "N", "N"}},
    };
    for (const Case& c : cases) {
        Parsed p = parseScenario(c.scenario, c.name);
        for (const auto& pr : p.problems) ADD_FAILURE() << describe(pr);
        ASSERT_TRUE(p.scenario) << c.name;
        std::string expected = "T\r\n";
        for (const auto& a : c.answers) expected += a + "\r\n";
        EXPECT_EQ(valtorAnswers(std::get<ValtorScenario>(*p.scenario)), expected) << c.name;
    }
}

TEST(InputFiles, ProgressCountsFollowTheAutomatedTable) {
    // (XMIN, XMAX) passes -> evaluations made, and the model's own count of
    // the first pass (52 less the leading table distances up to XMIN).
    struct Case {
        std::vector<AutomatedPass> passes;
        int automated, firstPass;
    };
    const std::vector<Case> cases = {
        {{{0, 1, 50000}}, 51, 51},
        {{{0, 250, 5000}}, 1 + 28 + 4, 52 - 3},  // 250, 300..3000, 3500..5000
        {{{0, 500, 100}}, 1, 52 - 6},            // XMAX below XMIN: only XMIN
        {{{0, 0, 1000}}, 11, 51},                // XMIN below 1 counts as 1
        {{{0, 1, 3000}, {0, 5000, 50000}}, 31 + 17, 51},
    };
    for (const Case& c : cases) {
        ValtorScenario v;
        v.automated = c.passes;
        const ProgressCounts pc = progressCounts(v);
        EXPECT_EQ(pc.automated, c.automated);
        EXPECT_EQ(pc.firstPassCount, c.firstPass);
    }
}

TEST(InputFiles, PuffCaseCodeFollowsTheGroupsGiven) {
    // Groups source/meteorology/receptors given -> case code written. Codes
    // 3..6 read exactly the groups given; other mixes are code 1 with the
    // kept values of the rest.
    struct Case {
        bool s, m, r;
        const char* code;
    };
    for (const Case& c : {Case{true, true, true, "1"}, Case{false, false, false, "2"}, Case{true, false, false, "3"},
                          Case{false, true, false, "4"}, Case{false, false, true, "5"}, Case{false, true, true, "6"},
                          Case{true, true, false, "1"}}) {
        PuffScenario p;
        p.title = "T";
        PuffCase first;
        first.source = PuffSource{7, 1, 1, 1};
        first.meteorology = PuffMeteorology{2, 300, 60, 2};
        first.receptors = std::vector<PuffReceptor>{{1, 0, 0}};
        PuffCase second;
        if (c.s) second.source = PuffSource{9, 2, 2, 2};
        if (c.m) second.meteorology = PuffMeteorology{4, 400, 60, 3};
        if (c.r) second.receptors = std::vector<PuffReceptor>{};
        p.cases = {first, second};
        const std::string text = puffCaseFile(p);
        // The second case starts after the first one's ISEL line.
        const std::string firstCase = "T\r\n1\r\n0 0 0 0\r\n7 1 1 1\r\n2 300 60 2\r\n1\r\n1 0 0\r\n1\r\n";
        ASSERT_EQ(text.rfind(firstCase, 0), 0u) << text;
        std::string rest = text.substr(firstCase.size());
        EXPECT_EQ(rest.substr(0, rest.find('\r')), c.code) << rest;
        // Code 1 repeats the kept meteorology and receptors when not given.
        if (c.s && c.m && !c.r) {
            EXPECT_NE(rest.find("4 400 60 3\r\n1\r\n1 0 0\r\n"), std::string::npos) << rest;
        }
        EXPECT_EQ(rest.substr(rest.size() - 5), "\r\n0\r\n") << "DMIN of the summary case";
    }
}

TEST(ReportNumber, ReadsEveryFormTheModelsPrint) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    for (const Case& c : {Case{"   1495.  ", 1495.0}, Case{"   .5000E+05", 50000.0}, Case{" .12346E+05", 12346.0},
                          Case{"0.1234+100", 0.1234e100}, Case{"%12345.60", 12345.6}, Case{"-5.0", -5.0},
                          Case{" 1.234568E+07 ", 12345680.0}, Case{"*******", std::nullopt}, Case{"", std::nullopt},
                          Case{"NA", std::nullopt}, Case{"1.2.3", std::nullopt}}) {
        auto v = reportNumber(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
}

TEST(Inventory, RowsBecomeScenarioDocuments) {
    const CsvTable t = parseCsv(
        "id,model,title,source.type,source.Q,automated.1.XMAX,automated.1.XMIN,discrete.1.distances,note\r\n"
        "a,valtor,\"STACK, NORTH \"\"A\"\"\",point,100,5000,1,500;1000,\r\n"
        "b,valtor,42,area,2.5,,,,\n");
    ASSERT_EQ(t.header.size(), 9u);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][2], "STACK, NORTH \"A\"");

    toml::table base;
    base.insert("hardcopy", true);
    const toml::table a = rowDocument(t, 0, base);
    EXPECT_EQ(a["title"].value<std::string>(), "STACK, NORTH \"A\"");
    EXPECT_EQ(a["source"]["Q"].value<int64_t>(), 100);
    EXPECT_EQ(a["automated"][0]["XMAX"].value<int64_t>(), 5000);
    EXPECT_EQ(a["automated"][0]["XMIN"].value<int64_t>(), 1);
    ASSERT_TRUE(a["discrete"][0]["distances"].is_array());
    EXPECT_EQ(a["discrete"][0]["distances"][1].value<int64_t>(), 1000);
    EXPECT_EQ(a["hardcopy"].value<bool>(), true) << "fields of the base scenario stay";
    EXPECT_FALSE(a.contains("note")) << "an empty cell gives no field";

    const toml::table b = rowDocument(t, 1, {});
    EXPECT_EQ(b["title"].value<std::string>(), "42") << "a title stays text";
    EXPECT_DOUBLE_EQ(*b["source"]["Q"].value<double>(), 2.5);
    EXPECT_FALSE(b.contains("automated"));

    EXPECT_EQ(csvField("plain"), "plain");
    EXPECT_EQ(csvField("a,\"b\""), "\"a,\"\"b\"\"\"");
    EXPECT_THROW(parseCsv("a,\"open\n"), std::runtime_error);
}

// A cell never replaces a table or list of tables that other cells made:
// the entries made for the row stay to be looked at when it is finished.
// (Found by fuzzing: a column "automated" after "automated.2.XMIN"
// destroyed the entries the first column had made.)
TEST(Inventory, ACellDoesNotReplaceATableOtherCellsMade) {
    for (const std::vector<std::string>& header : {std::vector<std::string>{"model", "automated.2.XMIN", "automated"},
                                                   std::vector<std::string>{"model", "source.Q", "source"}}) {
        const RowDocument r = rowDocument(header, {"valtor", "5", "7"}, {}, "row 2");
        bool refused = false;
        for (const auto& p : r.problems)
            refused = refused || p.message.find("is a table of its own") != std::string::npos;
        EXPECT_TRUE(refused) << header[2];
        EXPECT_TRUE(r.doc[header[2]].is_table() || r.doc[header[2]].is_array()) << header[2];
    }
}

// A row document is built safely from any header, even one that the
// inventory's header check would refuse: a list entry 0 or past 999 is a
// problem of the cell. (Found by fuzzing: entry 0 was dereferenced.)
TEST(Inventory, ListEntriesOutsideOneTo999AreProblemsOfTheCell) {
    for (const std::string column :
         {"automated.0.XMIN", "automated.1000.XMIN", "automated.00000000000000000000001.XMIN"}) {
        const RowDocument r = rowDocument({"model", column}, {"valtor", "5"}, {}, "row 2");
        ASSERT_EQ(r.problems.size(), 1u) << column;
        EXPECT_NE(r.problems[0].message.find("counted from 1 to 999"), std::string::npos) << r.problems[0].message;
    }
}

}  // namespace
}  // namespace plumehost
