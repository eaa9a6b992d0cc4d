#include "ktl/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ktl/format.h"

namespace ktl {
namespace {

// Speeds rise by 0.5 and distances by 50, so 9 winds end at 4.5 and 15 receptors at 750. The
// exhaust is much heavier than air, 70.9 against about 29, which gives a dense plume; tests that
// need another case change fields afterwards.
KtlInput baseInput(int winds, int receptors) {
    KtlInput in;
    in.title = "Report case";
    in.emissionRate = 2;
    in.exitVelocity = 8;
    in.stackDiameter = 0.3f;
    in.exitTemperature = 240;
    in.stackHeight = 15;
    in.pollutantVolPercent = 100;
    in.exhaustMolWeight = 70.9f;
    in.exhaustMassFlow = 3;
    in.pollutantMolWeight = 70.9f;
    in.releaseDuration = 10;
    in.averagingTime = 15;
    in.windCount = static_cast<float>(winds);
    for (int j = 1; j <= winds; ++j) in.windSpeeds[j] = 0.5f * static_cast<float>(j);
    in.receptorCount = static_cast<float>(receptors);
    for (int k = 1; k <= receptors; ++k) in.receptorDistances[k] = 50.0f * static_cast<float>(k);
    // Element 0 is a filler, because the temperatures count from 1.
    in.ambientTemps = {0, 300, 295, 290, 285, 280, 275};
    return in;
}

// The lines of a text whose every line ends with CR LF.
std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // After each match start moves past the 2 bytes of the line end, so it stops at the size of
    // the text if that ends with one. A remainder without a line end fails the check below and is
    // left out of the result.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

struct Report {
    KtlRun run;
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> progress;
    int keys = 0;
};

Report report(const KtlInput& in, bool console) {
    Report r;
    setUp(r.run, 2026, 3, 4);
    r.run.input = in;
    // The input has to be in the run before this call and compute, which get it from nowhere else.
    chooseWindExponents(r.run);
    const Progress progress = [&r](std::string_view line) { r.progress.emplace_back(line); };
    compute(r.run, progress);
    // Drops anything compute reported through the same callback, so that progress holds only the
    // lines from writeReport.
    r.progress.clear();
    MemoryChannel out(console);
    writeReport(r.run, out, progress);
    r.text = out.text;
    r.keys = out.keysWaited;
    r.lines = crlfLines(r.text);
    return r;
}

// rfind at position 0 can match only at the start, which makes it a prefix test. The first such
// line wins, so the prefix must be long enough to pick the right table. Without a match the test
// is marked as failed but goes on with index 0.
std::size_t lineIndex(const Report& r, std::string_view prefix) {
    for (std::size_t i = 0; i < r.lines.size(); ++i)
        if (r.lines[i].rfind(prefix, 0) == 0) return i;
    ADD_FAILURE() << "no line starting with " << prefix;
    return 0;
}

TEST(KtlReport, WindSpeedsAndDistancesWrap) {
    const Report r = report(baseInput(9, 15), false);
    const std::size_t w = lineIndex(r, "Wind Speeds (m/sec) = ");
    EXPECT_EQ(r.lines[w], "Wind Speeds (m/sec) =  0.5    1.0    1.5    2.0    2.5   ");
    EXPECT_EQ(r.lines[w + 1], std::string(22, ' ') + " 3.0    3.5    4.0    4.5");
    EXPECT_EQ(r.lines[w + 2], "Distances (m) =  50    100    150    200    250    300    350 ");
    EXPECT_EQ(r.lines[w + 3], std::string(16, ' ') + " 400    450    500    550    600    650    700 ");
    EXPECT_EQ(r.lines[w + 4], std::string(16, ' ') + " 750   ");
    EXPECT_EQ(r.lines[w + 5].rfind("Ambient Temperature (K) =  300  295 ", 0), 0u);

    // Fourteen distances end exactly at a line end: no empty line follows.
    const Report fourteen = report(baseInput(5, 14), false);
    const std::size_t w14 = lineIndex(fourteen, "Wind Speeds (m/sec) = ");
    EXPECT_EQ(fourteen.lines[w14], "Wind Speeds (m/sec) =  0.5    1.0    1.5    2.0    2.5");
    EXPECT_EQ(fourteen.lines[w14 + 2], std::string(16, ' ') + " 400    450    500    550    600    650    700 ");
    EXPECT_EQ(fourteen.lines[w14 + 3].rfind("Ambient Temperature (K) = ", 0), 0u);

    const Report one = report(baseInput(1, 1), false);
    EXPECT_EQ(one.lines[lineIndex(one, "Wind Speeds")], "Wind Speeds (m/sec) =  0.5");
    EXPECT_EQ(one.lines[lineIndex(one, "Distance")], "Distance (m) =  50 ");
}

TEST(KtlReport, ConsolePausesAfterEachPageAndAFileNever) {
    const Report file = report(baseInput(9, 15), false);
    const Report console = report(baseInput(9, 15), true);
    EXPECT_EQ(file.text.find("Press any key"), std::string::npos);
    EXPECT_EQ(file.keys, 0);
    // Pauses: after the receptor table, after the dense table, before the
    // trajectory table, after it, and one per page of trajectory and
    // concentration lines beyond line 19.
    std::size_t prompts = 0;
    for (const auto& l : console.lines) prompts += l == "                  Press any key to continue";
    EXPECT_EQ(prompts, static_cast<std::size_t>(console.keys));
    EXPECT_GT(console.keys, 4);
    // No page between two pauses holds more than 20 table rows, and the
    // long tables do fill their pages.
    std::size_t fullest = 0;
    std::size_t start = 0;
    while (start < console.text.size()) {
        std::size_t end = console.text.find("<key>", start);
        if (end == std::string::npos) end = console.text.size();
        std::istringstream page(console.text.substr(start, end - start));
        std::size_t rows = 0;
        for (std::string l; std::getline(page, l);)
            rows += l.size() > 5 && l.rfind("    ", 0) == 0 && l[4] >= 'A' && l[4] <= 'F';
        EXPECT_LE(rows, 20u);
        fullest = std::max(fullest, rows);
        start = end + 5;
    }
    EXPECT_GE(fullest, 12u);
    // The console copy has one more empty line after the summary.
    const std::size_t fs = lineIndex(file, "                and stability is");
    const std::size_t cs = lineIndex(console, "                and stability is");
    EXPECT_EQ(file.lines[fs + 1], "");
    EXPECT_EQ(file.lines[fs + 2], std::string(61, '*'));
    EXPECT_EQ(console.lines[cs + 2], "");
    EXPECT_EQ(console.lines[cs + 3], std::string(61, '*'));
    EXPECT_EQ(console.progress,
              (std::vector<std::string>{"75 % Complete", "80 % Complete", "85 % Complete", "100 % Complete"}));
}

TEST(KtlReport, LargeRichardsonNumbersArePrintedAsTheCap) {
    KtlInput in = baseInput(2, 2);
    in.stackDiameter = 0.05f;
    in.exhaustMassFlow = 40;
    in.windSpeeds[1] = 0.3f;
    in.windSpeeds[2] = 4.0f;
    Report r = report(in, false);
    // The first index is the wind, the second the stability. At 0.3 m/s the run itself holds the
    // cap afterwards, so it is not just a matter of printing; at 4.0 m/s the number stays below
    // the limit and is kept.
    EXPECT_EQ(r.run.richardson[1][1], 999999.9f);
    const std::size_t row = lineIndex(r, "   0.3  ");
    EXPECT_EQ(r.lines[row], "   0.3    999999.9  999999.9  999999.9  999999.9  999999.9  999999.9");
    EXPECT_LT(r.run.richardson[2][1], 1000000.0f);
    EXPECT_NE(r.run.richardson[2][1], 999999.9f);
}

TEST(KtlReport, NeutralRunEndsAfterTheRichardsonTable) {
    KtlInput in = baseInput(3, 2);
    // An exhaust lighter than air and hotter than the surroundings is buoyant, so there is no
    // dense case to compute and the summary shows zeros and a blank stability.
    in.exhaustMolWeight = 20;
    in.exitTemperature = 400;
    in.ruralFlag = 1;
    const Report r = report(in, false);
    ASSERT_TRUE(r.run.neutralOnly);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2], "");
    EXPECT_EQ(r.lines.back(), "Treat as neutrally-buoyant for all stabilities and wind speeds");
    EXPECT_EQ(r.text.find("Dense Plume Trajectory"), std::string::npos);
    EXPECT_EQ(r.lines[lineIndex(r, "Maximum offsite")], "Maximum offsite concentration is  0  ug/m3");
    EXPECT_EQ(r.lines[lineIndex(r, "              when wind")], "              when wind speed is  0  m/sec");
    EXPECT_EQ(r.lines[lineIndex(r, "                and stability")], "                and stability is  ");
    EXPECT_EQ(r.lines[lineIndex(r, "Rural Wind")], "Rural Wind Speed Profile Exponents");
    // A negative Richardson number sits right-aligned in its field; a large
    // negative one (at 0.5 m/s) does not fit and is marked.
    EXPECT_EQ(r.lines[lineIndex(r, "   0.5  ")].substr(10, 2), "%-");
    const std::string row = r.lines[lineIndex(r, "   1.5  ")];
    // The field is 8 characters wide with one decimal, so the point is at its index 6 and the
    // digit at 7. The blank at row[9] shows that nothing spilled to the left.
    const std::string field = row.substr(10, 8);
    ASSERT_LT(r.run.richardson[3][1], 0.0f);
    EXPECT_EQ(field[field.find_first_not_of(' ')], '-') << row;
    EXPECT_EQ(field.substr(6), "." + std::string(1, field.back())) << row;
    EXPECT_EQ(row[9], ' ');
    EXPECT_EQ(r.progress, (std::vector<std::string>{"70 % Complete", "75 % Complete", "80 % Complete"}));
}

TEST(KtlReport, GraphFileHoldsTheSummaryAndOnePairPerReceptor) {
    Report r = report(baseInput(3, 4), false);
    const std::vector<std::string> lines = crlfLines(graphFileText(r.run));
    // Five lines come first, then concentration and distance for each receptor. Receptor k starts
    // at index 5 + 2 * (k - 1), so the fourth has 11 and 12.
    ASSERT_EQ(lines.size(), 5u + 2u * 4u);
    EXPECT_EQ(lines[0], "Report case");
    EXPECT_EQ(lines[1], " 4 ");
    EXPECT_EQ(lines[2], " 50 ");
    EXPECT_EQ(lines[3], freeNumber(r.run.maxConc * r.run.averagingFactor));
    // With a maximum of zero the comparison above would pass without proving the averaging factor.
    EXPECT_NE(lines[3], " 0 ");
    EXPECT_EQ(lines[11], freeNumber(r.run.worstConc[4] * r.run.averagingFactor));
    EXPECT_EQ(lines[12], " 200 ");
}

}  // namespace
}  // namespace ktl
