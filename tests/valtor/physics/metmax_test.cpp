#include "valtor/physics/metmax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "physics_fixture.h"
#include "valtor/physics/building_wake.h"
#include "valtor/physics/dispersion.h"
#include "valtor/physics/plume_rise.h"
#include "valtor/physics/ss_rise.h"

namespace valtor {
namespace {

using testing::addBuilding;
using testing::closeTo;
using testing::pointSource;
using testing::Stack;

constexpr std::array<std::int32_t, 6> kAllClasses = {1, 2, 3, 4, 5, 6};

std::array<std::int32_t, 6> only(int KST) { return {KST, 0, 0, 0, 0, 0}; }

// One class and one 10-m wind speed.
MetMaxResult single(const SourceBlock& st, float X, int KST, float U10, char SOURCE = 'P') {
    NoteList notes;
    return METMAX(st, notes, X, 1, only(KST), true, U10, SOURCE);
}

// A release at ground level with no rise to speak of.
SourceBlock groundSource() {
    SourceBlock st = pointSource(Stack{0, 1.0E-05f, 1.0E-05f, 293, 293});
    return st;
}

TEST(MetMax, GroundSourceChainAgainstHandValue) {
    // Class F, 3 m/s, 2 km: Q / (pi * U * SY * SZ) * 1e6 with SY = 63.675 and
    // SZ = 21.627 from the rural curves.
    const MetMaxResult r = single(groundSource(), 2000, 6, 3);
    EXPECT_TRUE(closeTo(r.CMAX, 7704.74822505, 1e-4));
    EXPECT_EQ(r.KSTMAX, 6);
    EXPECT_EQ(r.U10MAX, 3.0f);
    EXPECT_EQ(r.USMAX, 3.0f);  // release below 10 m: no profile
    EXPECT_EQ(r.ZIMAX, 5000.0f);
    EXPECT_EQ(r.IDWMAX, IDW_NO);
    EXPECT_NEAR(r.HEMAX, 0.0f, 1e-6);
    EXPECT_TRUE(closeTo(r.SYMAX, 63.67529393, 1e-5));
    EXPECT_TRUE(closeTo(r.SZMAX, 21.62717675, 1e-5));
}

TEST(MetMax, AreaSourceStartsFromItsVirtualDistance) {
    SourceBlock st = groundSource();
    st.SYINIT = 10;
    // SY = SIGY(500 + XVIRTY(10)) with XVIRTY = (0.014649868 * 10)**1.0881393 km
    const MetMaxResult area = single(st, 500, 4, 2, 'a');
    EXPECT_TRUE(closeTo(area.SYMAX, 44.25830651, 1e-5));
    EXPECT_TRUE(closeTo(area.SZMAX, 18.29689264, 1e-5));
    EXPECT_TRUE(closeTo(area.CMAX, 19653.88300778, 1e-4));
    // The same source taken as a point ignores SYINIT.
    EXPECT_LT(single(st, 500, 4, 2, 'P').SYMAX, 40.0f);
}

TEST(MetMax, WindProfileAndMixingHeight) {
    struct Case {
        const char* name;
        int IOPT, KST;
        float U10, X;
        double US, ZI;  // ZI < 0: one metre above the plume
    } const cases[] = {
        {"rural D profile, lid 320 U10", 2, 4, 2, 1000, 2.54610023, 640},
        {"urban D profile", 1, 4, 2, 1000, 2.99069756, 640},
        {"lid capped at 5000", 2, 4, 20, 1000, 20 * 1.27305012, 5000},
        {"E always 5000", 2, 5, 1, 1000, 1.75646500, 5000},
        {"F always 5000", 2, 6, 4, 1000, 4.0 * 2.42344687, 5000},
        {"plume above 320 U10 lifts the lid", 2, 3, 1, 1000, 1.17461894, -1},
        {"beyond 50 km at least 2 m/s", 2, 4, 1, 60000, 2.54610023, 640},
        {"at 50 km the speed stands", 2, 4, 1, 50000, 1.27305012, 320},
    };
    for (const auto& c : cases) {
        SourceBlock st = pointSource();  // 50 m stack
        st.IOPT = c.IOPT;
        const MetMaxResult r = single(st, c.X, c.KST, c.U10);
        ASSERT_GT(r.CMAX, 0.0f) << c.name;
        EXPECT_TRUE(closeTo(r.USMAX, c.US, 1e-5)) << c.name;
        if (c.ZI < 0) {
            EXPECT_GT(r.HEMAX, 319.0f) << c.name;
            EXPECT_EQ(r.ZIMAX, r.HEMAX + 1.0f) << c.name;
        } else {
            EXPECT_EQ(r.ZIMAX, static_cast<float>(c.ZI)) << c.name;
        }
    }
}

TEST(MetMax, DownwashRegimeByStackAndPlumeHeight) {
    // Building 20 m high, 15 x 30 m: BL = 20; a Schulman-Scire candidate up
    // to HS = 30; HE2 limits 50 (HB + 1.5 BL) and 60 (HB + 2 BL).
    struct Case {
        const char* name;
        Stack stack;
        int KST;
        float U10;
        std::int32_t IDW;
    } const cases[] = {
        // HE2 = HS + MOMRISE(2 HB) by hand: 39.1, 75.4, 29.3, 67.1, 32.6 m
        {"tall stack, low plume: HS", {35, 1, 10, 400, 293}, 4, 5, IDW_HS},
        {"tall stack, plume above 1.5 BL: NO", {35, 3, 20, 400, 293}, 4, 2, IDW_NO},
        {"short stack: SS", {25, 1, 10, 400, 293}, 4, 5, IDW_SS},
        {"short stack, plume above 2 BL: NO", {25, 3, 20, 400, 293}, 4, 2, IDW_NO},
        {"short stack, stable: SS", {25, 1, 10, 400, 293}, 6, 2, IDW_SS},
    };
    for (const auto& c : cases) {
        SourceBlock st = pointSource(c.stack);
        addBuilding(st, 20, 15, 30);
        EXPECT_EQ(single(st, 1000, c.KST, c.U10).IDWMAX, c.IDW) << c.name;
    }

    // Whole-chain values of the two downwash forms at 1 km, worked by hand:
    // Huber-Snyder with the buoyancy-induced spread, and Schulman-Scire with
    // the plume height limited by SSRISE and no buoyancy-induced spread.
    SourceBlock hs = pointSource(cases[0].stack);
    addBuilding(hs, 20, 15, 30);
    const MetMaxResult rh = single(hs, 1000, 4, 5);
    EXPECT_TRUE(closeTo(rh.HEMAX, 49.55148723, 1e-5));
    EXPECT_TRUE(closeTo(rh.SYMAX, 68.25345848, 1e-5));
    EXPECT_TRUE(closeTo(rh.SZMAX, 40.74402474, 1e-4));
    EXPECT_TRUE(closeTo(rh.CMAX, 905.54093305, 1e-4));

    SourceBlock ss = pointSource(cases[2].stack);
    addBuilding(ss, 20, 15, 30);
    const MetMaxResult rs = single(ss, 1000, 4, 5);
    EXPECT_NEAR(rs.HEMAX, 26.77185514, 0.01);  // 25 + SSRISE 1.77 (< GRADRISE 15.3)
    EXPECT_TRUE(closeTo(rs.SYMAX, 68.12671447, 1e-5));
    EXPECT_TRUE(closeTo(rs.SZMAX, 36.50957479, 1e-4));
    EXPECT_TRUE(closeTo(rs.CMAX, 1704.92114688, 1e-3));
}

TEST(MetMax, NoBuildingNoPositiveCaseAndTerrain) {
    NoteList notes;
    SourceBlock st = pointSource();
    // Without a building every case is "NO".
    const MetMaxResult open = METMAX(st, notes, 1000, 6, kAllClasses, false, 1, 'P');
    EXPECT_GT(open.CMAX, 0.0f);
    EXPECT_EQ(open.IDWMAX, IDW_NO);

    // Within 3 BL of a building: "NA" and nothing computed.
    addBuilding(st, 20, 15, 30);
    const MetMaxResult near = METMAX(st, notes, 59, 6, kAllClasses, false, 1, 'P');
    EXPECT_EQ(near.IDWMAX, IDW_NA);
    EXPECT_EQ(near.CMAX, 0.0f);
    EXPECT_EQ(near.KSTMAX, 0);
    EXPECT_EQ(near.U10MAX, 0.0f);
    EXPECT_NE(METMAX(st, notes, 60, 6, kAllClasses, false, 1, 'P').IDWMAX, IDW_NA);

    // No positive concentration (receptor closer than 1 m): blank label.
    const MetMaxResult none = METMAX(pointSource(), notes, 0.5f, 6, kAllClasses, false, 1, 'P');
    EXPECT_EQ(none.CMAX, 0.0f);
    EXPECT_EQ(none.KSTMAX, 0);
    EXPECT_EQ(none.IDWMAX, IDW_NONE);

    // Classes outside 1..6 are skipped; NSTAB beyond 6 reads no further.
    const std::array<std::int32_t, 6> bad = {0, 7, -3, 99, 0, 0};
    EXPECT_EQ(METMAX(pointSource(), notes, 1000, 9, bad, false, 1, 'P').IDWMAX, IDW_NONE);

    // Terrain above the plume: the plume is at ground level.
    SourceBlock hill = pointSource();
    hill.HTER = 2000;
    const MetMaxResult low = single(hill, 1000, 4, 5);
    EXPECT_EQ(low.HEMAX, 0.0f);
    EXPECT_GT(low.CMAX, single(pointSource(), 1000, 4, 5).CMAX);
    EXPECT_TRUE(notes.lines.empty());
}

// The full search must find exactly the maximum of the single cases it is
// made of, with the same meteorology, whatever it shares between cases.
TEST(MetMax, FullSearchEqualsTheBestSingleCase) {
    struct Scenario {
        const char* name;
        int IOPT;
        bool building;
        float X;
    } const scenarios[] = {
        {"rural open", 2, false, 800},           {"urban open", 1, false, 3000},
        {"rural building", 2, true, 400},        {"urban building far wake", 1, true, 5000},
        {"rural beyond 50 km", 2, false, 60000},
    };
    for (const auto& s : scenarios) {
        SourceBlock st = pointSource(Stack{25, 1, 10, 400, 293}, s.IOPT);
        if (s.building) addBuilding(st, 20, 15, 30);
        NoteList notes;
        const MetMaxResult full = METMAX(st, notes, s.X, 6, kAllClasses, false, 1, 'P');
        MetMaxResult best;
        for (int KST = 1; KST <= 6; ++KST) {
            for (int i = 0; i < NWSTAB[static_cast<std::size_t>(KST - 1)]; ++i) {
                const MetMaxResult one = single(st, s.X, KST, UTAB[static_cast<std::size_t>(i)]);
                if (one.CMAX > best.CMAX) best = one;
            }
        }
        ASSERT_GT(full.CMAX, 0.0f) << s.name;
        EXPECT_EQ(full.CMAX, best.CMAX) << s.name;
        EXPECT_EQ(full.KSTMAX, best.KSTMAX) << s.name;
        EXPECT_EQ(full.U10MAX, best.U10MAX) << s.name;
        EXPECT_EQ(full.SYMAX, best.SYMAX) << s.name;
        EXPECT_EQ(full.SZMAX, best.SZMAX) << s.name;
        EXPECT_EQ(full.IDWMAX, best.IDWMAX) << s.name;
        if (s.X > 50000) {
            EXPECT_GE(full.U10MAX, 2.0f) << s.name;
        }
    }
}

// A memo kept between calls must give what fresh calls give, bit for bit
// and note for note, in any order of distances, across the 50 km speed
// floor, for single speeds, and when the source changes under it.
TEST(MetMax, MemoGivesWhatFreshCallsGive) {
    SourceBlock openRural = pointSource(Stack{25, 1, 10, 400, 293});
    SourceBlock urbanWake = pointSource(Stack{25, 1, 10, 400, 293}, 1);
    addBuilding(urbanWake, 20, 15, 30);
    SourceBlock shortInWake = pointSource(Stack{15, 0.5f, 4, 350, 293});
    addBuilding(shortInWake, 20, 15, 30);
    // A wide, slow, hot stack in a wake: huge buoyancy and little momentum,
    // so the wake-rise cubic runs out of steps at long distances.
    SourceBlock hugeBuoyancy = pointSource(Stack{2, 200, 1, 2000, 293});
    addBuilding(hugeBuoyancy, 20, 15, 30);
    // Cold jets: no buoyancy, so the momentum rise decides near the source.
    SourceBlock coldJet = pointSource(Stack{30, 1, 30, 293, 293});
    SourceBlock coldJetInWake = pointSource(Stack{20, 1, 12, 293, 293});
    addBuilding(coldJetInWake, 20, 15, 30);
    SourceBlock area = pointSource(Stack{2, 1.0E-05f, 1.0E-05f, 293, 293});
    area.SYINIT = 15;
    struct Scenario {
        const char* name;
        SourceBlock st;
        char SOURCE;
    } const scenarios[] = {
        {"open rural", openRural, 'P'},
        {"urban wake", urbanWake, 'P'},
        {"short stack in the wake", shortInWake, 'P'},
        {"huge buoyancy", hugeBuoyancy, 'P'},
        {"cold jet", coldJet, 'P'},
        {"cold jet in the wake", coldJetInWake, 'P'},
        {"area", area, 'A'},
    };
    const float distances[] = {1,     100,   59,    60,    200,   1000, 1000,  5000, 3000, 4999.5f, 8000, 20000,
                               50000, 50001, 60000, 10000, 60000, 150,  90000, 61,   10,   30,      70,   120};
    int noted = 0;
    for (const auto& sc : scenarios) {
        for (const bool single : {false, true}) {
            MetMaxMemo memo;
            SourceBlock st = sc.st;
            for (std::size_t n = 0; n < std::size(distances); ++n) {
                const float X = distances[n];
                if (n == 12) st.HTER = 10;
                if (n == 20) st.HTER = 0;  // a later terrain pass, same memo
                NoteList fresh, kept;
                const MetMaxResult a = METMAX(st, fresh, X, 6, kAllClasses, single, 1.5f, sc.SOURCE);
                const MetMaxResult b = METMAX(st, kept, X, 6, kAllClasses, single, 1.5f, sc.SOURCE, memo);
                const std::string where = std::string(sc.name) + (single ? " single" : "") + " X=" + std::to_string(X);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.CMAX), std::bit_cast<std::uint32_t>(b.CMAX)) << where;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.HEMAX), std::bit_cast<std::uint32_t>(b.HEMAX)) << where;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.SYMAX), std::bit_cast<std::uint32_t>(b.SYMAX)) << where;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.SZMAX), std::bit_cast<std::uint32_t>(b.SZMAX)) << where;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.ZIMAX), std::bit_cast<std::uint32_t>(b.ZIMAX)) << where;
                EXPECT_EQ(a.USMAX, b.USMAX) << where;
                EXPECT_EQ(a.U10MAX, b.U10MAX) << where;
                EXPECT_EQ(a.KSTMAX, b.KSTMAX) << where;
                EXPECT_EQ(a.IDWMAX, b.IDWMAX) << where;
                EXPECT_EQ(fresh.lines, kept.lines) << where;
                if (!fresh.lines.empty()) ++noted;
            }
        }
    }
    // The kept notes were given again, not only the fresh ones.
    EXPECT_GT(noted, 2);
}

