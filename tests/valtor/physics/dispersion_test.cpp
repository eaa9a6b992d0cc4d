#include "valtor/physics/dispersion.h"

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::closeTo;
using testing::landUse;

TEST(RuralSigmaZRows, BoundsBelongToTheLowerRow) {
    struct Case {
        int KST;
        float XKM;
        float a, b, lo, hi;
    } const cases[] = {
        {4, 0.3f, 34.459f, 0.86974f, 0.0f, 0.3f},
        {4, 0.31f, 32.093f, 0.81066f, 0.3f, 1.0f},
        {1, 0.05f, 122.8f, 0.9447f, 0.0f, 0.1f},
        {1, 0.5f, 346.75f, 1.7283f, 0.4f, 0.5f},
        {1, 0.51f, 453.85f, 2.1166f, 0.5f, 100.0f},
        {3, 0.01f, 61.141f, 0.91465f, 0.0f, 100.0f},  // one row for class C
        {3, 500.0f, 61.141f, 0.91465f, 0.0f, 100.0f},
        {5, 40.0f, 35.42f, 0.37615f, 20.0f, 40.0f},
        {6, 250.0f, 34.219f, 0.21716f, 60.0f, 100.0f},  // last row has no upper test
        {0, 1.5f, 13.953f, 0.63227f, 1.0f, 2.0f},       // other classes take the F rows
        {7, 1.5f, 13.953f, 0.63227f, 1.0f, 2.0f},
    };
    for (const auto& c : cases) {
        float a = -1, b = -1, lo = -1, hi = -1;
        SZRURAL(c.XKM, c.KST, a, b, lo, hi);
        EXPECT_EQ(a, c.a) << c.KST << " " << c.XKM;
        EXPECT_EQ(b, c.b) << c.KST << " " << c.XKM;
        EXPECT_EQ(lo, c.lo) << c.KST << " " << c.XKM;
        EXPECT_EQ(hi, c.hi) << c.KST << " " << c.XKM;
    }
}

struct SigmaCase {
    int IOPT, KST;
    float X;
    double sy, sz;  // worked by hand from the curves; -1: not checked
};

TEST(Sigmas, RuralAndUrbanCurvesWithClassFallbacks) {
    const SigmaCase cases[] = {
        // rural, every class at 1 km
        {2, 1, 1000.0f, 208.70662300, 453.85},
        {2, 2, 1000.0f, 154.11968814, 109.3},
        {2, 3, 1000.0f, 103.11375872, 61.141},
        {2, 4, 1000.0f, 68.12671447, 32.093},
        {2, 5, 1000.0f, 50.93849880, 21.628},
        {2, 6, 1000.0f, 33.88422306, 13.953},
        {2, 0, 1000.0f, 33.88422306, 13.953},  // 0 and 7 act as F
        {2, 7, 1000.0f, 33.88422306, 13.953},
        {2, 4, 500.0f, 36.14617935, 18.29689264},
        {2, 1, 3000.0f, -1, 4642.87709746},
        {2, 1, 3500.0f, -1, 5000.0},  // 6434 m capped
        {2, 6, 10000.0f, 270.90239006, -1},
        {2, 5, 15000.0f, -1, 95.55830909},
        {2, 4, 200000.0f, -1, 663.16199687},
        // urban, 1 km
        {1, 1, 1000.0f, 270.44936151, 339.41125497},
        {1, 0, 1000.0f, 270.44936151, 339.41125497},  // 0 and below as A/B
        {1, 3, 1000.0f, 185.93393604, 200.0},
        {1, 4, 1000.0f, 135.22468076, 122.78812270},
        {1, 6, 1000.0f, 92.96696802, 50.59644256},
        {1, 9, 1000.0f, 92.96696802, 50.59644256},  // 7 and above as E/F
        // urban C: 200 m per km up to the cap at 25 km
        {1, 3, 24000.0f, -1, 4800.0},
        {1, 3, 25000.0f, -1, 5000.0},
        {1, 3, 40000.0f, -1, 5000.0},
    };
    for (const auto& c : cases) {
        const SourceBlock st = landUse(c.IOPT);
        if (c.sy >= 0) {
            EXPECT_TRUE(closeTo(SIGY(st, c.X, c.KST), c.sy)) << c.IOPT << "/" << c.KST << " " << c.X;
        }
        if (c.sz >= 0) {
            EXPECT_TRUE(closeTo(SIGZ(st, c.X, c.KST), c.sz)) << c.IOPT << "/" << c.KST << " " << c.X;
        }
    }
}

TEST(Sigmas, RuralRowSwitchAtThreeHundredMetres) {
    const SourceBlock st = landUse(2);
    // 34.459 * 0.3**0.86974 on the lower row; 32.093 * 0.31**0.81066 above
    EXPECT_TRUE(closeTo(SIGZ(st, 300.0f, 4), 12.09300159));
    EXPECT_TRUE(closeTo(SIGZ(st, 310.0f, 4), 12.41874149));
}

}  // namespace
}  // namespace valtor
