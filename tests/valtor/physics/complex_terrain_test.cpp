#include "valtor/physics/complex_terrain.h"

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::closeTo;
using testing::pointSource;
using testing::Stack;

// Expected values are the stable Briggs rise, the class E/F curves and the
// GLENOR formula worked by hand in double precision.

TEST(ComplexTerrain, StableMeteorologyByLandUse) {
    struct Case {
        const char* name;
        Stack stack;
        int IOPT;
        int KST;
        double HEF, XFS;
    };
    const Case cases[] = {
        {"rural, class F", {50, 2, 15, 420, 293}, 2, 6, 114.3885186, 151.3138877},
        {"urban, class E", {50, 2, 15, 420, 293}, 1, 5, 127.5927451, 200.1694584},
        // no buoyancy: the stable momentum rise
        {"rural, cold gas", {50, 2, 15, 280, 293}, 2, 6, 71.01970289, 151.3138877},
    };
    for (const auto& c : cases) {
        const SourceBlock st = pointSource(c.stack, c.IOPT);
        const ComplexStable m = complexStable(st);
        EXPECT_EQ(m.KST, c.KST) << c.name;
        EXPECT_TRUE(closeTo(m.HEF, c.HEF)) << c.name;
        EXPECT_TRUE(closeTo(m.XFS, c.XFS)) << c.name;
    }
}

TEST(ComplexTerrain, GlenorConcentrationOfOnePair) {
    struct Case {
        const char* name;
        Stack stack;
        int IOPT;
        float HTER, X;
        bool below;
        double HV, HR, CV;
    };
    // One aligned row per case, kept as written.
    // clang-format off
    const Case cases[] = {
        // final rise reached: HV = 114.39 m, 54.39 m above the terrain
        {"rural, terrain below the plume", {50, 2, 15, 420, 293}, 2, 60, 500, true, 114.3885186, 54.38851865,
         53.99028136},
        // 14.39 m above the terrain
        {"rural, terrain just below the plume", {50, 2, 15, 420, 293}, 2, 100, 2000, true, 114.3885186, 14.38851865,
         314.7130963},
        // 4.39 m above the terrain is raised to the 10 m floor
        {"rural, terrain near the plume", {50, 2, 15, 420, 293}, 2, 110, 1500, true, 114.3885186, 10.0, 487.7250311},
        {"rural, terrain above the plume", {50, 2, 15, 420, 293}, 2, 300, 5000, false, 114.3885186, 10.0,
         101.2223651},
        // 50 m out the plume is still rising (30.8 m)
        {"rural, rising plume", {50, 2, 15, 420, 293}, 2, 60, 50, true, 80.77555094, 20.77555094, 2982.008933},
        {"rural, rising plume below the terrain", {50, 2, 15, 420, 293}, 2, 120, 50, false, 80.77555094, 10.0,
         24283.77165},
        {"urban, terrain below the plume", {50, 2, 15, 420, 293}, 1, 110, 1500, true, 127.5927451, 17.59274506,
         187.1098681},
        {"urban, terrain above the plume", {50, 2, 15, 420, 293}, 1, 300, 5000, false, 127.5927451, 10.0,
         29.16634392},
        {"rural, cold gas", {50, 2, 15, 280, 293}, 2, 60, 1000, true, 82.08207103, 22.08207103, 507.4991643},
    };
    // clang-format on
    for (const auto& c : cases) {
        const SourceBlock st = pointSource(c.stack, c.IOPT);
        const GlenorPair g = glenorPair(st, c.X, c.HTER, complexStable(st).KST);
        EXPECT_EQ(g.below, c.below) << c.name;
        EXPECT_TRUE(closeTo(g.HV, c.HV)) << c.name;
        EXPECT_TRUE(closeTo(g.HR, c.HR, 1e-4)) << c.name;
        EXPECT_TRUE(closeTo(g.CV, c.CV, 1e-4)) << c.name;
    }
}

}  // namespace
}  // namespace valtor
