#include "valtor/physics/fumigation.h"

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::closeTo;
using testing::pointSource;
using testing::Stack;

// Expected values come from the class-F rise, the rural class-F curves and
// the fixed-point iterations worked by hand in double precision.

TEST(InversionFumigation, BreakUpDistanceAndConcentration) {
    struct Case {
        const char* name;
        Stack stack;
        float Q;
        double XFUMI, CFUMI;
    };
    const Case cases[] = {
        // HE = 114.39 m; six steps from 5000 m settle at 7395 m
        {"50 m stack", {50, 2, 15, 420, 293}, 100, 7395.367865, 352.0859472},
        // break-up at 419 m, below 2000 m: no concentration
        {"cold plume near the source", {30, 1, 10, 293, 293}, 50, 419.0142867, 0.0},
        // the iteration falls below 100 m: the distance is held at 100 m
        {"low weak plume", {10, 0.3f, 2, 300, 293}, 10, 100.0, 0.0},
        // break-up at 105 km: the distance is reported as 99999.99 m, the
        // concentration is that of the computed distance
        {"tall hot stack", {300, 10, 30, 500, 293}, 1000, 99999.99, 90.50494031},
    };
    for (const auto& c : cases) {
        SourceBlock st = pointSource(c.stack);
        st.Q = c.Q;
        const InversionFumigation r = inversionFumigation(st);
        EXPECT_TRUE(closeTo(r.XFUMI, c.XFUMI, 1e-4)) << c.name;
        EXPECT_TRUE(closeTo(r.CFUMI, c.CFUMI, 1e-4)) << c.name;
    }
}

TEST(InversionFumigation, SpreadsAtTheBreakUpDistance) {
    const SourceBlock st = pointSource({50, 2, 15, 420, 293});
    const FumigationPlume p = fumigationPlume(st);
    EXPECT_TRUE(closeTo(p.DH, 64.38851865));
    EXPECT_TRUE(closeTo(p.HE, 114.3885186));
    float X = 0.0f, SY = 0.0f, SZ = 0.0f;
    FUMDIST(st, p.HE, p.DH, X, SY, SZ);
    EXPECT_TRUE(closeTo(X, 7395.367865, 1e-4));
    // sigma-y and sigma-z of class F at 7395 m with DH / 3.5 added in quadrature
    EXPECT_TRUE(closeTo(SY, 207.7371545, 1e-4));
    EXPECT_TRUE(closeTo(SZ, 44.86871613, 1e-4));
}

TEST(ShorelineFumigation, DistanceConcentrationAndTheBoundaryLayerCases) {
    struct Case {
        const char* name;
        Stack stack;
        float Q, XS;
        bool belowTibl;
        double XSHORE, CSHORE;
    };
    const Case cases[] = {
        {"at the shoreline", {50, 2, 15, 420, 293}, 100, 0, false, 684.2936367, 2284.138167},
        {"300 m inland", {50, 2, 15, 420, 293}, 100, 300, false, 353.0338061, 2823.876217},
        {"tall stack 3 km inland", {250, 9, 30, 480, 293}, 1000, 3000, false, 8881.315264, 775.7232280},
        // the layer already reaches HE = 114.4 m at 363.5 m inland
        {"inland beyond the plume height", {50, 2, 15, 420, 293}, 100, 500, true, 0.0, 0.0},
        // meets the plume 7 m downwind, below 200 m: no concentration
        {"low weak plume", {10, 0.3f, 2, 300, 293}, 10, 0, false, 6.960477239, 0.0},
    };
    for (const auto& c : cases) {
        SourceBlock st = pointSource(c.stack);
        st.Q = c.Q;
        st.XS = c.XS;
        const ShorelineFumigation r = shorelineFumigation(st);
        EXPECT_EQ(r.belowTibl, c.belowTibl) << c.name;
        EXPECT_TRUE(closeTo(r.XSHORE, c.XSHORE, 1e-4)) << c.name;
        EXPECT_TRUE(closeTo(r.CSHORE, c.CSHORE, 1e-4)) << c.name;
    }
}

}  // namespace
}  // namespace valtor
