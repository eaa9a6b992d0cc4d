#include "ktl/compute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ktl/failure.h"

namespace ktl {
namespace {

// A chlorine-like release from a 15 m stack at a rural site, two wind
// speeds, fenceline at 20 m. The expected values below come from
// tests/ktl/hand_check.py, which follows the model's equations step by step
// with every intermediate rounded to single precision.
KtlInput denseInput() {
    KtlInput in;
    in.title = "Hand case";
    in.emissionRate = 2;
    in.exitVelocity = 8;
    in.stackDiameter = 0.3f;
    in.exitTemperature = 240;
    in.stackHeight = 15;
    in.pollutantVolPercent = 100;
    in.exhaustMolWeight = 70.9f;
    in.exhaustMassFlow = 3;
    in.pollutantMolWeight = 70.9f;
    in.releaseDuration = 30;
    in.averagingTime = 15;
    in.outputOption = 2;
    in.windCount = 2;
    in.windSpeeds = {0, 1.5f, 3.0f};
    in.receptorCount = 3;
    in.receptorDistances = {0, 20, 100, 400};
    in.ambientTemps = {0, 300, 295, 290, 285, 280, 275};
    in.ruralFlag = 1;
    return in;
}

KtlRun computed(const KtlInput& in) {
    KtlRun run;
    setUp(run, 2026, 3, 4);
    run.input = in;
    chooseWindExponents(run);
    compute(run, [](std::string_view) {});
    return run;
}

void expectNear(float actual, double expected, const char* what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 3e-6) << what;
}

TEST(KtlCompute, DenseCaseMatchesTheHandCalculation) {
    const KtlRun run = computed(denseInput());
    expectNear(run.averagingFactor, 1.319508, "averagingFactor");
    expectNear(run.exhaustDensity, 3.591187, "exhaustDensity");
    expectNear(run.conc5000, 1.446116e+07, "conc5000");
    expectNear(run.richardson[1][1], 4488.651, "richardson A 1.5");
    expectNear(run.richardson[2][6], 404.6441, "richardson F 3");

    // Class A at 1.5 m/s: the receptors at 100 and 400 m lie beyond the
    // dense-end distance.
    expectNear(run.cappedRise[1][1], 3.168186, "cappedRise");
    expectNear(run.dilution[1][1], 4.857224, "dilution");
    expectNear(run.mixMolWeight[1][1], 37.59456, "mixMolWeight");
    expectNear(run.mixTemperature[1][1], 276.7038, "mixTemperature");
    expectNear(run.touchdownExcess[1][1], 0.4074485, "touchdownExcess");
    expectNear(run.touchdownDistance[1][1], 29.60493, "touchdownDistance");
    expectNear(run.touchdownConc[1][1] * run.averagingFactor, 2.371119e+07, "touchdownConc");
    expectNear(run.denseEndDistance[1][1], 41.34816, "denseEndDistance");
    expectNear(run.receptorConc[1][1][2] * run.averagingFactor, 4252251, "receptor 100 m");
    expectNear(run.receptorConc[1][1][3] * run.averagingFactor, 402825.4, "receptor 400 m");
    // The fenceline lies before touchdown: no receptor value there.
    EXPECT_EQ(run.receptorConc[1][1][1], 0.0f);

    // Class A at 3 m/s: touchdown below the 5000 ppm level, so the dense
    // end is raised to the touchdown distance.
    expectNear(run.touchdownDistance[2][1], 75.13979, "touchdownDistance A 3");
    EXPECT_EQ(run.denseEndDistance[2][1], run.touchdownDistance[2][1]);
    expectNear(run.receptorConc[2][1][2] * run.averagingFactor, 8248881, "receptor 100 m A 3");

    // The maximum is the largest touchdown value beyond the fenceline.
    expectNear(run.maxConc * run.averagingFactor, 2.375012e+07, "maxConc");
    expectNear(run.maxDistance, 29.93536, "maxDistance");
    EXPECT_EQ(run.maxWindIndex, 1);
    EXPECT_EQ(run.maxStabilityIndex, 2);
    EXPECT_FALSE(run.neutralOnly);
}

TEST(KtlCompute, DenseFlagsMarkCombinationsThatCannotOccur) {
    KtlInput in = denseInput();
    in.windCount = 7;
    in.windSpeeds = {0, 1.99f, 2.0f, 3.09f, 3.1f, 5.0f, 5.01f, 5.1f};
    in.releaseDuration = 10;
    const KtlRun run = computed(in);
    // Expected flags per wind speed for classes A..F (all cases dense by
    // their Richardson numbers).
    const int expected[8][7] = {
        {},
        {0, 1, 1, 1, 1, 2, 1},  // 1.99: E below 2.0
        {0, 1, 1, 1, 1, 1, 1},  // 2.0: E possible
        {0, 1, 1, 1, 1, 1, 1},  // 3.09
        {0, 2, 1, 1, 1, 1, 2},  // 3.1: A and F impossible
        {0, 2, 1, 1, 1, 1, 2},  // 5.0: E still possible
        {0, 2, 1, 1, 1, 2, 2},  // 5.01: E above 5.0
        {0, 2, 2, 1, 1, 2, 2},  // 5.1: B impossible
    };
    for (int j = 1; j <= 7; ++j)
        for (int s = 1; s <= 6; ++s)
            EXPECT_EQ(run.denseFlag[j][s], expected[j][s]) << "wind " << in.windSpeeds[j] << " class " << s;
}

TEST(KtlCompute, AveragingFactorDilutesOnlyAShortRelease) {
    struct Case {
        float duration, averaging;
        double factor;
    };
    const Case cases[] = {
        {10, 15, 10.0 / 15.0},                      // shorter than the averaging time: the ratio
        {15, 15, 1.0},         {30, 15, 1.319508},  // (60/15)^0.2
        {90, 60, 1.0},                              // longer, but an hour or more: no increase
        {120, 90, 1.0},
    };
    for (const auto& c : cases) {
        KtlInput in = denseInput();
        in.releaseDuration = c.duration;
        in.averagingTime = c.averaging;
        KtlRun run;
        run.input = in;
        preliminaries(run);
        expectNear(run.averagingFactor, c.factor, "averagingFactor");
    }
}

TEST(KtlCompute, PlumeThatIsNoLongerDenseAtTouchdownIsNonDense) {
    KtlInput in = denseInput();
    in.windCount = 1;
    in.exhaustMolWeight = 29.5f;
    in.exitTemperature = 280;
    in.ambientTemps = {0, 280, 280, 280, 280, 280, 280};
    const KtlRun run = computed(in);
    EXPECT_GT(run.richardson[1][1], 30.0f);
    EXPECT_LE(run.touchdownExcess[1][1], 0.005f);
    for (int s = 1; s <= 6; ++s) {
        EXPECT_NE(run.denseFlag[1][s], 1) << s;
        EXPECT_EQ(run.touchdownConc[1][s], 0.0f);
        EXPECT_EQ(run.touchdownDistance[1][s], 0.0f);
    }
    EXPECT_EQ(run.maxConc, 0.0f);
}

TEST(KtlCompute, ExhaustLighterThanAirIsNeutralOnly) {
    KtlInput in = denseInput();
    in.exhaustMolWeight = 20;
    in.exitTemperature = 400;
    in.windCount = 2.5f;  // loops over the first two wind speeds
    const KtlRun run = computed(in);
    EXPECT_TRUE(run.neutralOnly);
    EXPECT_EQ(run.maxConc, 0.0f);
    EXPECT_EQ(run.maxDistance, 0.0f);
    EXPECT_EQ(run.maxWindIndex, 0);
    EXPECT_EQ(run.maxStabilityIndex, 0);
    EXPECT_LT(run.richardson[1][1], 0.0f);
    EXPECT_EQ(run.richardson[3][1], 0.0f);  // no third case
    // No concentration anywhere: every receptor ends on the last case of
    // the loop order.
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(run.worstConc[k], 0.0f);
        EXPECT_EQ(run.worstWind[k], 3.0f);
        EXPECT_EQ(run.worstStability[k], 6);
    }
}

