#include "valtor/physics/building_wake.h"

#include <cmath>

#include <gtest/gtest.h>

#include "physics_fixture.h"
#include "valtor/physics/dispersion.h"

namespace valtor {
namespace {

using testing::addBuilding;
using testing::closeTo;
using testing::pointSource;

// 20 m high, 15 x 30 m: HWP = 33.54, width / height 1.68, BL = 20.
SourceBlock wideBuilding(float HS, int IOPT = 2) {
    SourceBlock st = pointSource({HS, 2, 15, 400, 293}, IOPT);
    addBuilding(st, 20, 15, 30);
    return st;
}

TEST(WakeDecay, LinearBetweenRoofAndTwoScaleLengthsAbove) {
    // One aligned row per case, kept as written.
    // clang-format off
    struct Case {
        float HS, HE;
        float factor;
    } const cases[] = {
        {25, 15, 1.0f},   {25, 20, 1.0f},  {25, 30, 0.75f}, {25, 50, 0.25f},
        {25, 60, 0.0f},   {25, 60.1f, 0.0f}, {25, 500, 0.0f},
        {30, 50, 0.25f},                   // HS = HB + 0.5 * BL is still a candidate
        {30.1f, 50, 1.0f}, {31, 500, 1.0f},  // stack clearly above the building
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(SSDECAY(wideBuilding(c.HS), c.HE), c.factor) << c.HS << " " << c.HE;
    }
}

TEST(WakeSigmaY, NearWakeGrowsFromTheInitialSizeByShape) {
    struct Case {
        const char* shape;
        float HB, HL, HW, X;
        double expected;  // initial + 0.067 * (X - 3 L), by hand
    } const cases[] = {
        {"wide: 0.35 HWP at 3 HB", 20, 15, 30, 60, 0.35 * 33.54101966},
        {"wide: grows 0.067 per m", 20, 15, 30, 100, 0.35 * 33.54101966 + 0.067 * 40},
        {"wide: shrinks closer in", 20, 15, 30, 20, 0.35 * 33.54101966 - 0.067 * 40},
        {"width exactly 5 heights: middle row", 10, 30, 40, 30, 0.35 * 50},
        {"long and low: 0.35 HB", 10, 40, 80, 30, 3.5},
        {"tall and narrow: 0.35 HWP at 3 HWP", 50, 10, 20, 3 * 22.36067977, 0.35 * 22.36067977},
    };
    for (const auto& c : cases) {
        SourceBlock st = pointSource();
        addBuilding(st, c.HB, c.HL, c.HW);
        EXPECT_TRUE(closeTo(SYBLDG(st, c.X, 4), c.expected, 1e-5)) << c.shape;
    }
    // Class A spreads faster than the wake: the ordinary curve wins.
    SourceBlock st = pointSource();
    addBuilding(st, 20, 15, 30);
    EXPECT_EQ(SYBLDG(st, 150, 1), SIGY(st, 150, 1));
}

TEST(WakeSigmaY, FarWakeContinuesFromTheWakeSize) {
    SourceBlock st = wideBuilding(25);
    const float SW = 0.35f * st.HWP + 0.5f * st.HB;  // 21.74 m
    // At ten scale lengths the ordinary curve, shifted by the virtual
    // distance, gives back the wake size.
    EXPECT_TRUE(closeTo(SYBLDG(st, 200, 4), SW, 3e-3));  // the rural inversion is a fit
    // Farther out: SIGY(1000 + XVIRTY(SW) - 200), by hand.
    EXPECT_TRUE(closeTo(SYBLDG(st, 1000, 4), 73.56669460, 1e-5));
    // Class A reaches the wake size within 10 BL: no offset, not a negative one.
    EXPECT_EQ(SYBLDG(st, 500, 1), SIGY(st, 500, 1));
}

TEST(WakeSigmaZ, EnhancementScaledByTheDecayFactor) {
    NoteList notes;
    // Plume 2 BL above the roof of a candidate stack: the ordinary curve.
    {
        const SourceBlock st = wideBuilding(25);
        for (float X : {60.0f, 100.0f, 199.0f, 200.0f, 1000.0f, 20000.0f}) {
            EXPECT_EQ(SZBLDG(st, notes, X, 60, 4), SIGZ(st, X, 4)) << X;
        }
    }
    struct Case {
        float HS, HE, X;
        int IOPT, KST;
        double expected;
        double rel;
    } const cases[] = {
        // near wake: A * (0.7 BL + 0.067 (X - 3 BL))
        {25, 20, 100, 2, 4, 0.7 * 20 + 0.067 * 40, 1e-5},
        {25, 40, 100, 2, 4, 0.5 * (0.7 * 20 + 0.067 * 40), 1e-5},
        {40, 500, 100, 2, 4, 0.7 * 20 + 0.067 * 40, 1e-5},  // stack above: factor 1
        {25, 20, 60, 2, 4, 0.7 * 20, 1e-5},                 // 3 BL: the initial size
        // far wake: at 10 BL the curve from the virtual distance gives 1.2 BL A
        {25, 20, 200, 2, 4, 1.2 * 20, 1e-3},
        {25, 40, 200, 2, 4, 0.5 * 1.2 * 20, 1e-3},
        {25, 20, 200, 1, 5, 1.2 * 20, 1e-3},  // urban, through XPU
    };
    for (const auto& c : cases) {
        const SourceBlock st = wideBuilding(c.HS, c.IOPT);
        EXPECT_TRUE(closeTo(SZBLDG(st, notes, c.X, c.HE, c.KST), c.expected, c.rel))
            << c.HS << " " << c.HE << " " << c.X;
    }
    // Urban class A reaches 24 m within 10 BL: no offset.
    const SourceBlock urban = wideBuilding(25, 1);
    EXPECT_EQ(SZBLDG(urban, notes, 200, 20, 1), SIGZ(urban, 200, 1));
    EXPECT_TRUE(notes.lines.empty());
}

}  // namespace
}  // namespace valtor
