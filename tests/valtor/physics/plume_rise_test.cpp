#include "valtor/physics/plume_rise.h"

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::closeTo;
using testing::pointSource;
using testing::Stack;

struct FinalRiseCase {
    const char* name;
    Stack stack;
    float FB;  // < 0: keep the flux derived from the stack
    int KST;
    float US;
    double expected;  // worked by hand from the Briggs forms
};

TEST(FinalRise, BriggsFormsByFluxCrossoverAndStability) {
    const FinalRiseCase cases[] = {
        // 21.425 * 54.9**0.75 / 5, crossover 16.1 K < 107 K
        {"low flux just below 55", {50, 2, 10, 400, 293}, 54.9f, 4, 5.0f, 86.42314859},
        // 38.71 * 55**0.6 / 5: 55 already takes the high-flux form
        {"flux exactly 55", {50, 2, 10, 400, 293}, 55.0f, 4, 5.0f, 85.71775354},
        // excess 2 K below the crossover 6.3 K: momentum 3 * 2 * 10 / 5
        {"below crossover despite large flux", {50, 2, 10, 295, 293}, 100.0f, 4, 5.0f, 12.0},
        // ambient warmer than the gas: FB = 0, momentum 3 * DS * VS / US
        {"cold gas neutral", {50, 2, 15, 280, 293}, -1.0f, 4, 5.0f, 18.0},
        // 1.5 * (FM / US)**0.333333 / S**0.166667 with S = 0.035 * 9.806 / 293
        {"cold gas stable", {50, 2, 15, 280, 293}, -1.0f, 6, 5.0f, 16.68336535},
        // stable momentum rise 0.59 m capped at 3 * 0.2 * 1 / 5
        {"cold gas stable capped", {50, 0.2f, 1, 280, 293}, -1.0f, 6, 5.0f, 0.12},
        // 2.6 * (FB / (US * S))**0.333333 below the calm-wind limit
        {"stable buoyant", {50, 2, 10, 600, 293}, 500.0f, 6, 1.0f, 195.76304051},
        // calm-wind limit 4 * FB**0.25 / S**0.375
        {"stable buoyant calm limit", {50, 2, 10, 600, 293}, 500.0f, 6, 0.5f, 237.70749482},
        {"class E buoyant", {50, 2, 10, 600, 293}, 500.0f, 5, 4.0f, 148.61301343},
        // classes above 6 take the class F gradient
        {"class 7 as F", {50, 2, 10, 600, 293}, 500.0f, 7, 1.0f, 195.76304051},
    };
    for (const auto& c : cases) {
        SourceBlock st = pointSource(c.stack);
        if (c.FB >= 0.0f) st.FB = c.FB;
        EXPECT_TRUE(closeTo(FINALRISE(st, c.US, c.KST), c.expected)) << c.name;
    }
}

struct DistanceCase {
    Stack stack;
    int KST;
    float US;
    float X;
    double momrise;
    double gradrise;
};

TEST(MomentumAndGradualRise, GrowWithDistanceUpToTheirLimits) {
    const Stack hot{};                     // FB = 39.35, FM = 164.8
    const Stack cold{50, 2, 5, 280, 293};  // FB = 0, FM = 26.16
    const DistanceCase cases[] = {
        // near the source the momentum rise wins over the 1 m transitional rise
        {hot, 4, 5.0f, 1.0f, 3.54365064, 3.54365064},
        {hot, 4, 5.0f, 100.0f, 16.44814398, 23.44866334},
        // momentum capped at 3 * DS * VS / US; transitional rise reaches FINALRISE
        {hot, 4, 5.0f, 5000.0f, 18.0, 67.31797245},
        {hot, 4, 2.0f, 300.0f, 45.0, 121.93800789},
        {hot, 4, 2.0f, 5000.0f, 45.0, 168.29493113},
        {hot, 6, 5.0f, 100.0f, 16.01880347, 23.44866334},
        {hot, 6, 5.0f, 300.0f, 17.92364975, 48.77520316},
        // stable jet: grows until XF = 0.5 * pi * US / sqrt(S) = 137.7 m, then stays
        {cold, 6, 3.0f, 50.0f, 7.79596621, 7.79596621},
        {cold, 6, 3.0f, 100.0f, 9.27387418, 9.27387418},
        {cold, 6, 3.0f, 1000.0f, 9.57361044, 9.57361044},
        {cold, 6, 3.0f, 5000.0f, 9.57361044, 9.57361044},
    };
    for (const auto& c : cases) {
        const SourceBlock st = pointSource(c.stack);
        EXPECT_TRUE(closeTo(MOMRISE(st, c.X, c.US, c.KST), c.momrise)) << "KST " << c.KST << " X " << c.X;
        EXPECT_TRUE(closeTo(GRADRISE(st, c.X, c.US, c.KST), c.gradrise)) << "KST " << c.KST << " X " << c.X;
    }
}

TEST(TipDownwash, LowersSlowStacksButNeverBelowGround) {
    struct Case {
        Stack stack;
        float US;
        float expected;
    } const cases[] = {
        {{50, 2, 15, 400, 293}, 5.0f, 50.0f},    // VS >= 1.5 * US: unchanged
        {{50, 2, 7.5f, 400, 293}, 5.0f, 50.0f},  // VS exactly 1.5 * US
        {{50, 2, 5, 400, 293}, 5.0f, 48.0f},     // 50 - 2 * 2 * (1.5 - 1)
        {{2, 2, 0.5f, 400, 293}, 5.0f, 0.0f},    // 2 - 5.6 would be negative
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(TIPDOWNWASH(pointSource(c.stack), c.US), c.expected) << c.stack.HS << " " << c.stack.VS;
    }
}

}  // namespace
}  // namespace valtor