TEST(KtlCompute, TiesGoToTheFirstCaseForTheMaximumAndTheLastForEachReceptor) {
    // Stack at 10 m and one ambient temperature: every possible class gives
    // the same numbers.
    KtlInput in = denseInput();
    in.stackHeight = 10;
    in.ambientTemps = {0, 290, 290, 290, 290, 290, 290};
    in.windCount = 1;
    in.windSpeeds = {0, 2.5f};
    in.receptorDistances = {0, 5, 100, 400};
    const KtlRun run = computed(in);
    ASSERT_GT(run.maxConc, 0.0f);
    EXPECT_EQ(run.maxStabilityIndex, 1);
    EXPECT_EQ(run.receptorConc[1][1][2], run.receptorConc[1][6][2]);
    EXPECT_EQ(run.worstStability[2], 6);
    EXPECT_EQ(run.worstWind[2], 2.5f);
}

TEST(KtlCompute, OnlyTheFencelineOrReceptorsPastTheDenseEndRaiseTheMaximum) {
    // Fenceline at 35 m, past most touchdowns (about 30 m) but before the
    // dense end (about 42 m); then a receptor nearer, at 30 m, and one far
    // beyond.
    KtlInput in = denseInput();
    in.windCount = 1;
    in.receptorDistances = {0, 35, 30, 400};
    const KtlRun run = computed(in);
    const int j = 1;
    float largestAtFenceline = 0;
    for (int s = 1; s <= 6; ++s) {
        if (run.denseFlag[j][s] != 1) continue;
        const float xt = run.touchdownDistance[j][s];
        const float atFence = xt >= 35.0f ? run.touchdownConc[j][s] : run.receptorConc[j][s][1];
        largestAtFenceline = std::max(largestAtFenceline, atFence);
    }
    EXPECT_EQ(run.maxConc, largestAtFenceline);
    // Class A touches down before 30 m: its 30 m value exceeds the maximum,
    // yet, lying before the dense end, never counted for it.
    ASSERT_LT(run.touchdownDistance[j][1], 30.0f);
    ASSERT_GT(run.denseEndDistance[j][1], 35.0f);
    EXPECT_GT(run.receptorConc[j][1][2], run.maxConc);
    // Class F touches down beyond the fenceline: no value there.
    ASSERT_GT(run.touchdownDistance[j][6], 35.0f);
    EXPECT_EQ(run.receptorConc[j][6][1], 0.0f);
    // Past the dense end the decay is -0.65 to the dense end, then -1.7.
    const double xt = run.touchdownDistance[j][1], xe = run.denseEndDistance[j][1];
    const double expected400 = run.touchdownConc[j][1] * std::pow(xe / xt, -0.65) * std::pow(400.0 / xe, -1.7);
    EXPECT_NEAR(run.receptorConc[j][1][3], expected400, expected400 * 1e-5);
}

