// The evaluation statistics against values worked by hand.
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "host/validation/statistics.h"

namespace pv = plumehost::validation;

namespace {

struct Pair {
    double o, p;
};

pv::Scores scoresOf(std::initializer_list<Pair> pairs, double floor = 0) {
    pv::ScoreAccumulator a(floor);
    for (const auto& x : pairs) a.add(x.o, x.p);
    return a.scores();
}

const double kLn2 = std::log(2.0);

// O = 1, 2, 4 against P = 2, 2, 1:
//   mean O 7/3, mean P 5/3, FB = 2 (2/3) / 4 = 1/3
//   NMSE = ((1 + 0 + 9) / 3) / (35 / 9) = 6/7
//   ln O - ln P = -ln 2, 0, 2 ln 2: MG = exp(ln 2 / 3) = 2^(1/3),
//   VG = exp(5 (ln 2)^2 / 3); P/O = 2, 1, 1/4: FAC2 = 2/3; O > P once.
//   RHC of three values: X(3) + (mean of the two above - X(3)) ln 4.
TEST(ValidationStatistics, ASmallTableWorkedByHand) {
    const pv::Scores s = scoresOf({{1, 2}, {2, 2}, {4, 1}});
    EXPECT_EQ(s.pairs, 3u);
    EXPECT_EQ(s.logPairs, 3u);
    EXPECT_DOUBLE_EQ(s.meanObserved, 7.0 / 3);
    EXPECT_DOUBLE_EQ(s.meanPredicted, 5.0 / 3);
    EXPECT_DOUBLE_EQ(*s.fb, 1.0 / 3);
    EXPECT_DOUBLE_EQ(*s.nmse, 6.0 / 7);
    EXPECT_DOUBLE_EQ(*s.mg, std::cbrt(2.0));
    EXPECT_NEAR(*s.vg, std::exp(5 * kLn2 * kLn2 / 3), 1e-12);
    EXPECT_DOUBLE_EQ(*s.fac2, 2.0 / 3);
    EXPECT_DOUBLE_EQ(*s.fractionAbove, 1.0 / 3);
    EXPECT_NEAR(*s.rhcObserved, 1 + 2 * std::log(4.0), 1e-12);
    EXPECT_NEAR(*s.rhcPredicted, 1 + 1 * std::log(4.0), 1e-12);
    EXPECT_EQ(s.maxObserved, 4);
    EXPECT_EQ(s.maxPredicted, 2);
}

// Zeros without a floor: they count in the means, FB, NMSE and the
// fraction above; MG and VG take only the pair with two positive values;
// a zero observation is within a factor of two only of a zero prediction.
//   (0, 1), (0, 0), (2, 0.5): mean O 2/3, mean P 1/2, FB = 2/7,
//   NMSE = ((1 + 0 + 2.25) / 3) / (1/3) = 3.25, MG = 4, VG = exp((ln 4)^2),
//   FAC2 = 1/3 (only (0, 0)), O > P once.
// With a floor of 0.5 every value below it is raised to it (three values):
//   (0.5, 1), (0.5, 0.5), (2, 0.5): mean O 1, mean P 2/3, FB = 0.4,
//   NMSE = ((0.25 + 0 + 2.25) / 3) / (2/3) = 1.25, MG = 2^(1/3),
//   FAC2 = 2/3.
TEST(ValidationStatistics, ZerosAndTheDetectionFloor) {
    const pv::Scores none = scoresOf({{0, 1}, {0, 0}, {2, 0.5}});
    EXPECT_EQ(none.pairs, 3u);
    EXPECT_EQ(none.logPairs, 1u);
    EXPECT_EQ(none.raised, 0u);
    EXPECT_DOUBLE_EQ(*none.fb, 2.0 / 7);
    EXPECT_DOUBLE_EQ(*none.nmse, 3.25);
    EXPECT_DOUBLE_EQ(*none.mg, 4.0);
    EXPECT_NEAR(*none.vg, std::exp(4 * kLn2 * kLn2), 1e-12);
    EXPECT_DOUBLE_EQ(*none.fac2, 1.0 / 3);
    EXPECT_DOUBLE_EQ(*none.fractionAbove, 1.0 / 3);

    const pv::Scores floored = scoresOf({{0, 1}, {0, 0}, {2, 0.5}}, 0.5);
    EXPECT_EQ(floored.raised, 3u);
    EXPECT_EQ(floored.logPairs, 3u);
    EXPECT_DOUBLE_EQ(floored.meanObserved, 1.0);
    EXPECT_DOUBLE_EQ(*floored.fb, 0.4);
    EXPECT_DOUBLE_EQ(*floored.nmse, 1.25);
    EXPECT_DOUBLE_EQ(*floored.mg, std::cbrt(2.0));
    EXPECT_DOUBLE_EQ(*floored.fac2, 2.0 / 3);
    EXPECT_DOUBLE_EQ(*floored.fractionAbove, 1.0 / 3);
}

// What cannot be formed is missing, never a number: no pairs; only zeros.
TEST(ValidationStatistics, UndefinedScoresAreMissing) {
    const pv::Scores empty = scoresOf({});
    EXPECT_EQ(empty.pairs, 0u);
    EXPECT_FALSE(empty.fb || empty.nmse || empty.mg || empty.vg || empty.fac2 || empty.rhcObserved);

    const pv::Scores zeros = scoresOf({{0, 0}, {0, 0}});
    EXPECT_FALSE(zeros.fb || zeros.nmse || zeros.mg || zeros.vg);
    EXPECT_DOUBLE_EQ(*zeros.fac2, 1.0);
    EXPECT_DOUBLE_EQ(*zeros.fractionAbove, 0.0);
}

// The robust highest concentration takes the 26 highest values: of 1..30,
// X(26) = 5 and the 25 above average 18, RHC = 5 + 13 ln(38.5); the order
// the values come in does not matter, and the accumulator keeps the same
// 26 as the whole list.
TEST(ValidationStatistics, RobustHighestConcentrationFromTheTop26) {
    std::vector<double> v(30);
    std::iota(v.begin(), v.end(), 1.0);
    std::reverse(v.begin() + 10, v.end());
    EXPECT_NEAR(*pv::robustHighest(v), 5 + 13 * std::log(38.5), 1e-12);
    EXPECT_EQ(*pv::robustHighest({7.5}), 7.5);
    EXPECT_FALSE(pv::robustHighest({}));

    pv::ScoreAccumulator a;
    for (double x : v) a.add(x, 2 * x);
    const pv::Scores s = a.scores();
    EXPECT_NEAR(*s.rhcObserved, 5 + 13 * std::log(38.5), 1e-12);
    EXPECT_NEAR(*s.rhcPredicted, 2 * (5 + 13 * std::log(38.5)), 1e-12);
}

}  // namespace
