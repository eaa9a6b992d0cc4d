#include "valtor/physics/ss_rise.h"

#include <cmath>

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::addBuilding;
using testing::pointSource;
using testing::Stack;

TEST(Cubic, NewtonFromOneHundredMetres) {
    struct Case {
        float A, B, C;
        double root;  // largest real root
        double tol;
    } const cases[] = {
        {0, 0, -125, 5.0, 1e-3},
        {1, 2, -1120, 10.0, 1e-3},              // (z - 10)(z**2 + 11 z + 112)
        {67.4f, 1377, -673, 0.47750416, 1e-3},  // wake-sized coefficients, small rise
        {0, 0, 0, 0.0, 0.2},                    // triple root at 0: Newton closes in by thirds
        {40, 500, 0, 0.0, 0.1},                 // no flux: the root at 0, within 0.1
    };
    for (const auto& c : cases) {
        NoteList notes;
        float Z = -1;
        CUBIC(notes, c.A, c.B, c.C, Z);
        EXPECT_NEAR(Z, c.root, c.tol) << c.A << " " << c.B << " " << c.C;
        EXPECT_TRUE(notes.lines.empty());
    }
}

TEST(Cubic, ReportsWhenTwentyFourStepsAreNotEnough) {
    // From 100 m the first step overshoots to 3.3e7 m and Newton then closes
    // in on the root 1.0e4 m by a third per step: not within 24 steps.
    NoteList notes;
    float Z = 0;
    CUBIC(notes, 0, 0, -1.0e12f, Z);
    ASSERT_EQ(notes.lines.size(), 1u);
    EXPECT_EQ(notes.lines[0], "NO CONVERGENCE IN CUBIC");
    EXPECT_TRUE(std::isfinite(Z));
    EXPECT_GT(Z, 1.0e4f);  // still coming down from above
}

struct RiseCase {
    const char* name;
    int KST;
    float US, X;
    double rise;  // m, worked by hand (root of the cubic by bisection)
};

TEST(SchulmanScire, WakeDilutedRiseAgainstHandValues) {
    NoteList notes;
    // 20 m building, 15 x 30 m; stack 25 m: the plume clears 1.2 HB, so the
    // wake size is vertical only.
    SourceBlock clear = pointSource(Stack{25, 1, 10, 400, 293});
    addBuilding(clear, 20, 15, 30);
    const RiseCase clearCases[] = {
        {"neutral", 4, 3, 300, 11.13012212},
        {"neutral, before final rise", 4, 3, 50, 1.63594460},
        {"stable", 6, 3, 300, 12.71348225},
        {"stable, light wind", 6, 1, 1000, 33.52243929},
    };
    for (const auto& c : clearCases) {
        EXPECT_NEAR(SSRISE(clear, notes, c.X, c.US, c.KST), c.rise, 0.01) << c.name;
    }
    // 10 m building, 15 x 30 m; 10 m stack: the plume stays in the wake and
    // the lateral wake size (SY3 > SZ3) widens the initial plume.
    SourceBlock caught = pointSource(Stack{10, 1, 3, 450, 293});
    addBuilding(caught, 10, 15, 30);
    const RiseCase caughtCases[] = {
        {"neutral in the wake", 4, 5, 300, 0.47349580},
        {"stable in the wake", 6, 5, 300, 4.32879497},
    };
    for (const auto& c : caughtCases) {
        EXPECT_NEAR(SSRISE(caught, notes, c.X, c.US, c.KST), c.rise, 0.01) << c.name;
    }
    // No flux at all: both constant terms vanish and the rise is about 0.
    caught.FB = 0;
    caught.FM = 0;
    EXPECT_NEAR(SSRISE(caught, notes, 300, 5, 4), 0.0, 0.1);
    EXPECT_TRUE(notes.lines.empty());
}

}  // namespace
}  // namespace valtor
