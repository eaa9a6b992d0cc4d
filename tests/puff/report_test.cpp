// Layout of the summary pages, the plot records and the progress line.
#include "puff/report.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "puff/state.h"
#include "puff/summary.h"

namespace puff {
namespace {

// Columns first..last (1-based) of a record, blank-padded past its end.
std::string cols(const std::string& rec, int first, int last) {
    // Padding never shortens a record: the size becomes the larger of its own length and last.
    // Thus cols("ab", 1, 4) gives "ab" and two blanks, and substr cannot start past the end when a
    // record lacks its trailing blanks.
    std::string padded = rec;
    padded.resize(std::max<std::size_t>(padded.size(), static_cast<std::size_t>(last)), ' ');
    return padded.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

TEST(ReportTest, PageOneRowsPutEachValueInItsColumns) {
    Tables t;
    t.CMAX = {0.01234f, 1.875e-4f, 99.0f, 0.0f, 6.947e-6f};
    t.XCMAX = {0.552f, 12.345f, 999.0f, 0.01f, 0.75f};
    t.LCMAX = {'U', 'N', 'U', 'S', 'U'};
    records::MemoryUnit r;
    writePage1(r, t, marksFor(2), 0.25f);
    ASSERT_EQ(r.lines.size(), 23u);
    EXPECT_EQ(r.lines[6], " TO MAXIMUM CONCENTRATION FOR DISTANCES BEYOND   .250 (KM). ");
    struct Row {
        const char* label;  // columns 1..15
        const char* conc;   // columns 25..36
        const char* dist;   // columns 45..52
        char letter;        // column 68
    };
    const Row rows[] = {
        {" INSTANTANEOUS ", "   1.234E-02", "    .552", 'U'}, {"*      1       ", "   1.875E-04", "  12.345", 'N'},
        {"       5       ", "   9.900E+01", " 999.000", 'U'}, {"       15      ", "   0.000E+00", "    .010", 'S'},
        {"       60      ", "   6.947E-06", "    .750", 'U'},
    };
    for (int I = 0; I < 5; ++I) {
        const std::string& rec = r.lines[13 + I];
        EXPECT_EQ(cols(rec, 1, 15), rows[I].label) << rec;
        EXPECT_EQ(cols(rec, 16, 24), std::string(9, ' ')) << rec;
        EXPECT_EQ(cols(rec, 25, 36), rows[I].conc) << rec;
        EXPECT_EQ(cols(rec, 45, 52), rows[I].dist) << rec;
        EXPECT_EQ(cols(rec, 68, 68), std::string(1, rows[I].letter)) << rec;
    }
}

TEST(ReportTest, PageTwoRowsPutValueKAtColumnTenK) {
    Tables t;
    for (int I = 0; I < NTIME; ++I) {
        for (int J = 0; J < NDIST; ++J) {
            t.CDIST[I][J] = J < 2 ? 0.0f : 1.5e-5f * static_cast<float>(J + I);
            t.LDIST[I][J] = J < 2 ? ' ' : kCategoryLetter[(I + J) % 3];
        }
    }
    records::MemoryUnit r;
    writePage2(r, t, marksFor(5));
    ASSERT_EQ(r.lines.size(), 53u);
    EXPECT_EQ(r.lines[9], " MIXING HEIGHT (M)   320.");
    EXPECT_EQ(r.lines[10], " WIND SPEED (M/SEC)    1.0");
    EXPECT_EQ(r.lines[16], " " + std::string(74, '='));
    EXPECT_EQ(r.lines[35], " " + std::string(74, '='));
    // Rows 18..27 hold distances 1..6, rows 37..46 distances 7..12.
    for (int half = 0; half < 2; ++half) {
        for (int I = 0; I < NTIME; ++I) {
            const std::string& values = r.lines[17 + 19 * half + 2 * I];
            const std::string& letters = r.lines[18 + 19 * half + 2 * I];
            EXPECT_EQ(cols(values, 1, 1), I == 4 ? "*" : " ");
            for (int k = 1; k <= 6; ++k) {
                const int J = 6 * half + k - 1;
                EXPECT_EQ(cols(values, 10 * k, 10 * k + 8), records::editE(t.CDIST[I][J], 9, 3, 1)) << values;
                EXPECT_EQ(cols(letters, 10 * k + 6, 10 * k + 6), std::string(1, t.LDIST[I][J])) << letters;
            }
        }
    }
    EXPECT_EQ(cols(r.lines[17], 10, 18), "0.000E+00");
    EXPECT_EQ(cols(r.lines[17], 2, 6), "INST.");
    EXPECT_EQ(cols(r.lines[25], 2, 6), "60   ");
}

TEST(ReportTest, PlotRecordsInMicrogramsAndMetres) {
    // All concentrations are zero but the fourth, so a shifted point shows. The last distance is
    // set here because that slot is otherwise filled only when the maximum is inserted.
    std::array<float, NPLOT> conc{};
    std::array<float, NPLOT> dist = PuffState{}.XTAB;
    dist[12] = 50.0f;
    conc[3] = 0.01234f;
    records::MemoryUnit g;
    writePlot(g, plotNumbers(0.01f, 0.01234f, 0.552f, conc, dist));
    // Four leading numbers (point count, minimum distance, maximum and its distance) and 13 pairs
    // of concentration and distance make 30. Point j, from 0, has its concentration at 4 + 2j and
    // its distance at 5 + 2j, so conc[3] is at index 10.
    ASSERT_EQ(g.lines.size(), 30u);
    EXPECT_EQ(g.lines[0], "   13.00    ");
    EXPECT_EQ(g.lines[1], "   10.00    ");
    // 0.01234 g/m**3 is 12340 micrograms, too large for four digits in fixed form, so it takes an
    // exponent. 552.0 fits and is followed by four blanks instead.
    EXPECT_EQ(g.lines[2], "   .1234E+05");
    EXPECT_EQ(g.lines[3], "   552.0    ");
    EXPECT_EQ(g.lines[4], "   .0000    ");
    EXPECT_EQ(g.lines[5], "   10.00    ");
    EXPECT_EQ(g.lines[10], "   .1234E+05");
    EXPECT_EQ(g.lines[29], "   .5000E+05");
}

TEST(ReportTest, TitleBlockAndTitleLine) {
    records::MemoryUnit r, g, c;
    Units u{r, g, c};
    const std::string title = "RUN TITLE" + std::string(70, ' ');
    writeTitleBlock(u, title);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"", " " + title, ""}));
    EXPECT_EQ(g.lines, (std::vector<std::string>{title}));
    EXPECT_TRUE(c.lines.empty());
}

