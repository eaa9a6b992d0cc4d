// The peak search and the two tables of maxima.
#include "puff/tables.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "puff/physics.h"
#include "puff/state.h"
#include "puff/summary.h"

namespace puff {
namespace {

// The concentration the peak search evaluates (2 pi written as 6.28318).
float searched(float Q, int K, float H, float TS, float SR0, float SZ0, float X) {
    return PUFFCON(Q, H, X, K, UREF, TS, SZ0, SR0, 6.28318f);
}

TEST(PeakSearchTest, FindsTheKnownInstantaneousPeak) {
    const Peak p = PEAKSRCH(1000.0f, 1, 100.0f, UREF, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(p.XP, 0.55, 0.01);
    EXPECT_NEAR(p.CP, 1.9e-4, 0.05e-4);
}

TEST(PeakSearchTest, ResultIsALocalMaximumToAMetre) {
    struct Row {
        float Q, H, TS, SR0, SZ0;
        int K;
    };
    const Row rows[] = {
        {1000.0f, 100.0f, 1.0f, 0.0f, 0.0f, 1},                                              // peak in the 0.1 km range
        {1000.0f, 100.0f, 3600.0f, 0.0f, 0.0f, 1}, {1000.0f, 100.0f, 60.0f, 0.0f, 0.0f, 2},  // peak in the 1 km range
        {1000.0f, 100.0f, 300.0f, 10.0f, 5.0f, 3},                                           // peak in the 10 km range
        {1000.0f, 20.0f, 1.0f, 0.0f, 0.0f, 1},  // peak in the 0.01 km range
        {5.0f, 60.0f, 900.0f, 0.0f, 0.0f, 3},
    };
    for (const Row& r : rows) {
        const Peak p = PEAKSRCH(r.Q, r.K, r.H, UREF, r.TS, r.SR0, r.SZ0);
        SCOPED_TRACE(testing::Message() << "K=" << r.K << " H=" << r.H << " TS=" << r.TS);
        ASSERT_GT(p.XP, 0.0f);
        ASSERT_LT(p.XP, 300.0f);
        EXPECT_EQ(p.CP, searched(r.Q, r.K, r.H, r.TS, r.SR0, r.SZ0, p.XP));
        // Near a flat peak the values differ by rounding only, and the
        // averaging factor of a short sampling time carries a rounding noise
        // of up to about 1e-4 of the value: the neighbours one step away
        // and a fine scan around the peak are not higher beyond that.
        const float tol = 1e-4f * p.CP;
        EXPECT_GE(p.CP + tol, searched(r.Q, r.K, r.H, r.TS, r.SR0, r.SZ0, p.XP - 0.001f));
        EXPECT_GE(p.CP + tol, searched(r.Q, r.K, r.H, r.TS, r.SR0, r.SZ0, p.XP + 0.001f));
        float best = 0.0f;
        for (float x = std::max(0.001f, p.XP * 0.5f); x < p.XP * 2.0f; x += p.XP / 2000.0f)
            best = std::max(best, searched(r.Q, r.K, r.H, r.TS, r.SR0, r.SZ0, x));
        EXPECT_NEAR(p.CP, best, tol);
    }
}

TEST(PeakSearchTest, NoFallUpTo300KilometresGivesTheMarkerValues) {
    // Stable puff 400 m up: still rising at 300 km (H/SZ about 3.7).
    // 5000 m up every concentration is exactly zero: equal values never fall.
    for (float H : {400.0f, 5000.0f}) {
        const Peak p = PEAKSRCH(1000.0f, 3, H, UREF, 1.0f, 0.0f, 0.0f);
        EXPECT_EQ(p.XP, 999.0f) << "H=" << H;
        EXPECT_EQ(p.CP, 99.0f) << "H=" << H;
    }
}

TEST(PeakSearchTest, StopsAtTheSmallestPositiveDistanceWhenHighestAtTheSource) {
    // 2 m release with SZ0 = 5 m: the concentration rises towards the source.
    for (int K = 1; K <= 3; ++K) {
        for (float TS : TSTAB) {
            const Peak p = PEAKSRCH(1000.0f, K, 2.0f, UREF, TS, 0.0f, 5.0f);
            SCOPED_TRACE(testing::Message() << "K=" << K << " TS=" << TS);
            EXPECT_GT(p.XP, 0.0009f);
            EXPECT_LT(p.XP, 0.0011f);
            EXPECT_TRUE(std::isfinite(p.CP));
            EXPECT_EQ(p.CP, searched(1000.0f, K, 2.0f, TS, 0.0f, 5.0f, p.XP));
            EXPECT_GT(p.CP, searched(1000.0f, K, 2.0f, TS, 0.0f, 5.0f, 0.002f));
        }
    }
}

TEST(PeakSearchTest, OverflowNearTheSourceDoesNotMoveThePeak) {
    // A mass near the float limit overflows to inf * 0 = NaN close to the
    // source; the peak still lies where it lies for any other mass.
    for (int K = 1; K <= 3; ++K) {
        ASSERT_TRUE(std::isnan(PUFFCON(3.0e38f, 100.0f, 0.001f, K, UREF, 1.0f, 0.0f, 0.0f)));
        const Peak big = PEAKSRCH(3.0e38f, K, 100.0f, UREF, 1.0f, 0.0f, 0.0f);
        const Peak normal = PEAKSRCH(1000.0f, K, 100.0f, UREF, 1.0f, 0.0f, 0.0f);
        EXPECT_NEAR(big.XP, normal.XP, 0.0015f * normal.XP) << "K=" << K;
        EXPECT_TRUE(std::isfinite(big.CP)) << "K=" << K;
    }
}

TEST(ChooseCategoryTest, LargestValueWithTheLaterCategoryOnATie) {
    struct Row {
        float cu, cn, cs;
        float wantC;
        float wantX;
        char wantL;
    };
    const Row rows[] = {
        {4.0f, 1.0f, 2.0f, 4.0f, 1.0f, 'U'}, {1.0f, 4.0f, 2.0f, 4.0f, 2.0f, 'N'}, {1.0f, 2.0f, 4.0f, 4.0f, 3.0f, 'S'},
        {3.0f, 3.0f, 1.0f, 3.0f, 2.0f, 'N'}, {3.0f, 1.0f, 3.0f, 3.0f, 3.0f, 'S'}, {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 'S'},
    };
    for (const Row& r : rows) {
        const Choice c = chooseCategory({{{r.cu, 1.0f}, {r.cn, 2.0f}, {r.cs, 3.0f}}});
        EXPECT_EQ(c.C, r.wantC);
        EXPECT_EQ(c.X, r.wantX);
        EXPECT_EQ(c.L, r.wantL) << r.cu << " " << r.cn << " " << r.cs;
    }
}

// The highest concentration beyond DMIN over the three categories, by a
// brute-force scan of the reflection form (independent of the search).
Choice scanBeyond(float Q, float H, float TS, float DMIN) {
    Choice best;
    for (int K = 1; K <= 3; ++K) {
        for (float x = DMIN; x <= 300.0f; x *= 1.0005f) {
            const float c = PUFFCON(Q, H, x, K, UREF, TS, 0.0f, 0.0f);
            if (c > best.C) best = {c, x, kCategoryLetter[K - 1]};
        }
    }
    return best;
}

TEST(Table1Test, MaximumBeyondTheMinimumDistance) {
    struct Row {
        float H, DMIN;
    };
    // DMIN before the unstable peak, between the peaks, beyond all peaks.
    const Row rows[] = {{100.0f, 0.01f}, {100.0f, 2.0f}, {100.0f, 6.0f}, {50.0f, 0.9f}, {100.0f, 40.0f}};
    for (const Row& r : rows) {
        const SummaryCase c{1000.0f, r.H, 0.0f, 0.0f, r.DMIN};
        Tables t;
        for (int I = 0; I < NTIME; ++I) {
            table1Step(t, I, c);
            const Choice want = scanBeyond(c.Q, c.H, TSTAB[I], c.DMIN);
            SCOPED_TRACE(testing::Message() << "H=" << r.H << " DMIN=" << r.DMIN << " I=" << I);
            // The averaging factor of 1 s sampling far downwind carries a
            // rounding noise of a few parts in ten thousand.
            EXPECT_NEAR(t.CMAX[I], want.C, 1e-3 * want.C);
            EXPECT_NEAR(t.XCMAX[I], want.X, 0.01 * want.X);
            EXPECT_GE(t.XCMAX[I], c.DMIN);
            EXPECT_EQ(t.LCMAX[I], want.L);
        }
    }
}

TEST(Table1Test, UnstablePeakBeyondTheMinimumDistanceIsReportedAlone) {
    // At DMIN 0.5 km the unstable peak (about 0.55 km) lies beyond DMIN,
    // although the neutral puff is higher further out for 1 s sampling.
    const SummaryCase c{1000.0f, 100.0f, 0.0f, 0.0f, 0.5f};
    Tables t;
    table1Step(t, 0, c);
    const Peak p1 = PEAKSRCH(1000.0f, 1, 100.0f, UREF, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(t.LCMAX[0], 'U');
    EXPECT_EQ(t.XCMAX[0], p1.XP);
    EXPECT_EQ(t.CMAX[0], p1.CP);
}

TEST(Table1Test, GroundLevelReleaseIsStableAtTheMinimumDistance) {
    for (float HREL : {0.0f, 0.5f, 1.0f}) {
        const SummaryCase c{1000.0f, summaryHeight(HREL), 0.0f, 0.0f, 0.2f};
        Tables t;
        for (int I = 0; I < NTIME; ++I) {
            table1Step(t, I, c);
            EXPECT_EQ(t.LCMAX[I], 'S');
            EXPECT_EQ(t.XCMAX[I], 0.2f);
            EXPECT_EQ(t.CMAX[I], PUFFCON(1000.0f, 0.0f, 0.2f, 3, UREF, TSTAB[I], 0.0f, 0.0f));
        }
    }
    EXPECT_EQ(summaryHeight(1.01f), 1.01f);
}

TEST(Table2Test, UnstableCategoryMixesFromFiveKilometres) {
    const SummaryCase c{1000.0f, 100.0f, 0.0f, 0.0f, 0.01f};
    Tables t;
    const float XTAB[] = {3.0f, 5.0f};
    for (int J = 0; J < 2; ++J) table2Step(t, 0, J, XTAB[J], c);
    const float cs3 = PUFFCON(1000.0f, 100.0f, 3.0f, 3, UREF, 1.0f, 0.0f, 0.0f);
    const float cn3 = PUFFCON(1000.0f, 100.0f, 3.0f, 2, UREF, 1.0f, 0.0f, 0.0f);
    const float cu3 = PUFFCON(1000.0f, 100.0f, 3.0f, 1, UREF, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(t.CDIST[0][0], std::max({cu3, cn3, cs3}));
    // At 5 km the unstable puff fills the 320 m layer; the mixed value
    // is below the neutral reflection value there.
    const float mixed = PUFFMIX(1000.0f, 100.0f, 5.0f, 1, UREF, 1.0f, 0.0f, ZREF);
    const float cn5 = PUFFCON(1000.0f, 100.0f, 5.0f, 2, UREF, 1.0f, 0.0f, 0.0f);
    const float cs5 = PUFFCON(1000.0f, 100.0f, 5.0f, 3, UREF, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(t.CDIST[0][1], std::max({mixed, cn5, cs5}));
    EXPECT_NE(mixed, PUFFCON(1000.0f, 100.0f, 5.0f, 1, UREF, 1.0f, 0.0f, 0.0f));
}

TEST(Table2Test, ZeroConcentrationsGetABlankLetter) {
    // 50 m up, at 10 m downwind every category is exactly zero.
    const SummaryCase c{1000.0f, 50.0f, 0.0f, 0.0f, 0.01f};
    Tables t;
    table2Step(t, 0, 0, 0.01f, c);
    table2Step(t, 0, 1, 1.0f, c);
    EXPECT_EQ(t.CDIST[0][0], 0.0f);
    EXPECT_EQ(t.LDIST[0][0], 'S');
    blankStep(t);
    EXPECT_EQ(t.LDIST[0][0], ' ');
    EXPECT_GT(t.CDIST[0][1], 0.0f);
    EXPECT_NE(t.LDIST[0][1], ' ');
}

TEST(InsertMaximumTest, KeepsThePlotPointsInDistanceOrder) {
    struct Row {
        float XCMAX;
        int place;  // 0-based index the maximum takes
    };
    const Row rows[] = {{0.01f, 1}, {0.005f, 0}, {0.552f, 6}, {1.0f, 7}, {30.0f, 12}, {999.0f, 12}};
    const std::array<float, 13> standard = PuffState{}.XTAB;
    for (const Row& r : rows) {
        for (int ISEL = 1; ISEL <= NTIME; ISEL += 4) {
            Tables t;
            for (int J = 0; J < NDIST; ++J) {
                t.CDIST[0][J] = t.CDIST[4][J] = static_cast<float>(J + 1);
            }
            t.XCMAX[ISEL - 1] = r.XCMAX;
            t.CMAX[ISEL - 1] = -1.0f;
            std::array<float, 13> XTAB = standard;
            const int other = ISEL == 1 ? 4 : 0;
            const auto otherBefore = t.CDIST[other];
            insertMaximum(t, XTAB, ISEL);
            SCOPED_TRACE(testing::Message() << "XCMAX=" << r.XCMAX << " ISEL=" << ISEL);
            EXPECT_TRUE(std::is_sorted(XTAB.begin(), XTAB.end()));
            EXPECT_EQ(XTAB[r.place], r.XCMAX);
            const auto& row = t.CDIST[ISEL - 1];
            EXPECT_EQ(row[r.place], -1.0f);
            // The other points keep their distance and value, in order.
            for (int k = 0, j = 0; k < NPLOT; ++k) {
                if (k == r.place) continue;
                EXPECT_EQ(XTAB[k], standard[j]);
                EXPECT_EQ(row[k], static_cast<float>(j + 1));
                ++j;
            }
            EXPECT_EQ(t.CDIST[other], otherBefore);
        }
    }
}

}  // namespace
}  // namespace puff
