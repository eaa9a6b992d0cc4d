// End-to-end runs of the built plumehost in fresh temporary folders, over
// the built models (skipped while a model is not built) and over a
// stand-in model for the failure paths.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/core/text.h"
#include "host/sweep/sweep.h"
#include "host_run.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using testsupport::readBytes;
using testsupport::textLines;
using testsupport::writeBytes;

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

using testsupport::HostRun;

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::freshTempDir("plumehost-e2e-");
        ::setenv("PLUME_FIXED_TIME", "2024-03-05 14:07:09", 1);
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "run folder kept: " << dir_ << "\n";
        else fs::remove_all(dir_);
    }

    // Starts plumehost with `args` in the test folder, no shell between.
    HostRun host(std::vector<std::string> args) {
        args.insert(args.begin(), PLUMEHOST_PROGRAM);
        return spawn(args);
    }

    // Starts the program args[0] in the test folder and waits for it.
    HostRun spawn(const std::vector<std::string>& args) { return testsupport::runHost(args, dir_); }

    // plumehost under a limit on the size of every file it writes (as a
    // full disk stops a write).
    HostRun hostWithFileLimit(std::vector<std::string> args, std::uintmax_t bytes) {
        args.insert(args.begin(), PLUMEHOST_PROGRAM);
        testsupport::HostOptions options;
        options.fileLimit = bytes;
        return testsupport::runHost(args, dir_, options);
    }

    void copyFixture(const std::string& name) {
        fs::copy_file(fs::path(PLUMEHOST_FIXTURES) / name, dir_ / name, fs::copy_options::overwrite_existing);
    }

    // A folder holding the stand-in model under `name`.
    fs::path fakeBin(const std::string& name) {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        if (!name.empty()) fs::copy_file(PLUMEHOST_FAKE_MODEL, bin / name);
        return bin;
    }

    json result(const fs::path& run) { return json::parse(readBytes(run / "result.json")); }

    fs::path dir_;
};

#define NEED_MODEL(path, name)                                                    \
    do {                                                                          \
        if (std::string(path).empty() || !fs::exists(path))                       \
            GTEST_SKIP() << name " is not built yet, so this run cannot be made"; \
    } while (0)

// The "% Complete" values in the order the model wrote them.
std::vector<int> progress(const std::string& console) {
    std::vector<int> out;
    for (std::size_t at = console.find("% Complete"); at != std::string::npos;
         at = console.find("% Complete", at + 1)) {
        std::size_t b = at;
        while (b > 0 && console[b - 1] == ' ') --b;
        std::size_t a = b;
        while (a > 0 && std::isdigit(static_cast<unsigned char>(console[a - 1]))) --a;
        out.push_back(std::stoi(console.substr(a, b - a)));
    }
    return out;
}

void expectValidPlots(const fs::path& run) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (run / "plot.png").c_str())) << image.message;
    EXPECT_EQ(image.width, 900u);
    EXPECT_EQ(image.height, 560u);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    std::size_t red = 0, dark = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        if (pixels[i] > 180 && pixels[i + 1] < 80 && pixels[i + 2] < 80) ++red;  // the maximum's mark
        if (pixels[i] < 60 && pixels[i + 1] < 60 && pixels[i + 2] < 60) ++dark;  // axes and text
    }
    EXPECT_GT(red, 20u);
    EXPECT_GT(dark, 1000u);

    // The SVG is well-formed XML with an <svg> root element.
    const std::string svg = readBytes(run / "plot.svg");
    XML_Parser parser = XML_ParserCreate(nullptr);
    std::string root;
    XML_SetUserData(parser, &root);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
        auto* r = static_cast<std::string*>(data);
        if (r->empty()) *r = name;
    });
    const bool parsed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    EXPECT_TRUE(parsed) << "plot.svg: " << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                        << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    EXPECT_EQ(root, "svg");
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_NE(svg.find("<text"), std::string::npos) << "text stays text";
}

// curve.csv holds a header with units and one row per point of each
// series; within a series (the columns before distance_m) distances
// increase and none repeats.
void expectCurve(const fs::path& run, std::size_t points, const std::string& header) {
    const auto c = plumehost::parseCsv(readBytes(run / "curve.csv"));
    ASSERT_EQ(c.rows.size(), points);
    std::string h;
    for (const auto& f : c.header) h += (h.empty() ? "" : ",") + f;
    EXPECT_EQ(h, header);
    const auto at = std::find(c.header.begin(), c.header.end(), "distance_m") - c.header.begin();
    std::string series = "\x01";
    double last = 0;
    for (const auto& r : c.rows) {
        std::string key;
        for (std::ptrdiff_t k = 0; k < at; ++k) key += r[static_cast<std::size_t>(k)] + ",";
        if (at > 0 && c.header[0] == "sampling_time") key = r[0];
        const double x = std::stod(r[static_cast<std::size_t>(at)]);
        if (key == series) {
            EXPECT_GT(x, last) << "distances increase within " << key;
        }
        series = key;
        last = x;
    }
}

