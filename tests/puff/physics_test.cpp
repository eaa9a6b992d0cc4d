// The puff formulas against hand-calculated figures.
#include "puff/physics.h"

#include <cmath>

#include <gtest/gtest.h>

namespace puff {
namespace {

constexpr double kPi = 3.14159265358979;

TEST(PuffSigTest, CoefficientsOfEachCategoryAtOneKilometre) {
    // At 1000 m: SY = A * 1000**B, SZ = C * 1000**D, worked by hand.
    struct Row {
        int K;
        double SY, SZ;
    };
    const Row rows[] = {
        {1, 80.56, 82.09},  // unstable
        {2, 34.53, 18.88},  // neutral
        {3, 9.354, 3.381},  // stable
        {0, 80.56, 82.09},  // unknown categories are unstable
        {4, 80.56, 82.09},
    };
    for (const Row& r : rows) {
        const Spread s = PUFFSIG(1.0f, r.K);
        EXPECT_NEAR(s.SY, r.SY, 1e-3 * r.SY) << "K=" << r.K;
        EXPECT_NEAR(s.SZ, r.SZ, 1e-3 * r.SZ) << "K=" << r.K;
    }
}

TEST(PuffSigTest, UnstableVerticalSpreadAtThreeAndFiveKilometres) {
    EXPECT_NEAR(PUFFSIG(3.0f, 1).SZ, 183.05, 0.05);
    EXPECT_NEAR(PUFFSIG(5.0f, 1).SZ, 265.78, 0.05);
}

TEST(AvgFacTest, MatchesTheNormalIntegral) {
    // F(Z) = (2*P(Z) - 1) / (Z * sqrt(2/pi)) with the exact normal P, to
    // within the 7.5e-8 error of the polynomial and single precision.
    for (float Z : {0.1f, 0.5f, 1.0f, 2.0f, 3.0f, 10.0f, 40.0f}) {
        const double exact = std::erf(Z / std::sqrt(2.0)) / (Z * std::sqrt(2.0 / kPi));
        EXPECT_NEAR(AVGFAC(Z), exact, 2e-6 / Z + 1e-6) << "Z=" << Z;
    }
    // The figures quoted to five places; at small Z the factor divides
    // P - 0.5 by Z, so single precision holds it to about 1e-5 there.
    EXPECT_NEAR(AVGFAC(0.1f), 0.99834, 1e-5);
    EXPECT_NEAR(AVGFAC(1.0f), 0.85562, 5e-6);
    EXPECT_NEAR(AVGFAC(10.0f), 0.12533, 5e-6);
}

TEST(AvgFacTest, TendsToOneForShortSamplingAndNeverOverflows) {
    EXPECT_NEAR(AVGFAC(0.0003f), 1.0, 1.5e-3);
    // exp() of the density is cut off below -80: a large Z gives the tail
    // 1.2533/Z and no underflow fault.
    EXPECT_NEAR(AVGFAC(1000.0f), 1.2533 / 1000.0, 1e-7);
}

// Reference concentration with reflection: 2Q/((2 pi)**1.5 SY**2 SZ) *
// exp(-H**2/(2 SZ**2)) * F(U TS / (2 SY)), in double precision.
double reflected(double Q, double H, double SY, double SZ, double U, double TS) {
    return 2.0 * Q / (std::pow(2.0 * kPi, 1.5) * SY * SY * SZ) * std::exp(-H * H / (2.0 * SZ * SZ)) *
           AVGFAC(static_cast<float>(U * TS / (2.0 * SY)));
}

TEST(PuffConTest, GroundLevelAndElevatedReleases) {
    struct Row {
        float Q, H, X;
        int K;
        float TS;
    };
    const Row rows[] = {
        {1000.0f, 0.0f, 0.5f, 1, 1.0f},  {1000.0f, 0.0f, 2.0f, 3, 3600.0f}, {50.0f, 100.0f, 0.6f, 1, 60.0f},
        {50.0f, 30.0f, 1.5f, 2, 300.0f}, {2.0f, 10.0f, 10.0f, 3, 900.0f},
    };
    for (const Row& r : rows) {
        const Spread s = PUFFSIG(r.X, r.K);
        const double want = reflected(r.Q, r.H, s.SY, s.SZ, 1.0, r.TS);
        EXPECT_NEAR(PUFFCON(r.Q, r.H, r.X, r.K, 1.0f, r.TS, 0.0f, 0.0f), want, 2e-5 * want)
            << "X=" << r.X << " K=" << r.K;
    }
}

TEST(PuffConTest, InitialSpreadsAddInQuadrature) {
    // The unstable SY is 40 m at XM = (40/0.14)**(1/0.92) m; with SR0 = 30 m
    // the spread used is 50 m. SZ0 = 20 m adds to SZ the same way.
    const float X = static_cast<float>(std::pow(40.0 / 0.14, 1.0 / 0.92) / 1000.0);
    const Spread s = PUFFSIG(X, 1);
    ASSERT_NEAR(s.SY, 40.0, 1e-3);
    const double SZ = std::sqrt(double(s.SZ) * s.SZ + 400.0);
    const double want = reflected(100.0, 25.0, 50.0, SZ, 1.0, 60.0);
    EXPECT_NEAR(PUFFCON(100.0f, 25.0f, X, 1, 1.0f, 60.0f, 20.0f, 30.0f), want, 2e-5 * want);
}

TEST(PuffConTest, DeepReleaseGivesAnExactZero) {
    // At 10 m downwind the stable SZ is about 0.2 m: (50/0.2)**2/2 >> 80.
    EXPECT_EQ(PUFFCON(1000.0f, 50.0f, 0.01f, 3, 1.0f, 1.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(PUFFCON(1000.0f, 50.0f, 0.01f, 1, 1.0f, 1.0f, 0.0f, 0.0f), 0.0f);
}

TEST(PuffConTest, TheTwoNormalisingConstantsDifferSlightly) {
    // 2/(2 pi)**1.5 with 2 pi as 6.2831855 and as 6.28318.
    const float a = PUFFCON(1000.0f, 0.0f, 1.0f, 2, 1.0f, 1.0f, 0.0f, 0.0f);
    const float b = PUFFCON(1000.0f, 0.0f, 1.0f, 2, 1.0f, 1.0f, 0.0f, 0.0f, 6.28318f);
    EXPECT_GT(b, a);
    EXPECT_NEAR(b / a, std::pow(6.2831855 / 6.28318, 1.5), 1e-6);
}

TEST(PuffMixTest, UniformBelowTheMixingHeight) {
    // Q / (2 pi ZMIX SY**2) * F; the release height plays no part.
    const Spread s = PUFFSIG(5.0f, 1);
    const double SY = std::sqrt(double(s.SY) * s.SY + 100.0);
    const double want = 1000.0 / (2.0 * kPi * 320.0 * SY * SY) * AVGFAC(static_cast<float>(60.0 / (2.0 * SY)));
    EXPECT_NEAR(PUFFMIX(1000.0f, 100.0f, 5.0f, 1, 1.0f, 60.0f, 10.0f, 320.0f), want, 2e-5 * want);
    EXPECT_EQ(PUFFMIX(1000.0f, 100.0f, 5.0f, 1, 1.0f, 60.0f, 10.0f, 320.0f),
              PUFFMIX(1000.0f, 0.0f, 5.0f, 1, 1.0f, 60.0f, 10.0f, 320.0f));
}

}  // namespace
}  // namespace puff