// What the memo keeps between distances (the rise where it stops changing
// with X) must be what the public formulas give at each distance: the plume
// height and spreads of one class and speed rebuilt from them, bit for bit,
// with one memo over distances on both sides of where the rise stops growing.
TEST(MetMax, KeptRiseIsTheRiseAtEachDistance) {
    SourceBlock coldJet = pointSource(Stack{30, 1, 30, 293, 293});
    SourceBlock buoyant = pointSource(Stack{30, 2, 15, 450, 293});
    SourceBlock shortInWake = pointSource(Stack{15, 0.5f, 4, 350, 293});
    addBuilding(shortInWake, 20, 15, 30);
    SourceBlock jetInWake = pointSource(Stack{22, 1, 12, 293, 293});
    addBuilding(jetInWake, 20, 15, 30);
    SourceBlock urbanInWake = pointSource(Stack{15, 0.5f, 4, 350, 293}, 1);
    addBuilding(urbanInWake, 20, 15, 30);
    const SourceBlock* sources[] = {&coldJet, &buoyant, &shortInWake, &jetInWake, &urbanInWake};
    const float distances[] = {61, 70, 80, 100, 120, 150, 200, 300, 500, 800, 1200, 2000, 3000, 5000, 10000, 30000};
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    int wakeRises = 0;
    for (const SourceBlock* src : sources) {
        const SourceBlock& st = *src;
        for (int KST = 1; KST <= 6; ++KST) {
            for (const float U10 : {1.0f, 3.0f, 10.0f}) {
                MetMaxMemo memo;
                for (const float X : distances) {
                    NoteList notes;
                    const MetMaxResult r = METMAX(st, notes, X, 1, only(KST), true, U10, 'P', memo);
                    if (r.CMAX <= 0.0f) continue;
                    const float US = r.USMAX;
                    const float DH = GRADRISE(st, X, US, KST);
                    const float Bq = DH / 3.5f;
                    const std::string where = "KST " + std::to_string(KST) + " U10 " + std::to_string(U10) + " X " +
                                              std::to_string(X);
                    if (r.IDWMAX == IDW_NO) {
                        EXPECT_EQ(bits(r.HEMAX), bits(TIPDOWNWASH(st, US) + FINALRISE(st, US, KST))) << where;
                        const float SY = SIGY(st, X, KST), SZ = SIGZ(st, X, KST);
                        EXPECT_EQ(bits(r.SYMAX), bits(std::sqrt(SY * SY + Bq * Bq))) << where;
                        EXPECT_EQ(bits(r.SZMAX), bits(std::min(std::sqrt(SZ * SZ + Bq * Bq), 5000.0f))) << where;
                    } else if (r.IDWMAX == IDW_HS) {
                        EXPECT_EQ(bits(r.HEMAX), bits(TIPDOWNWASH(st, US) + DH)) << where;
                        const float SZ = SZBLDG(st, notes, X, st.HS + MOMRISE(st, 2.0f * st.HB, US, KST), KST);
                        EXPECT_EQ(bits(r.SZMAX), bits(std::min(std::sqrt(SZ * SZ + Bq * Bq), 5000.0f))) << where;
                    } else if (r.IDWMAX == IDW_SS) {
                        EXPECT_EQ(bits(r.HEMAX), bits(st.HS + std::min(DH, SSRISE(st, notes, X, US, KST)))) << where;
                        const float SZ = SZBLDG(st, notes, X, st.HS + MOMRISE(st, 2.0f * st.HB, US, KST), KST);
                        EXPECT_EQ(bits(r.SZMAX), bits(std::min(SZ, 5000.0f))) << where;
                        ++wakeRises;
                    }
                }
            }
        }
    }
    EXPECT_GT(wakeRises, 20);
}

}  // namespace
}  // namespace valtor
