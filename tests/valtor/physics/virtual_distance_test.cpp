#include "valtor/physics/virtual_distance.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "physics_fixture.h"
#include "valtor/physics/dispersion.h"

namespace valtor {
namespace {

using testing::closeTo;
using testing::landUse;

TEST(VirtualDistanceY, InvertsTheLateralCurves) {
    struct Case {
        int IOPT, KST;
        float SY;
        double x;  // m, worked by hand
    } const cases[] = {
        // rural: (c * SY)**e * 1000
        {2, 1, 50, 200.31909755},
        {2, 4, 50, 712.66857663},
        {2, 6, 50, 1525.34077448},
        {2, 5, 120, 2528.90245069},
        {2, 6, 0, 0.0},
        // urban: the root of A * x / sqrt(1 + 0.0004 * x) = SY
        {1, 1, 50, 161.20908783},
        {1, 3, 50, 237.83797051},
        {1, 4, 50, 332.64100668},
        {1, 6, 50, 497.74219079},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(closeTo(XVIRTY(landUse(c.IOPT), c.SY, c.KST), c.x)) << c.IOPT << "/" << c.KST << " " << c.SY;
    }
}

TEST(VirtualDistanceY, UrbanRootLandsBackOnTheCurve) {
    const SourceBlock st = landUse(1);
    for (int KST = 0; KST <= 7; ++KST) {
        for (float SY : {1.0f, 25.0f, 400.0f}) {
            EXPECT_TRUE(closeTo(SIGY(st, XVIRTY(st, SY, KST), KST), SY, 1e-5)) << KST << " " << SY;
        }
    }
}

TEST(VirtualDistanceZ, UrbanAndRuralInversions) {
    struct Case {
        int IOPT, KST;
        float SZ, XD;
        double x;  // m, worked by hand
        double rel;
    } const cases[] = {
        {1, 3, 37.3f, 0, 37.3f / 0.2f, 0},   // exactly SZ / 0.2
        {1, 1, 100, 0, 357.60388057, 1e-5},  // Newton from 1000 m
        {1, 2, 10, 0, 40.84101801, 1e-5},
        {1, 1, 1000, 0, 2295.30714380, 1e-5},
        {1, 4, 100, 0, 794.90448165, 1e-5},
        {1, 6, 40, 0, 721.50023408, 1e-5},
        {2, 4, 50, 0, 1990.63574783, 1e-5},     // second try lands in the 1-3 km row
        {2, 4, 50, 2000, 1938.47621838, 1e-5},  // lookups offset by the 2 km travelled
        {2, 1, 30, 0, 204.20987130, 1e-5},
        {2, 3, 200, 0, 3653.64319920, 1e-5},
        {2, 5, 200, 0, 127694.86758026, 1e-5},
        {1, 1, 0.01f, 0, 0.0, 0},  // at or below 0.01 m: no iteration
        {2, 4, 0.01f, 0, 0.0, 0},
    };
    for (const auto& c : cases) {
        NoteList notes;
        const float x = XVIRTZ(landUse(c.IOPT), notes, c.SZ, c.XD, c.KST);
        if (c.rel == 0) {
            EXPECT_EQ(x, static_cast<float>(c.x)) << c.IOPT << "/" << c.KST << " " << c.SZ;
        } else {
            EXPECT_TRUE(closeTo(x, c.x, c.rel)) << c.IOPT << "/" << c.KST << " " << c.SZ;
        }
        EXPECT_TRUE(notes.lines.empty());
    }
    NoteList notes;
    EXPECT_GT(XVIRTZ(landUse(2), notes, 0.02f, 0, 4), 0.0f);
}

TEST(VirtualDistanceZ, RuralSearchBeyondTheLastRowFallsBack) {
    // Class F, 210 m: the tries give 25, 911 and then 4250 km, which lies
    // beyond the 100 km bound of the last row, so no try is consistent and
    // the smaller of the fifth and sixth (both 4250 km) is returned.
    EXPECT_TRUE(closeTo(XVZRURAL(210.0f, 0.0f, 6), 4250497.5711, 1e-5));
}

TEST(VirtualDistanceZ, UrbanNewtonReportsWhenItCannotConverge) {
    NoteList notes;
    const float x = XPU(notes, std::numeric_limits<float>::infinity(), 1);
    ASSERT_EQ(notes.lines.size(), 1u);
    EXPECT_EQ(notes.lines[0], "NO CONVERGENCE IN XPU");
    EXPECT_TRUE(std::isnan(x) || std::isinf(x));
}

}  // namespace
}  // namespace valtor
