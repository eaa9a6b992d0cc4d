// Resource bounds: inputs far beyond any a host writes must still finish
// within seconds and in bounded memory, through the normal end or the
// failure path. Each test prints its time and peak memory.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "models.h"
#include "run_dir.h"
#include "sandbox.h"

namespace robust {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSeconds = 60;  // the sanitizers slow a run ten-fold
constexpr long kMemoryKb = 1 << 20;
#else
constexpr double kSeconds = 10;
constexpr long kMemoryKb = 256 << 10;
#endif

void report(const std::string& what, const Outcome& o) {
    std::cout << "[bound] " << what << ": " << o.seconds << " s, peak " << o.maxRssKb / 1024.0 << " MiB, exit "
              << o.exitStatus << "\n";
    testing::Test::RecordProperty("seconds", std::to_string(o.seconds));
    testing::Test::RecordProperty("peak_kib", std::to_string(o.maxRssKb));
}

void expectBounded(const Outcome& o) {
    ASSERT_FALSE(o.timedOut) << "the run did not end";
    EXPECT_EQ(o.signal, 0) << o.console;
    EXPECT_LT(o.seconds, kSeconds);
    EXPECT_LT(o.maxRssKb, kMemoryKb);
}

RunOptions answersOn(const Model& m) {
    RunOptions o;
    o.stdinFile = m.stdinFile;
    return o;
}

// A million rejected answers, spread over four questions that are asked
// again in silence, before the answers that are accepted. The run ends as
// the unpadded run does, and nothing rejected reaches the echo file.
TEST(ResourceBounds, ValtorMillionRejectedAnswers) {
    const Model m = model("valtor");
    if (m.program.empty()) GTEST_SKIP() << "valtor is not built yet";
    const std::vector<std::string> answers = testsupport::textLines(m.inputs.at("VALTOR.IN"));

    Sandbox plain;
    putInputs(plain, m);
    const Outcome normal = plain.run(m.program, answersOn(m));
    ASSERT_EQ(normal.exitStatus, 0) << normal.console;

    // Rejections before the source type (answer 2), the building query
    // (answer 11), the simple-terrain query (answer 16) and IMET (answer 17).
    struct Padding {
        std::size_t before;
        std::string rejected;
    };
    const std::vector<Padding> padding = {{1, "X"}, {10, "Q"}, {15, "?"}, {16, "7"}};
    ASSERT_EQ(answers[1], "P");
    ASSERT_EQ(answers[10], "Y");
    ASSERT_EQ(answers[15], "N");
    ASSERT_EQ(answers[16], "1");
    std::string padded;
    std::size_t rejectedCount = 0;
    for (std::size_t k = 0; k < answers.size(); ++k) {
        for (const auto& p : padding)
            if (p.before == k)
                for (int n = 0; n < 250000; ++n, ++rejectedCount) padded += p.rejected + "\r\n";
        padded += answers[k] + "\r\n";
    }
    ASSERT_EQ(rejectedCount, 1000000u);

    Sandbox box;
    Model big = m;
    big.inputs["VALTOR.IN"] = padded;
    putInputs(box, big);
    const Outcome o = box.run(m.program, answersOn(m));
    report("valtor, 1 000 000 rejected answers", o);
    expectBounded(o);
    EXPECT_EQ(o.exitStatus, 0) << o.console;
    EXPECT_FALSE(box.exists(kMarker));
    for (const std::string f : {"VALTOR.DAT", "VALTOR.OUT", "GRAPH.FIL"})
        EXPECT_EQ(box.read(f), plain.read(f)) << f << " differs from the run without rejected answers";
}

// 10 000 cases: every case before the last adds its title block, the last
// one runs the summary.
TEST(ResourceBounds, PuffTenThousandCases) {
    const Model m = model("puff");
    if (m.program.empty()) GTEST_SKIP() << "puff is not built yet";
    constexpr int kCases = 10000;
    std::string file = "TEN THOUSAND CASES\r\n";
    for (int k = 1; k < kCases; ++k) {
        // Alternating case codes: 3 reads a source group, 2 reads none.
        file += k % 2 ? "3\r\n0 0 0 2\r\n" + std::to_string(100 + k) + ". 10. 2. 2.\r\n1\r\n" : "2\r\n0 0 0 0\r\n3\r\n";
    }
    file += "1\r\n0 0 1 1\r\n5000. 10. 2. 2.\r\n1.0 320. 60. 2\r\n1\r\n0.1 0. 1.5\r\n2.0E-3\r\n2\r\n0.05\r\n";

    Sandbox box;
    box.put("IPUF.DAT", file);
    const Outcome o = box.run(m.program);
    report("puff, 10 000 cases", o);
    expectBounded(o);
    EXPECT_EQ(o.exitStatus, 0) << o.console;
    EXPECT_FALSE(box.exists(kMarker));
    const std::vector<std::string> graph = testsupport::textLines(box.read("GRAPH.FIL"));
    ASSERT_EQ(graph.size(), static_cast<std::size_t>(kCases) + 30);
    EXPECT_EQ(graph[kCases - 1].substr(0, 18), "TEN THOUSAND CASES");
    const std::string report = box.read("PUFF.OUT");
    std::size_t titles = 0;
    for (std::size_t at = report.find(" TEN THOUSAND CASES"); at != std::string::npos;
         at = report.find(" TEN THOUSAND CASES", at + 1))
        ++titles;
    EXPECT_GE(titles, static_cast<std::size_t>(kCases));
}

// KTL input files with numbers far outside every physical range: each run
// ends, either with a complete report and no marker, or with one record of
// "ErMsg.Dat" on the console and the marker kept.
TEST(ResourceBounds, KtlHugeNumbers) {
    const Model m = model("ktl");
    if (m.program.empty()) GTEST_SKIP() << "ktl is not built yet";
    const std::vector<std::string> base = testsupport::textLines(m.inputs.at("KTLIN.DAT"));
    ASSERT_GE(base.size(), 21u);
    const std::string digits400 = "1" + std::string(400, '0');
    struct Variant {
        std::string what;
        std::vector<std::pair<std::size_t, std::string>> items;  // 0-based item, replacement line
    };
    const std::vector<Variant> variants = {
        {"every number 3.4E+38",
         {{1, "3.4E+38"},
          {2, "3.4E+38"},
          {3, "3.4E+38"},
          {4, "3.4E+38"},
          {5, "3.4E+38"},
          {6, "3.4E+38"},
          {7, "3.4E+38"},
          {8, "3.4E+38"},
          {9, "3.4E+38"},
          {10, "3.4E+38"},
          {11, "3.4E+38"}}},
        {"400-digit emission rate", {{1, digits400}}},
        {"wind count 1E+30", {{13, "1E+30"}}},
        {"receptor count 3E+38", {{15, "3E+38"}}},
        {"nine winds and thirty receptors at 1E+37 m",
         {{13, "9"},
          {14, "1 2 3 4 5 6 7 8 9"},
          {15, "30"},
          {16,
           [] {
               std::string s;
               for (int k = 0; k < 30; ++k) s += "1E+37 ";
               return s;
           }()}}},
        {"tiny numbers 1E-38", {{1, "1E-38"}, {2, "1E-38"}, {3, "1E-38"}, {4, "1E-38"}, {5, "1E-38"}}},
        {"a 100 000-character title", {{0, std::string(100000, 'T')}}},
    };
    const std::vector<std::string> records = messageRecords();
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        std::vector<std::string> items = base;
        for (const auto& [k, text] : v.items) items[k] = text;
        std::string file;
        for (const auto& i : items) file += i + "\r\n";

        Sandbox box;
        Model big = m;
        big.inputs["KTLIN.DAT"] = file;
        putInputs(box, big);
        const Outcome o = box.run(m.program);
        report("ktl, " + v.what, o);
        expectBounded(o);
        if (o.exitStatus == 0) {
            EXPECT_FALSE(box.exists(kMarker));
            EXPECT_TRUE(box.isFile("KTL.OUT"));
        } else {
            EXPECT_TRUE(box.isFile(kMarker));
            const std::string problem = failureMessageProblem(m, o);
            EXPECT_TRUE(problem.empty()) << problem;
        }
    }
}

}  // namespace
}  // namespace robust