// The report prints 4 or 5 significant digits; the results hold the
// model's unrounded value.
void expectReportDigits(double value, const std::string& printed, const std::string& what) {
    const double p = std::stod(printed);
    EXPECT_NEAR(value, p, std::fabs(p) * 6e-4 + 0.5 * std::pow(10.0, -3)) << what << ": " << printed;
}

TEST_F(Host, ValtorRunWritesTheAnswerFileAndReadsTheSummaryBack) {
    NEED_MODEL(VALTOR_PROGRAM, "valtor");
    copyFixture("two_passes.toml");
    const HostRun r = host({"run", "two_passes.toml", "--out", "run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path run = dir_ / "run";
    EXPECT_EQ(readBytes(run / "VALTOR.IN"), readBytes(fs::path(PLUMEHOST_FIXTURES) / "two_passes.VALTOR.IN"));
    EXPECT_EQ(readBytes(run / "DISTNUM"), readBytes(fs::path(PLUMEHOST_FIXTURES) / "two_passes.DISTNUM"));
    EXPECT_FALSE(fs::exists(run / "ERROR.OUT"));

    // Every summary row of the report, read here by words, is in result.json.
    const json res = result(run);
    EXPECT_EQ(res["status"], "ok");
    EXPECT_EQ(res["title"], "TWO-PASS POINT SOURCE OVER SIMPLE TERRAIN");
    // The version of the programs that made the result: "0.1.0" or "0.1.0 (git ...)".
    const std::string version = res["version"];
    EXPECT_TRUE(version == PLUMEHOST_EXPECTED_VERSION || version.rfind(PLUMEHOST_EXPECTED_VERSION " (git ", 0) == 0)
        << version;
    std::size_t rows = 0;
    for (const auto& l : textLines(readBytes(run / "VALTOR2.OUT"))) {
        const auto w = words(l);
        if (w.size() < 4) continue;
        std::string key;
        std::string distKey = "distance_m";
        if (w[0] == "SIMPLE" && w[1] == "TERRAIN") key = "simple_terrain";
        else if (w[0] == "BUILDING" && w[1] == "CAVITY-1") key = "building_cavity_1", distKey = "cavity_length_m";
        else if (w[0] == "BUILDING" && w[1] == "CAVITY-2") key = "building_cavity_2", distKey = "cavity_length_m";
        else if (w[0] == "INV") key = "inversion_breakup_fumigation";
        else if (w[0] == "SHORELINE") key = "shoreline_fumigation";
        else continue;
        ++rows;
        const std::size_t v = w[0] == "INV" ? 3 : 2;
        ASSERT_TRUE(res["maxima"].contains(key)) << l;
        expectReportDigits(res["maxima"][key]["concentration_ug_m3"].get<double>(), w[v], l);
        // Distances are printed to the metre.
        EXPECT_NEAR(res["maxima"][key][distKey].get<double>(), std::stod(w[v + 1]), 0.5) << l;
        if (key == "simple_terrain") {
            EXPECT_NEAR(res["maxima"][key]["terrain_height_m"].get<double>(), std::stod(w[v + 2]), 0.5) << l;
        }
    }
    EXPECT_EQ(rows, res["maxima"].size());
    EXPECT_TRUE(res["maxima"].contains("simple_terrain"));
    EXPECT_TRUE(res["maxima"].contains("inversion_breakup_fumigation"));
    // One class and one wind speed were asked for: the maximum has them.
    EXPECT_EQ(res["maxima"]["simple_terrain"]["stability_class"], 4);
    EXPECT_DOUBLE_EQ(res["maxima"]["simple_terrain"]["wind_speed_10m_m_s"].get<double>(), 5.0);

    // The progress line climbs to the last evaluation (99) and closes at 100.
    const auto p = progress(readBytes(run / "console.log"));
    ASSERT_GE(p.size(), 3u);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p[p.size() - 2], 99);
    EXPECT_EQ(p.back(), 100);

    // The plot data: 31 + 17 automated distances, the two passes' search
    // maxima and the two discrete distances.
    expectCurve(run, 52, "series,pass,terrain_height_m,distance_m,concentration_ug_m3");
    EXPECT_EQ(res["curve"]["rows"], 52);
    ASSERT_EQ(res["series"]["discrete"].size(), 1u);
    EXPECT_EQ(res["series"]["discrete"][0]["terrain_height_m"], 15.0);
    ASSERT_EQ(res["series"]["automated"].size(), 2u);
    EXPECT_EQ(res["series"]["automated"][0]["points"].size(), 31u);
    EXPECT_EQ(res["series"]["automated"][1]["points"].size(), 17u);
    expectValidPlots(run);
}

TEST_F(Host, ValtorProgressReachesHundredWithOnlyAPartialRange) {
    NEED_MODEL(VALTOR_PROGRAM, "valtor");
    // 100 to 1000 m computes 10 distances; the model alone would count 50.
    writeBytes(dir_ / "short.toml", R"(model = "valtor"
title = "SHORT RANGE"
[source]
type = "point"
Q = 100
HS = 30
DS = 1
VS = 10
TS = 400
TA = 293
ZR = 0
IOPT = 2
[meteorology]
IMET = 1
[[automated]]
XMIN = 100
XMAX = 1000
)");
    const HostRun r = host({"run", "short.toml", "--out", "run", "--no-plots"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto p = progress(readBytes(dir_ / "run" / "console.log"));
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p.back(), 100);
    EXPECT_FALSE(fs::exists(dir_ / "run" / "plot.png"));
    EXPECT_EQ(result(dir_ / "run")["plots"].size(), 0u);
}

TEST_F(Host, PuffRunReportsTheFiveSamplingTimes) {
    NEED_MODEL(PUFF_PROGRAM, "puff");
    copyFixture("two_cases.toml");
    const HostRun r = host({"run", "two_cases.toml", "--out", "run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path run = dir_ / "run";
    EXPECT_EQ(readBytes(run / "IPUF.DAT"), readBytes(fs::path(PLUMEHOST_FIXTURES) / "two_cases.IPUF.DAT"));
    const json res = result(run);
    // The five rows of the summary table, by words ([*]label conc dist
    // class), three lines below its column heading.
    const auto report = textLines(readBytes(run / "PUFF.OUT"));
    const auto heading = std::find_if(report.begin(), report.end(),
                                      [](const std::string& l) { return l.find("TIME (MIN)") != std::string::npos; });
    ASSERT_NE(heading, report.end());
    std::vector<std::vector<std::string>> table;
    for (auto it = heading + 3; it < heading + 8 && it < report.end(); ++it) {
        auto w = words(*it);
        if (w.size() == 5 && w[0] == "*") w.erase(w.begin()), w[0] = "*" + w[0];
        table.push_back(w);
    }
    ASSERT_EQ(table.size(), 5u);
    const char* keys[5] = {"instantaneous", "1_min", "5_min", "15_min", "60_min"};
    for (int k = 0; k < 5; ++k) {
        const auto& m = res["maxima"][keys[k]];
        // The report gives g/m**3 and km; the results ug/m**3 and m.
        expectReportDigits(m["concentration_ug_m3"].get<double>() / 1e6, table[k][1], keys[k]);
        EXPECT_NEAR(m["distance_m"].get<double>(), std::stod(table[k][2]) * 1000, std::stod(table[k][2]) * 1000 * 6e-4)
            << keys[k];
        EXPECT_EQ(m["stability"], table[k][3]) << keys[k];
        EXPECT_EQ(m["selected"].get<bool>(), k == 2) << "ISEL 3 selects the 5-minute time";
    }
    // The selected maximum is the marked point of the curve: GRAPH.FIL
    // gives it in ug/m**3 and m after the two title lines.
    const auto g = textLines(readBytes(run / "GRAPH.FIL"));
    ASSERT_EQ(g.size(), 32u);
    EXPECT_NEAR(std::stod(g[4]), res["maxima"]["5_min"]["concentration_ug_m3"].get<double>(), std::stod(g[4]) * 1e-3);
    // Five sampling times of 12 standard distances each.
    expectCurve(run, 60, "sampling_time,sampling_time_s,selected,distance_m,concentration_ug_m3,stability");
}

TEST_F(Host, KtlRunReportsTheOffsiteMaximumAndEveryReceptor) {
    NEED_MODEL(KTL_PROGRAM, "ktl");
    copyFixture("vent.toml");
    const HostRun r = host({"run", "vent.toml", "--out", "run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path run = dir_ / "run";
    EXPECT_EQ(readBytes(run / "KTLIN.DAT"), readBytes(fs::path(PLUMEHOST_FIXTURES) / "vent.KTLIN.DAT"));
    EXPECT_TRUE(fs::exists(run / "VENT.RPT"));
    EXPECT_FALSE(fs::exists(run / "ERROR.OUT"));
    const json res = result(run);
    const auto g = textLines(readBytes(run / "graph.fil"));
    ASSERT_EQ(g.size(), 5u + 2 * 5);
    expectReportDigits(res["maxima"]["offsite"]["concentration_ug_m3"].get<double>(), g[3], "offsite");
    expectReportDigits(res["maxima"]["offsite"]["distance_m"].get<double>(), g[4], "offsite distance");
    EXPECT_TRUE(res["maxima"]["offsite"].contains("stability"));
    const double distances[5] = {100, 200, 500, 1000, 2000};
    ASSERT_EQ(res["receptors"].size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& rec = res["receptors"][k];
        EXPECT_DOUBLE_EQ(rec["distance_m"].get<double>(), distances[k]);
        // The report prints five digits, graph.fil seven.
        const double c = std::stod(g[5 + 2 * k]);
        EXPECT_NEAR(rec["concentration_ug_m3"].get<double>(), c, c * 1e-4 + 1e-12) << k;
        // ppm = ug/m3 / molecular weight * 0.0245, to the printed digits.
        EXPECT_NEAR(rec["ppm"].get<double>(), c / 70 * 0.0245, c / 70 * 0.0245 * 1e-3 + 1e-12) << k;
    }
    expectCurve(run, 5, "distance_m,concentration_ug_m3,ppm,stability,wind_speed_m_s");
}

TEST_F(Host, EveryBundledExampleRunsToTheEnd) {
    // A model that reads an answer out of place asks again or stops with a
    // read error; every example ending normally shows the files are laid
    // out in the models' reading order.
    NEED_MODEL(VALTOR_PROGRAM, "valtor");
    NEED_MODEL(PUFF_PROGRAM, "puff");
    NEED_MODEL(KTL_PROGRAM, "ktl");
    for (const auto& e : fs::directory_iterator(PLUMEHOST_EXAMPLES)) {
        if (e.path().extension() != ".toml") continue;
        const std::string out = "run-" + e.path().stem().string();
        const HostRun r = host({"run", e.path().string(), "--out", out, "--no-plots"});
        EXPECT_EQ(r.status, 0) << e.path() << "\n" << r.err;
        EXPECT_FALSE(fs::exists(dir_ / out / "ERROR.OUT")) << e.path();
        EXPECT_EQ(result(dir_ / out)["status"], "ok") << e.path();
        EXPECT_FALSE(result(dir_ / out)["maxima"].empty()) << e.path();
    }
}

TEST_F(Host, FailedSweepRowsAreReportedAndRunAgain) {
    const fs::path bin = fakeBin("valtor");
    fs::copy_file(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml", dir_ / "base.toml");
    writeBytes(dir_ / "inv.csv", "id,scenario,source.Q\na,base.toml,10\nb,base.toml,20\n");
    const std::vector<std::string> args = {"sweep", "inv.csv", "--out", "out", "--bin-dir", bin.string()};
    for (int pass = 0; pass < 2; ++pass) {
        const HostRun r = host(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("2 rows: 0 ok (0 kept from an earlier run), 2 not ok (2 failed, 0 invalid)"),
                  std::string::npos)
            << r.out;
        const auto t = plumehost::parseCsv(readBytes(dir_ / "out" / "results.csv"));
        ASSERT_EQ(t.rows.size(), 2u);
        for (const auto& row : t.rows) {
            EXPECT_EQ(row[2], "failed");
            EXPECT_EQ(row[3], "ERROR READING: TITLE | Stop - Program terminated.");
        }
    }
}

TEST_F(Host, AFailedModelKeepsTheMarkerAndPrintsItsLines) {
    const fs::path bin = fakeBin("valtor");
    // Without a terminal faultbox is not started, even where it is found.
    if (!std::string(FAULTBOX_PROGRAM).empty() && fs::exists(FAULTBOX_PROGRAM))
        fs::copy_file(FAULTBOX_PROGRAM, bin / "faultbox");
    ASSERT_EQ(host({"new", "valtor", "-o", "s.toml"}).status, 0);
    const HostRun r = host({"run", "s.toml", "--out", "run", "--bin-dir", bin.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR READING: TITLE\nStop - Program terminated."), std::string::npos) << r.err;
    const fs::path run = dir_ / "run";
    const std::string marker = readBytes(run / "ERROR.OUT");
    EXPECT_EQ(marker, readBytes(run / "VALTOR.IN")) << "ERROR.OUT holds the data sent to the model";
    const json res = result(run);
    EXPECT_EQ(res["status"], "failed");
    EXPECT_FALSE(res.contains("maxima"));
    EXPECT_FALSE(fs::exists(run / "curve.csv"));
}

TEST_F(Host, AFailureOnATerminalStartsFaultbox) {
    NEED_MODEL(FAULTBOX_PROGRAM, "faultbox");
    if (!fs::exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
    // The run happens in an 80 x 25 tmux pane, so plumehost has a terminal.
    const fs::path bin = fakeBin("valtor");
    fs::copy_file(FAULTBOX_PROGRAM, bin / "faultbox");
    ASSERT_EQ(host({"new", "valtor", "-o", "s.toml"}).status, 0);
    const std::string socket = "plumehost-test-" + std::to_string(::getpid());
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket, "-f", "/dev/null"});
        return spawn(args);
    };
    ASSERT_EQ(tmux({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir_.string(), "/usr/bin/env", "TERM=screen",
                    "LC_ALL=C.UTF-8", PLUMEHOST_PROGRAM, "run", "s.toml", "--out", "run", "--bin-dir", bin.string()})
                  .status,
              0);
    // The box's texts are drawn one after another, the key prompt last: only
    // once it shows is the whole warning on the pane.
    std::string pane;
    for (int i = 0; i < 100 && pane.find("Press any key to continue...") == std::string::npos; ++i) {
        ::usleep(100000);
        pane = tmux({"capture-pane", "-p", "-t", "0"}).out;
    }
    EXPECT_NE(pane.find("WARNING: Error Occurred While Running VALTOR Model"), std::string::npos) << pane;
    EXPECT_NE(pane.find("ERROR READING: TITLE"), std::string::npos) << pane;
    // faultbox discards keys typed before it starts waiting, so a key sent in
    // that instant is lost: press again until the session ends.
    for (int i = 0; i < 100 && tmux({"has-session"}).status == 0; ++i) {
        if (i % 10 == 0) tmux({"send-keys", "-t", "0", "x"});
        ::usleep(100000);
    }
    EXPECT_NE(tmux({"has-session"}).status, 0) << "plumehost did not end after the key";
    tmux({"kill-server"});
    // faultbox appended the four display rows to what the host put there.
    const std::string sent = readBytes(dir_ / "run" / "VALTOR.IN");
    const std::string marker = readBytes(dir_ / "run" / "ERROR.OUT");
    EXPECT_EQ(marker.rfind(sent, 0), 0u);
    ASSERT_EQ(marker.size(), sent.size() + 4 * 82);
    EXPECT_EQ(marker.substr(sent.size(), 82), "ERROR READING: TITLE" + std::string(60, ' ') + "\r\n");
    EXPECT_EQ(marker.substr(sent.size() + 82, 28), "Stop - Program terminated.  ");
}

TEST_F(Host, ProgramsWithWrongNumbersFailTheRun) {
    // A program that ends normally with reports of garbage gives no result:
    // the numbers are the program's own values file or nothing.
    struct Case {
        const char* values;  // what the stand-in writes as its values file
        const char* message;
    };
    for (const char* model : {"valtor", "puff", "ktl"}) {
        const std::string file = std::string(model) + ".toml";
        ASSERT_EQ(host({"new", model, "-o", file}).status, 0);
        for (const Case& c :
             {Case{"", "VALUES.OUT is missing"}, Case{"garbage\n", "VALUES.OUT is not a values file of "},
              Case{"plume values 1 valtor\n0x1p+0\n", "VALUES.OUT is not a values file of "},
              Case{"plume values 1 puff\n", "VALUES.OUT is not a values file of "}}) {
            fs::remove_all(dir_ / "bin");
            const fs::path bin = fakeBin(model);
            std::ofstream(bin / "wrong-numbers") << c.values;
            const std::string out = std::string("wrong-") + model;
            fs::remove_all(dir_ / out);
            SCOPED_TRACE(std::string(model) + " " + c.values);
            const HostRun r = host({"run", file, "--out", out, "--bin-dir", bin.string(), "--no-plots"});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            const json j = result(dir_ / out);
            EXPECT_EQ(j["status"], "failed");
            EXPECT_FALSE(j.contains("maxima"));
        }
    }
    // A sweep's row takes its numbers the same way.
    const fs::path bin = fakeBin("valtor");
    std::ofstream(bin / "wrong-numbers") << "";
    fs::copy_file(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml", dir_ / "base.toml");
    writeBytes(dir_ / "inv.csv", "id,scenario,source.Q\na,base.toml,10\n");
    const HostRun r = host({"sweep", "inv.csv", "--out", "out", "--bin-dir", bin.string()});
    EXPECT_EQ(r.status, 1);
    const auto t = plumehost::parseCsv(readBytes(dir_ / "out" / "results.csv"));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0][2], "failed");
    EXPECT_NE(t.rows[0][3].find("VALUES.OUT is missing"), std::string::npos) << t.rows[0][3];
}

TEST_F(Host, HungMissingAndSilentModelsAreFailures) {
    struct Case {
        const char* model;    // scenario template and program name
        const char* binName;  // what the bin folder holds
        const char* message;
        const char* timeout;  // a stand-in that ends by itself gets time to spare on a loaded machine
    };
    for (const Case& c :
         {Case{"puff", "puff", "puff was stopped after 1 s", "1"},
          Case{"ktl", "ktl", "ktl ended normally but its results cannot be read: graph.fil is missing", "60"}}) {
        fs::remove_all(dir_ / "bin");
        const fs::path bin = fakeBin(c.binName);
        const std::string file = std::string(c.model) + ".toml";
        fs::remove(dir_ / file);
        ASSERT_EQ(host({"new", c.model, "-o", file}).status, 0);
        const std::string out = std::string("run-") + c.model;
        const HostRun r = host({"run", file, "--out", out, "--bin-dir", bin.string(), "--timeout", c.timeout});
        EXPECT_EQ(r.status, 1) << c.model;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(result(dir_ / out)["status"], "failed");
    }
    // A program that is not there is bad usage: nothing is created.
    fs::remove_all(dir_ / "bin");
    const fs::path bin = fakeBin("");
    ASSERT_EQ(host({"new", "valtor", "-o", "valtor.toml"}).status, 0);
    const HostRun r = host({"run", "valtor.toml", "--out", "run-valtor", "--bin-dir", bin.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the valtor program was not found"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "run-valtor"));
}

TEST_F(Host, BadInputStopsBeforeAnythingIsWritten) {
    writeBytes(dir_ / "bad.toml", R"(model = "valtor"
title = "BAD"
[source]
type = "point"
Q = -1
HS = 30
DS = -2
VS = 10
TS = 400
TA = 293
ZR = 0
IOPT = 2
[meteorology]
IMET = 4
)");
    const HostRun c = host({"check", "bad.toml"});
    EXPECT_EQ(c.status, 2);
    const auto msgs = textLines(c.err);
    ASSERT_EQ(msgs.size(), 3u) << c.err;
    EXPECT_EQ(msgs[0], "bad.toml:5: source.Q = -1: must be greater than 0 g/s");
    const HostRun r = host({"run", "bad.toml"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "bad-run-1"));

    // A template is never written over an existing file; run folders are
    // never reused.
    EXPECT_EQ(host({"new", "ktl", "-o", "bad.toml"}).status, 2);
    EXPECT_EQ(readBytes(dir_ / "bad.toml").find("model = \"valtor\""), 0u);
    fs::create_directories(dir_ / "full");
    writeBytes(dir_ / "full" / "keep.txt", "x");
    ASSERT_EQ(host({"new", "ktl", "-o", "k.toml"}).status, 0);
    EXPECT_EQ(host({"run", "k.toml", "--out", "full"}).status, 2);
    EXPECT_EQ(readBytes(dir_ / "full" / "keep.txt"), "x");
    EXPECT_EQ(host({"check", "k.toml"}).status, 0);
    EXPECT_EQ(host({"new", "gauss"}).status, 2);
}

// A file of a run that cannot be written fails the run, and a sweep's row,
// naming the file; nothing says the plot is there. The limit lets every
// file of the run through but plot.png, the largest.
TEST_F(Host, APlotThatCannotBeWrittenFailsTheRunAndTheRow) {
    ASSERT_EQ(host({"new", "valtor", "-o", "v.toml"}).status, 0);
    ASSERT_EQ(host({"run", "v.toml", "--out", "free"}).status, 0);
    std::uintmax_t others = 0, png = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "free")) {
        std::uintmax_t& largest = e.path().filename() == "plot.png" ? png : others;
        largest = std::max(largest, fs::file_size(e.path()));
    }
    ASSERT_GT(png, others + 2000) << "plot.png is not the largest file of the run, so no limit stops it alone";
    const std::uintmax_t limit = (png + others) / 2;

    const HostRun r = hostWithFileLimit({"run", "v.toml", "--out", "limited"}, limit);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot write limited/plot.png: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Results in"), std::string::npos) << r.out;
    const json res = result(dir_ / "limited");
    EXPECT_EQ(res["status"], "failed");
    EXPECT_NE(res["message"].get<std::string>().find("plot.png"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "limited" / "plot.png"));
    for (const auto& e : fs::directory_iterator(dir_ / "limited"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path() << " was left behind";

    writeBytes(dir_ / "rows.csv", "id,scenario,source.Q\nfirst,v.toml,100\nsecond,v.toml,50\n");
    const HostRun s = hostWithFileLimit({"sweep", "rows.csv", "--out", "rows", "--keep-files", "--plots"}, limit);
    EXPECT_EQ(s.status, 1) << s.out << s.err;
    const auto lines = textLines(readBytes(dir_ / "rows" / "results.csv"));
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find(std::to_string(i) + (i == 1 ? ",first" : ",second") + ",failed,"), 0u) << lines[i];
    const std::string log = readBytes(dir_ / "rows" / "failures.log");
    EXPECT_NE(log.find("row 1 (first) failed: cannot write rows/first/plot.png: File too large"), std::string::npos)
        << log;
}

TEST_F(Host, RunsWithoutOutGetTheirOwnNewFolder) {
    const fs::path bin = fakeBin("valtor");
    ASSERT_EQ(host({"new", "valtor", "-o", "s.toml"}).status, 0);
    for (int i = 1; i <= 2; ++i) {
        host({"run", "s.toml", "--bin-dir", bin.string()});
        EXPECT_TRUE(fs::exists(dir_ / ("s-run-" + std::to_string(i)) / "VALTOR.IN")) << i;
    }
}

TEST_F(Host, SweepRunsEveryRowKeepsGoingPastABadOneAndResumes) {
    NEED_MODEL(VALTOR_PROGRAM, "valtor");
    std::string csv =
        "id,model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,"
        "source.IOPT,meteorology.IMET,automated.1.XMIN,automated.1.XMAX\n";
    for (int k = 1; k <= 20; ++k) {
        const std::string q = k == 7 ? "-5" : std::to_string(10 * k);
        csv += "stack-" + std::to_string(k) + ",valtor,SWEEP ROW " + std::to_string(k) + ",point," + q +
               ",40,2,8,420,293,0,2,1,1,50000\n";
    }
    writeBytes(dir_ / "inventory.csv", csv);
    const HostRun r = host({"sweep", "inventory.csv", "--out", "out", "--jobs", "4", "--keep-files"});
    EXPECT_EQ(r.status, 1) << "one row is bad: " << r.out << r.err;
    EXPECT_NE(r.out.find("20 rows: 19 ok (0 kept from an earlier run), 1 not ok (0 failed, 1 invalid)"),
              std::string::npos)
        << r.out;

    const plumehost::CsvTable t = plumehost::parseCsv(readBytes(dir_ / "out" / "results.csv"));
    ASSERT_EQ(t.rows.size(), 20u);
    // The header: the row's number, id and outcome, its own cells, then the
    // fixed result columns of the model, whatever the rows computed.
    std::vector<std::string> header = {"row", "id", "status", "message"};
    const auto own = plumehost::parseCsv(csv).header;
    header.insert(header.end(), own.begin() + 1, own.end());
    for (const auto& c : plumehost::resultColumns("valtor")) header.push_back(c);
    for (const char* c : {"controlling.procedure", "controlling.concentration_ug_m3", "controlling.distance_m",
                          "controlling.averaging_time_s", "warnings"})
        header.push_back(c);
    EXPECT_EQ(t.header, header);
    auto col = [&](const std::string& name) {
        auto it = std::find(t.header.begin(), t.header.end(), name);
        EXPECT_NE(it, t.header.end()) << name;
        return static_cast<std::size_t>(it - t.header.begin());
    };
    const std::size_t status = col("status"), message = col("message"), q = col("source.Q"),
                      conc = col("simple_terrain.concentration_ug_m3"), dist = col("simple_terrain.distance_m");
    // Concentration is proportional to the emission rate and the distance
    // of the maximum does not depend on it (to the report's 4 digits).
    double ratio = 0, where = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const auto& row = t.rows[i];
        if (i == 6) {
            EXPECT_EQ(row[status], "invalid");
            EXPECT_NE(row[message].find("source.Q = -5: must be greater than 0 g/s"), std::string::npos)
                << row[message];
            EXPECT_EQ(row[conc], "");
            continue;
        }
        ASSERT_EQ(row[status], "ok") << row[message];
        const double r_i = std::stod(row[conc]) / std::stod(row[q]);
        if (ratio == 0) ratio = r_i, where = std::stod(row[dist]);
        EXPECT_NEAR(r_i, ratio, ratio * 1e-3) << "row " << i + 1;
        EXPECT_DOUBLE_EQ(std::stod(row[dist]), where) << "row " << i + 1;
        EXPECT_TRUE(fs::exists(dir_ / "out" / ("stack-" + std::to_string(i + 1)) / "result.json"));
    }

    // A rerun with the run directories kept takes the complete rows from
    // them and runs only what is not complete.
    const auto stamp = fs::last_write_time(dir_ / "out" / "stack-1" / "result.json");
    const std::string before = readBytes(dir_ / "out" / "results.csv");
    const HostRun again = host({"sweep", "inventory.csv", "--out", "out", "--keep-files"});
    EXPECT_NE(again.out.find("20 rows: 19 ok (19 kept from an earlier run), 1 not ok (0 failed, 1 invalid)"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(fs::last_write_time(dir_ / "out" / "stack-1" / "result.json"), stamp);
    EXPECT_EQ(readBytes(dir_ / "out" / "results.csv"), before);
}

}  // namespace

namespace {

// A time limit that is no positive, finite number of seconds is refused
// before anything is run; it never silently means "no limit".
TEST_F(Host, ATimeLimitMustBeAPositiveNumberOfSeconds) {
    ASSERT_EQ(host({"new", "puff", "-o", "p.toml"}).status, 0);
    for (const char* bad : {"nan", "inf", "-1", "0", "1e999", "soon"}) {
        const HostRun r = host({"run", "p.toml", "--processes", "--timeout", bad, "--out", "never"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("must be a positive number of seconds"), std::string::npos) << bad << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "never")) << bad;
    }
}

TEST_F(Host, NamesFromTheCommandLineReachTheTerminalEscaped) {
    const std::string esc = "\x1b]0;owned\a";
    const std::string scenario = "s" + esc + ".toml";
    fs::copy_file(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml", dir_ / scenario);
    writeBytes(dir_ / ("l" + esc + ".toml"),
               readBytes(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml") + "\n[limits]\n1h = 5000\n");
    writeBytes(dir_ / "inv.csv", "id,scenario\na,valtor-point.toml\n");
    fs::copy_file(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml", dir_ / "valtor-point.toml");
    writeBytes(dir_ / ("file" + esc), "not a folder\n");
    const std::vector<std::vector<std::string>> commands = {
        {"check", scenario},
        {"check", "-v", scenario},
        {"run", scenario, "--out", "run" + esc, "--no-plots"},
        {"run", scenario, "--processes", "--bin-dir", "bin" + esc},
        {"sweep", "inv.csv", "--out", "sweep" + esc},
        {"sweep", "inv.csv", "--processes", "--bin-dir", "bin" + esc},
        {"solve", "l" + esc + ".toml", "--stack-height", "--limit", "1h", "--out", "solve" + esc, "--no-plots"},
        {"solve", scenario, "--stack-height", "--limit", "1h"},
        {"new", "valtor", "-o", "new" + esc + ".toml"},
        {"new", "valtor", "-o", scenario},
        {"new", "valtor" + esc},
        {"serve", "--port", "0", "--data", "file" + esc + "/data"},
    };
    for (const auto& c : commands) {
        std::string line;
        for (const auto& a : c) line += a + " ";
        SCOPED_TRACE(plumehost::shownText(line, 300));
        const HostRun r = host(c);
        const std::string all = r.out + r.err;
        EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
        EXPECT_EQ(all.find('\a'), std::string::npos) << all;
        EXPECT_NE(all.find("\\e]0;owned\\x07"), std::string::npos) << all;
    }
}

TEST_F(Host, OutputThatCannotBeWrittenIsAFailureAndLeavesNoCutFile) {
    const fs::path err = dir_ / ".stderr";
    EXPECT_EQ(testsupport::runCommand({PLUMEHOST_PROGRAM, "new", "valtor"}, dir_, "/dev/full", err), 1);
    EXPECT_NE(readBytes(err).find("cannot write the template to standard output"), std::string::npos);
    // A file-size limit below the scenario's size: the run stops, and no
    // cut scenario.toml stands under its name.
    fs::copy_file(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml", dir_ / "v.toml");
    ASSERT_GT(fs::file_size(dir_ / "v.toml"), 1024u);
    const HostRun r = hostWithFileLimit({"run", "v.toml", "--out", "cut", "--no-plots"}, 1024);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "cut" / "scenario.toml"));
}

TEST_F(Host, NumbersAtTheirEdgesAreRefusedNotCutOrWrapped) {
    const std::string point = readBytes(fs::path(PLUMEHOST_EXAMPLES) / "valtor-point.toml");
    writeBytes(dir_ / "l.toml", point + "\n[limits]\n1h = 5000\n");
    std::string tiny = point;
    const auto q = tiny.find("\nQ ");
    ASSERT_NE(q, std::string::npos);
    tiny.replace(q + 1, tiny.find('\n', q + 1) - q - 1, "Q = 1.4e-45");
    writeBytes(dir_ / "tiny.toml", tiny);
    const struct {
        std::vector<std::string> args;
        const char* told;
    } cases[] = {
        {{"solve", "l.toml", "--stack-height", "--limit", "1h", "--to", "1e19"}, "beyond the highest stack"},
        {{"solve", "l.toml", "--stack-height", "--limit", "1h", "--to", "inf"}, "beyond the highest stack"},
        {{"solve", "l.toml", "--stack-height", "--limit", "1h", "--step", "inf"}, "--step must be a number"},
        {{"solve", "l.toml", "--stack-height", "--limit", "1h", "--step", "nan"}, "--step must be a number"},
        {{"solve", "l.toml", "--stack-height", "--limit", "1h", "--to", "90000", "--step", "0.1"},
         "has more than 100000 heights"},
        {{"check", "tiny.toml"}, "Q = 1.4e-45: is below 1.1754944e-38 g/s"},
        {{"uncertainty", "u.toml", "--seed", "-1"}, "must be a whole number from 0 to 18446744073709551615, not '-1'"},
        {{"uncertainty", "u.toml", "--seed", "18446744073709551616"}, "not '18446744073709551616'"},
        {{"uncertainty", "u.toml", "--seed", "1e3"}, "not '1e3'"},
    };
    fs::copy_file(fs::path(PLUMEHOST_EXAMPLES) / "valtor-uncertain.toml", dir_ / "u.toml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const HostRun r = host(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    }
    // Stacks so high that every concentration is 0 comply (their runs
    // are ok with no maximum at all), rather than count as no estimate.
    std::string high = point + "\n[limits]\n1h = 5000\n";
    high.replace(high.find("[fumigation]\nXS = 300.0"), 24, "");
    high.replace(high.find("XMAX = 50000.0"), 14, "XMAX = 2000.0");
    writeBytes(dir_ / "high.toml", high);
    const HostRun z = host({"solve", "high.toml", "--stack-height", "--limit", "1h", "--from", "20000", "--to", "40000",
                            "--step", "10000", "--out", "high", "--no-plots"});
    EXPECT_EQ(z.status, 0) << z.out << z.err;
    EXPECT_NE(z.out.find("\nHS = 20000.0 m\n"), std::string::npos) << z.out;
    EXPECT_NE(readBytes(dir_ / "high" / "solve.csv").find("40000.0,0,none (every concentration is 0),5000,yes,grid,"),
              std::string::npos);
}

}  // namespace