TEST(SummaryTest, ProgressShowsTenStepsInColumns31To33) {
    records::MemoryUnit r, g, c;
    Units u{r, g, c};
    // A copy is needed because PUFFSUM inserts the maximum into the array it is given; the end of
    // the test reads the changed array.
    std::array<float, 13> XTAB = PuffState{}.XTAB;
    PUFFSUM(1000.0f, 100.0f, 0.0f, 0.0f, XTAB, 0.01f, 1, u);
    ASSERT_EQ(c.lines.size(), 12u);
    EXPECT_EQ(c.lines[0], "");
    EXPECT_EQ(c.lines[1], "");
    for (int k = 1; k <= 10; ++k) {
        const std::string& rec = c.lines[1 + k];
        // In Fortran carriage control '+' prints over the previous line, so the ten steps appear
        // as one line counting up.
        EXPECT_EQ(rec[0], '+');
        // The first character is carriage control: display column n is
        // record character n.
        EXPECT_EQ(cols(rec, 2, 31), std::string(30, ' '));
        // Index 31 counts from 0 with the control character at 0, so it is display column 31,
        // whereas cols() counts from 1. stoi skips the blanks that pad a short number.
        EXPECT_EQ(std::stoi(rec.substr(31, 3)), 10 * k);
        EXPECT_EQ(rec.substr(34), " % Complete");
    }
    EXPECT_EQ(r.lines.size(), 23u + 53u);
    EXPECT_EQ(g.lines.size(), 30u);
    // The maximum of 0.552 km went between 0.5 and 1.0 km.
    EXPECT_NEAR(XTAB[6], 0.552f, 1e-6f);
    // The maximum is now point 6, so its distance is at 5 + 2 * 6 = 17, in metres.
    EXPECT_EQ(g.lines[17], "   552.0    ");
}