TEST(KtlCompute, ArithmeticFailuresStopTheRunWithTheirCode) {
    struct Case {
        const char* what;
        std::function<void(KtlInput&)> change;
        int code;
    };
    const Case cases[] = {
        {"zero diameter", [](KtlInput& in) { in.stackDiameter = 0; }, code::kDivisionByZero},
        {"zero averaging time", [](KtlInput& in) { in.averagingTime = 0; }, code::kDivisionByZero},
        {"zero ambient temperature", [](KtlInput& in) { in.ambientTemps[3] = 0; }, code::kDivisionByZero},
        {"zero exit temperature", [](KtlInput& in) { in.exitTemperature = 0; }, code::kDivisionByZero},
        {"zero wind speed", [](KtlInput& in) { in.windSpeeds[2] = 0; }, code::kDivisionByZero},
        {"zero stack height", [](KtlInput& in) { in.stackHeight = 0; }, code::kDivisionByZero},
        {"zero exit velocity", [](KtlInput& in) { in.exitVelocity = 0; }, code::kDivisionByZero},
        {"zero pollutant weight", [](KtlInput& in) { in.pollutantMolWeight = 0; }, code::kDivisionByZero},
        {"negative stack height", [](KtlInput& in) { in.stackHeight = -15; }, code::kIllegalFunctionCall},
        {"negative averaging time", [](KtlInput& in) { in.averagingTime = -5; }, code::kIllegalFunctionCall},
        {"huge mass flow", [](KtlInput& in) { in.exhaustMassFlow = 1e38f; }, code::kOverflow},
        {"huge emission rate", [](KtlInput& in) { in.emissionRate = 1e30f; }, code::kOverflow},
    };
    for (const auto& c : cases) {
        KtlInput in = denseInput();
        c.change(in);
        try {
            computed(in);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, c.code) << c.what;
        }
    }
}

}  // namespace
}  // namespace ktl
