#include "valtor/physics/cavity.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "physics_fixture.h"
#include "valtor/physics/plume_rise.h"

namespace valtor {
namespace {

using testing::addBuilding;
using testing::closeTo;
using testing::pointSource;
using testing::Stack;

TEST(CavityGeometry, HeightAndLengthByBuildingShape) {
    struct Case {
        const char* name;
        float L, W, HB;
        double HC, CAVLEN;  // worked by hand
    };
    const Case cases[] = {
        // L > 5 HB: cavity exactly HB high; R >= 2: 1.75 W / (1 + 0.25 W / HB)
        {"long building", 60, 20, 10, 10.0, 23.33333333},
        // L = 5 HB is not longer: HB (1 + 1.6 exp(-6.5))
        {"five heights long", 50, 20, 10, 10.02405503, 23.33333333},
        // R = 2 exactly takes the long-building length
        {"R = 2", 20, 30, 10, 11.18837725, 30.0},
        // R = 1: A = 1.7, B = 0.155, 20 * 1.7 / 1.31
        {"R = 1", 10, 20, 10, 14.36050869, 25.95419847},
        {"R = 0.5", 10, 20, 20, 36.70546486, 43.12972464},
        {"R = 0.5 wide", 5, 40, 10, 18.35273243, 54.96250965},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(closeTo(cavityHeight(c.L, c.HB), c.HC)) << c.name;
        EXPECT_TRUE(closeTo(cavityLength(c.L, c.W, c.HB), c.CAVLEN)) << c.name;
    }
}

// Expected speeds of a crossing are the search's own end point, found by
// running the same bracketing steps by hand in double precision; the plume
// height there is then checked against the cavity height independently.
TEST(CriticalWindSpeed, EndsOfTheRangeAndTheCrossing) {
    struct Case {
        const char* name;
        Stack stack;
        float HC, XB;
        double UC, HEC;  // HEC < 0: the search returns HEC = HC
    };
    // One aligned row per case, kept as written.
    // clang-format off
    const Case cases[] = {
        // 8 m stack: P = 1, plume 12.23 m below the 14.36 m cavity at 1 m/s
        {"plume in the cavity at the lowest speed", {8, 0.5f, 3, 293, 293}, 14.36050869f, 20, 1.0, 12.23466213},
        // plume 96.16 m at 20 * 10**0.2 m/s, far above a 24.6 m cavity
        {"plume above the cavity at the highest speed", {100, 2, 10, 400, 293}, 24.55277029f, 40, 31.69786385,
         96.15523315},
        // converged after 9 steps at 1.3525 m/s
        {"crossing, short stack", {8, 0.5f, 3, 293, 293}, 11.18837725f, 20, 1.3525390625, -1},
        // a buoyant 25 m stack: 8 steps, 13.4587 m/s
        {"crossing, buoyant stack", {25, 2, 10, 400, 293}, 24.55277029f, 40, 13.45869312, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        const SourceBlock st = pointSource(c.stack);
        float UC = -1.0f, HEC = -1.0f;
        EXPECT_EQ(CRITWS(st, c.XB, c.HC, UC, HEC), CritwsStatus::Found) << c.name;
        EXPECT_TRUE(closeTo(UC, c.UC)) << c.name;
        if (c.HEC > 0) {
            EXPECT_TRUE(closeTo(HEC, c.HEC)) << c.name;
        } else {
            EXPECT_EQ(HEC, c.HC) << c.name;
            const float h = TIPDOWNWASH(st, UC) + MOMRISE(st, c.XB, UC, 4);
            EXPECT_NEAR(h, c.HC, 0.02 * c.HC) << c.name;
        }
    }
}

TEST(CriticalWindSpeed, SearchOnShapedHeightFunctions) {
    struct Case {
        const char* name;
        std::function<float(float)> H;
        float HC;
        CritwsStatus status;
        double UC, HEC;
    };
    const auto linear = [](float u) { return 100.0f - 4.0f * u; };
    const Case cases[] = {
        // falls from 96 m at 1 m/s to 20 m at 20 m/s; crosses 56 m at 11 m/s
        {"linear", linear, 56.0f, CritwsStatus::Found, 10.982421875, 56.0},
        {"crossing at the lowest speed", linear, 96.0f, CritwsStatus::Found, 1.111328125, 96.0},
        // exactly at the cavity height at the highest speed: that speed is the
        // answer, not a step beyond the range that would stop the run
        {"crossing at the highest speed", linear, 20.0f, CritwsStatus::Found, 20.0, 20.0},
        // so steep that two speeds 2E-05 m/s apart still differ by more than
        // 1 % in height: 20 steps without convergence, the speeds closed in on 7
        {"steep", [](float u) { return 50.0f + 1.0E+06f * (7.0f - u); }, 50.0f, CritwsStatus::NotConverged, 7.0, 50.0},
    };
    for (const auto& c : cases) {
        float UC = -1.0f, HEC = -1.0f;
        EXPECT_EQ(critwsSearch(c.HC, 1.0f, 20.0f, c.H, UC, HEC), c.status) << c.name;
        EXPECT_TRUE(closeTo(UC, c.UC)) << c.name;
        EXPECT_EQ(HEC, static_cast<float>(c.HEC)) << c.name;
    }
}

TEST(CavityCase, ConcentrationOrNotComputedMarkers) {
    struct Case {
        const char* name;
        Stack stack;
        float Q, HB, L, W;
        double CAVCON, UC10, UD, HC, CAVLEN;  // worked by hand; CAVCON 0: not computed
    };
    // One aligned row per case, kept as written.
    // clang-format off
    const Case cases[] = {
        // plume below the cavity at 1 m/s: UD = 1, 10 / (1.5 * 20 * 1 * 10) * 1E6
        {"short stack, wind along the short side", {8, 0.5f, 3, 293, 293}, 10, 10, 10, 20, 33333.33333, 1.0, 1.0,
         14.36050869, 25.95419847},
        // crossing at 2.3849 m/s: UD = 1.19245, UC10 = 2.07617
        {"crossing", {20, 1, 5, 293, 293}, 100, 15, 10, 40, 93179.02967, 2.076171875, 1.19244761, 25.08840923,
         58.40336516},
        // plume above even at 20 m/s at 10 m
        {"plume above the cavity", {20, 1, 5, 293, 293}, 100, 15, 40, 10, 0.0, 99.99, 99.99, 15.74930225, 15.0},
        {"tall stack", {100, 2, 10, 400, 293}, 100, 20, 30, 50, 0.0, 99.99, 99.99, 24.55277029, 47.72079456},
    };
    // clang-format on
    for (const auto& c : cases) {
        SourceBlock st = pointSource(c.stack);
        st.Q = c.Q;
        addBuilding(st, c.HB, std::min(c.L, c.W), std::max(c.L, c.W));
        const CavityCase r = cavityCase(st, c.L, c.W);
        EXPECT_EQ(r.status, CritwsStatus::Found) << c.name;
        EXPECT_TRUE(closeTo(r.HC, c.HC)) << c.name;
        EXPECT_TRUE(closeTo(r.CAVLEN, c.CAVLEN)) << c.name;
        if (c.CAVCON == 0.0) {
            EXPECT_EQ(r.CAVCON, 0.0f) << c.name;
            EXPECT_EQ(r.UC10, kCavityNotComputed) << c.name;
            EXPECT_EQ(r.UCS, kCavityNotComputed) << c.name;
            EXPECT_EQ(r.UD, kCavityNotComputed) << c.name;
        } else {
            EXPECT_TRUE(closeTo(r.CAVCON, c.CAVCON)) << c.name;
            EXPECT_TRUE(closeTo(r.UC10, c.UC10)) << c.name;
            EXPECT_TRUE(closeTo(r.UD, c.UD)) << c.name;
        }
    }
}

}  // namespace
}  // namespace valtor