TEST(SummaryTest, BadSelectionFailsAfterPageTwoBeforeAnyPlotNumber) {
    for (int ISEL : {0, 6}) {
        records::MemoryUnit r, g, c;
        Units u{r, g, c};
        std::array<float, 13> XTAB = PuffState{}.XTAB;
        EXPECT_THROW(PUFFSUM(1000.0f, 100.0f, 0.0f, 0.0f, XTAB, 0.01f, ISEL, u), std::invalid_argument);
        EXPECT_EQ(r.lines.size(), 23u + 53u);
        EXPECT_TRUE(g.lines.empty());
    }
}

TEST(SummaryTest, NonFiniteResultsEndTheSummaryBeforeTheyAreWritten) {
    // Single precision overflows: the square of a huge spread or distance,
    // or a concentration near 3E38 g/m**3 (or its value in micrograms).
    struct Row {
        const char* name;
        float Q, HREL, SR0, SZ0, DMIN;
    };
    const Row rows[] = {
        {"huge DMIN", 1000.0f, 2.0f, 0.0f, 5.0f, 1.0e20f},
        {"huge SR0", 1000.0f, 2.0f, 1.0e25f, 5.0f, 0.05f},
        {"huge QMASS", 3.0e38f, 2.0f, 0.0f, 5.0f, 0.05f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        records::MemoryUnit r, g, c;
        Units u{r, g, c};
        std::array<float, 13> XTAB = PuffState{}.XTAB;
        EXPECT_THROW(PUFFSUM(row.Q, row.HREL, row.SR0, row.SZ0, XTAB, row.DMIN, 1, u), ArithmeticError);
        for (const auto* unit : {&r, &g}) {
            for (const std::string& line : unit->lines) {
                for (const char* word : {"nan", "NaN", "NAN", "inf", "Inf", "INF"}) {
                    EXPECT_EQ(line.find(word), std::string::npos) << line;
                }
            }
        }
        EXPECT_TRUE(g.lines.empty());
    }
}

TEST(SummaryTest, SelectedRowGoesToThePlotFile) {
    // Ground-level release at DMIN 0.01 km: the maximum takes the place
    // after the first standard distance, so two points lie at 10 m.
    records::MemoryUnit r, g, c;
    Units u{r, g, c};
    std::array<float, 13> XTAB = PuffState{}.XTAB;
    // The summary treats a release height of 1 m as ground level, which puts the maximum at DMIN
    // itself. Selection 2 takes the 1-minute row.
    PUFFSUM(1000.0f, 1.0f, 0.0f, 0.0f, XTAB, 0.01f, 2, u);
    ASSERT_EQ(g.lines.size(), 30u);
    EXPECT_EQ(g.lines[5], "   10.00    ");
    EXPECT_EQ(g.lines[7], "   10.00    ");
    // Both points carry the 1-minute stable value at 10 m.
    EXPECT_EQ(g.lines[4], g.lines[6]);
    // The maximum's own record must agree with the point inserted for it.
    EXPECT_EQ(g.lines[2], g.lines[4]);
    // Index 14 is the second row of page one, the selected one; the row above it stays unmarked.
    EXPECT_EQ(r.lines[14][0], '*');
    EXPECT_EQ(r.lines[13][0], ' ');
}

}  // namespace
}  // namespace puff
