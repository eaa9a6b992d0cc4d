// The run sequence: re-asked answers, the read-error path with its padded
// field names, failures that must not pass for success, the fluxes line,
// the summary, report assembly and the printer copy.
#include <gtest/gtest.h>

#include "run_helpers.h"
#include "valtor/physics/ss_rise.h"
#include "valtor/report.h"

namespace valtor {
namespace {

using testing::answers;
using testing::contains;
using testing::join;
using testing::kRuralStack;

// One row of the table. `line` is compared whole, so the blanks that pad the field name count as
// much as the name itself.
struct ReadErrorCase {
    const char* name;
    std::string input;
    std::string line;  // the console's read-error line
};

// Holds no state, as each case builds its own MemoryRun. The instances run under the suite name
// Cases/ReadErrors, which keeps them apart from the plain TEST(ReadErrors, ...) further down.
class ReadErrors : public ::testing::TestWithParam<ReadErrorCase> {};

// Test listings show the case's name, not its bytes.
void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

TEST_P(ReadErrors, StopWithThePaddedFieldName) {
    const ReadErrorCase& c = GetParam();
    MemoryRun run(c.input, "0 0");
    EXPECT_EQ(run.run(), RunOutcome::Failed) << c.name;
    // Fatal on purpose: n is unsigned, so with fewer than two lines n - 2 would wrap and index far
    // outside the vector.
    ASSERT_EQ(run.icon.lines.size() >= 2, true) << c.name;
    const auto n = run.icon.lines.size();
    // Counted from the end, so that only the last two console lines matter: the field that failed,
    // then the stop message.
    EXPECT_EQ(run.icon.lines[n - 2], c.line) << c.name;
    EXPECT_EQ(run.icon.lines[n - 1], " Stop - Program terminated.") << c.name;
    EXPECT_TRUE(run.iout.lines.empty()) << c.name << ": no report may be assembled";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrors,
    ::testing::Values(
        ReadErrorCase{"empty answer file", "", " ERROR READING: TITLE                "},
        ReadErrorCase{"end after the source type", answers({"T", "P"}),
                      " ERROR READING: Q                             "},
        ReadErrorCase{"text where a number is expected", answers({"T", "P", "100", "tall"}),
                      " ERROR READING: HS                            "},
        ReadErrorCase{"a number where IOPT needs an integer",
                      answers({"T", "P", "1", "5", "1", "1", "300", "290", "0", "1.5"}),
                      " ERROR READING: IOPT                          "},
        ReadErrorCase{"overflowing number", answers({"T", "P", "1.0E+39"}),
                      " ERROR READING: Q                             "},
        ReadErrorCase{"end at the building question", answers({"T", "P", "1", "5", "1", "1", "300", "290", "0", "1"}),
                      " ERROR READING: BUILD DOWNWASH IN POINT QUERY "},
        ReadErrorCase{"end at the simple-terrain question", join({{"T", "P"}, kRuralStack}),
                      " ERROR READING: SIMPLE TERRAIN QUERY "},
        ReadErrorCase{"end at IMET", join({{"T", "P"}, kRuralStack, {"N"}}), " ERROR READING: IMET                 "},
        ReadErrorCase{"end in the meteorology choice", join({{"T", "P"}, kRuralStack, {"N", "2"}}),
                      " ERROR READING: IST   "},
        ReadErrorCase{"end at the range", join({{"T", "P"}, kRuralStack, {"Y", "1", "Y", "0"}}),
                      " ERROR READING: XMIN                          "},
        ReadErrorCase{"end at another terrain height", join({{"T", "P"}, kRuralStack, {"Y", "1", "Y", "0", "1,100"}}),
                      " ERROR READING: SIMP TERRIAN IN AUTOX QUERY   "},
        ReadErrorCase{"end in the discrete list", join({{"T", "P"}, kRuralStack, {"N", "1", "N", "Y", "100"}}),
                      " ERROR READING: X                             "}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The input stops one answer short of a full run. The hardcopy question comes after the report is
// assembled, so this is the one read error here that leaves records in iout, unlike the table
// above.
TEST(ReadErrors, ReportIsCompleteWhenOnlyTheHardcopyAnswerIsMissing) {
    // Everything up to the assembly has been done; the run still fails.
    MemoryRun run(join({{"T", "P"}, kRuralStack, {"N", "1", "N", "N", "N"}}), "0 0");
    EXPECT_EQ(run.run(), RunOutcome::Failed);
    EXPECT_EQ(run.icon.lines.front(), " ERROR READING: HARDCOPY QUERY       ");
    EXPECT_FALSE(run.iout.lines.empty());
}

TEST(RunSequence, RejectedChoicesAreAskedAgainWithoutEcho) {
    MemoryRun run(
        join({{"T", "X", "q", "p"}, kRuralStack, {"?", "n", "7", "1", "maybe", "n", "x", "n", "z", "n", "0", "n"}}),
        "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    const auto& dat = run.idat.lines;
    EXPECT_EQ(dat[1], "p");
    EXPECT_FALSE(contains(dat, "X"));
    EXPECT_FALSE(contains(dat, "?"));
    EXPECT_FALSE(contains(dat, "maybe"));
    EXPECT_FALSE(contains(dat, "          7"));
    // Title, source, 7 values, IOPT, building, complex terrain, then five
    // accepted answers and the meteorology choice.
    EXPECT_EQ(dat.size(), 12u + 6u);
}

// A rejected number is echoed, unlike a rejected choice, and there is no limit on retries: after
// 100 zeros the next answer, the 100 that opens kRuralStack, is still taken as Q.
TEST(RunSequence, HundredRejectedEmissionRatesAreEchoedThenTheRunGoesOn) {
    std::string text = answers({"T", "P"});
    for (int i = 0; i < 100; ++i) text += answers({"0"});
    text += join({kRuralStack, {"N", "1", "N", "N", "N", "N"}});
    MemoryRun run(text, "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_EQ(run.state.Q, 100.0f);
    std::size_t zeros = 0;
    // Adds 1 for each record that equals the echoed zero exactly, blanks included.
    for (const auto& l : run.idat.lines) zeros += l == "  .0000    ";
    EXPECT_EQ(zeros, 100u + 1u);  // and the receptor height of the accepted answers
}

// The hundred negative rates are all refused, and the next read of Q finds the end of the input.
// This is what stops a run whose answers never become valid. The error is the first console line,
// so the rejections put none before it.
TEST(RunSequence, EndlessRejectionsEndInAReadErrorOnceTheInputRunsOut) {
    std::string text = answers({"T", "P"});
    for (int i = 0; i < 100; ++i) text += answers({"-1"});
    MemoryRun run(text, "0 0");
    EXPECT_EQ(run.run(), RunOutcome::Failed);
    EXPECT_EQ(run.icon.lines.front(), " ERROR READING: Q                             ");
}

TEST(RunSequence, AmbientAboveStackTemperatureZeroesTheBuoyancyFlux) {
    // The stack temperature, 280, is answered before the ambient one, 300. The difference of -20
    // would make the buoyancy flux negative, so it is set to zero, while the momentum flux is
    // still computed.
    MemoryRun run(join({{"T", "P", "10", "5", "1", "4", "280", "300", "0", "1", "N", "N"}, {"N", "1", "N", "N", "N"}}),
                  "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    const auto& det = run.idet.lines;
    // Fatal, because the next checks index records 0 to 2.
    ASSERT_GE(det.size(), 3u);
    EXPECT_EQ(det[0], " TA > TS!!!  BUOY. FLUX SET = 0.0");
    EXPECT_EQ(det[1], "");
    // FM = 300 * 4 * 4 * 1 * 1 / (280 * 4) = 4.2857
    EXPECT_EQ(det[2], " BUOY. FLUX =     .00 M**4/S**3;  MOM. FLUX =    4.29 M**4/S**2.");
}

TEST(RunSequence, PhysicsNotesBecomeFreeFormLinesOfTheDetailReport) {
    // A cubic whose root lies far beyond the start runs out of steps.
    records::MemoryUnit idet;
    // The adapter through which physics code writes its notes. CUBIC is called directly here,
    // without a run, so idet can hold nothing but its note.
    UnitNotes notes(idet);
    float Z = 0.0f;
    CUBIC(notes, 0, 0, -1.0e12f, Z);
    EXPECT_EQ(idet.lines, (std::vector<std::string>{" NO CONVERGENCE IN CUBIC"}));
}

TEST(RunSequence, NoDistancesStillWritesSummaryPlotValuesAndReport) {
    MemoryRun run(join({{"NOTHING", "P"}, kRuralStack, {"N", "1", "N", "N", "N", "N"}}), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    // With no distance computed both plot values are still written, as zeros. Comparing the whole
    // vector also rules out a third record.
    EXPECT_EQ(run.igrf.lines, (std::vector<std::string>{"   .0000    ", "   .0000    "}));
    const auto& sum = run.isum.lines;
    EXPECT_FALSE(contains(sum, " SIMPLE TERRAIN"));
    EXPECT_TRUE(contains(sum, " ** REMEMBER TO INCLUDE BACKGROUND CONCENTRATIONS **"));
    // The report is the header, summary and detail records with nothing added or dropped. Only the
    // count is checked here; order and padding are covered by the Report tests.
    EXPECT_EQ(run.iout.lines.size(), run.ihdr.lines.size() + run.isum.lines.size() + run.idet.lines.size());
}

// An emission rate that overflows the concentration to infinity must not
// produce a report that looks valid.
TEST(RunSequence, ArithmeticOverflowFailsTheRun) {
    // 3.0E+38 still fits a float, so the answer itself is accepted, unlike the 1.0E+39 of the
    // read-error table. The overflow arises later, in the concentration at 1000 m.
    MemoryRun run(join({{"HUGE", "P", "3.0E+38", "50", "2", "15", "400", "293", "0", "2", "N", "N"},
                        {"N", "1", "N", "Y", "1000", "0", "N", "N"}}),
                  "1 0");
    EXPECT_EQ(run.run(), RunOutcome::Failed);
    EXPECT_TRUE(contains(run.icon.lines, "ARITHMETIC FAULT: CONCENTRATION IS NOT A FINITE NUMBER"));
    EXPECT_TRUE(run.iout.lines.empty());
}

// The counterpart of the overflow test, with the same stack and distance. The concentration
// exceeds 1.0E+30 yet stays finite, so size alone must not fail a run. The header shows the rate
// as .1000E+31, which is 0.1 x 10^31.
TEST(RunSequence, LargeButFiniteEmissionRateRunsToTheEnd) {
    MemoryRun run(join({{"BIG", "P", "1.0E+30", "50", "2", "15", "400", "293", "0", "2", "N", "N"},
                        {"N", "1", "N", "Y", "1000", "0", "N", "N"}}),
                  "1 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_GT(run.state.CSIMP, 1.0E+30f);
    EXPECT_TRUE(contains(run.ihdr.lines, "    EMISSION RATE (G/S)    =    .1000E+31"));
}

// Building dimensions at the edge of single precision. A building height
// of 2E+38 made the cavity height infinite while the run still ended as a
// success ("CAVITY HT (M) = Inf"); a non-finite number of the cavity block
// now ends the run through the failure path, naming the quantity, and a
// large but finite one is only too wide for its field.
TEST(RunSequence, NonFiniteCavityNumbersFailTheRun) {
    const auto point = [](std::string_view hb, std::string_view hl, std::string_view hw) {
        return join({{"BLDG", "P", "10", "8", "0.5", "3", "293", "293", "0", "2", "Y"},
                     {hb, hl, hw},
                     {"N", "N", "1", "N", "N", "N"}});
    };
    const auto flare = [](std::string_view hb) {
        return join({{"FLARE BLDG", "F", "5", "20", "1.0E+07", "0", "1", "Y"},
                     {hb, "10", "20"},
                     {"N", "N", "1", "N", "N", "N"}});
    };
    struct Case {
        const char* name;
        std::string input;
        const char* quantity;  // nullptr: the run completes
    };
    const Case cases[] = {
        {"point, HB 2E+38", point("2.0E+38", "10", "20"), "CAVITY HEIGHT"},
        {"point, HB 3.4E+38", point("3.4E+38", "10", "20"), "CAVITY HEIGHT"},
        {"flare, HB 2E+38", flare("2.0E+38"), "CAVITY HEIGHT"},
        {"point, HL 3.4E+38", point("10", "3.4E+38", "20"), "CAVITY LENGTH"},
        {"point, HW 3.4E+38", point("10", "10", "3.4E+38"), "CAVITY LENGTH"},
        {"point, HL the smallest subnormal", point("10", "1.4E-45", "20"), "CAVITY LENGTH"},
        {"point, HB 1E+38", point("1.0E+38", "10", "20"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRun run(c.input, "0 0");
        const RunOutcome outcome = run.run();
        if (c.quantity == nullptr) {
            ASSERT_EQ(outcome, RunOutcome::Completed);
            EXPECT_TRUE(contains(run.idet.lines, "   CAVITY HT (M)      = ********"));
            EXPECT_FALSE(contains(run.iout.lines, "Inf"));
            EXPECT_FALSE(contains(run.iout.lines, "NaN"));
            continue;
        }
        EXPECT_EQ(outcome, RunOutcome::Failed);
        EXPECT_TRUE(
            contains(run.icon.lines, "ARITHMETIC FAULT: " + std::string(c.quantity) + " IS NOT A FINITE NUMBER"))
            << (run.icon.lines.empty() ? std::string() : run.icon.lines.front());
        EXPECT_FALSE(contains(run.idet.lines, "CAVITY HT"));
        EXPECT_TRUE(run.iout.lines.empty());
    }
}

// The second argument is the text of DISTNUM. It is read before the questions: a title and source
// type are waiting, yet neither is echoed.
TEST(RunSequence, UnreadableDistnumFailsBeforeAnyAnswer) {
    MemoryRun run(join({{"T", "P"}}), "two");
    EXPECT_EQ(run.run(), RunOutcome::Failed);
    EXPECT_EQ(run.icon.lines.front(), " DISTNUM DOES NOT HOLD TWO NUMBERS");
    EXPECT_TRUE(run.idat.lines.empty());
}

// Three sources of 2, 1 and 1 records give four, in the order passed. The empty record becomes 79
// blanks rather than vanishing, and `wide`, at 1 + 79 = 80 characters, is neither padded nor cut.
TEST(Report, ShortRecordsArePaddedTo79AndLongOnesKeptWhole) {
    records::MemoryUnit out;
    const std::string wide = " " + std::string(79, 'x');
    const std::vector<std::string> a = {"1", ""}, b = {"abc"}, c = {wide};
    assembleReport({a, b, c}, out);
    ASSERT_EQ(out.lines.size(), 4u);
    EXPECT_EQ(out.lines[0], "1" + std::string(78, ' '));
    EXPECT_EQ(out.lines[1], std::string(79, ' '));
    EXPECT_EQ(out.lines[2], "abc" + std::string(76, ' '));
    EXPECT_EQ(out.lines[3], wide);
}

TEST(Report, TitleAndTerrainLinesReachTheReportUncut) {
    const std::string title(79, 'T');
    MemoryRun run(join({{title, "P"}, kRuralStack, {"Y", "1", "N", "Y", "0", "500", "0", "N", "N", "N"}}), "1 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    EXPECT_TRUE(contains(run.iout.lines, " " + title));
    EXPECT_TRUE(
        contains(run.iout.lines, " *** TERRAIN HEIGHT OF    0. M ABOVE STACK BASE USED FOR FOLLOWING DISTANCES ***"));
    for (const auto& l : run.iout.lines) EXPECT_GE(l.size(), 79u);
}

TEST(Report, HardcopySendsEveryReportRecordPaddedTo80) {
    MemoryRun run(join({{"PRINTED", "P"}, kRuralStack, {"N", "1", "N", "N", "N", "Y"}}), "0 0");
    ASSERT_EQ(run.run(), RunOutcome::Completed);
    // Fatal, since the loop uses one index for both vectors.
    ASSERT_EQ(run.printer.lines.size(), run.iout.lines.size());
    for (std::size_t i = 0; i < run.iout.lines.size(); ++i) {
        EXPECT_EQ(run.printer.lines[i].size(), 80u);
        // The report record must open the printer record unchanged. A report record over 80
        // characters would fail here too, as the printer record has no more to compare.
        EXPECT_EQ(run.printer.lines[i].substr(0, run.iout.lines[i].size()), run.iout.lines[i]);
    }
    // The hardcopy answer is the last one echoed, since no question follows it.
    EXPECT_EQ(run.idat.lines.back(), "Y");
}

}  // namespace
}  // namespace valtor
