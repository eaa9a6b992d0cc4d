// The statistics of a model evaluation: paired scores of predictions
// against observations (FB, NMSE, MG, VG, FAC2, the fraction observed above
// the prediction) and the robust highest concentration of each side.
//
// Values are gathered one pair at a time, so that any number of pairs is
// scored in the memory of a few sums and the 26 highest values of each side.
//
// How the awkward values are taken:
// - a blank observation is no pair: the caller leaves it out (and counts it);
// - a value below the detection floor (observed or predicted) is raised to
//   the floor before it is scored, in every statistic;
// - a zero that remains (no floor, or a floor of 0) counts as 0 in the means,
//   FB, NMSE and the fraction above; MG and VG take the logarithm and so are
//   formed over the pairs whose two values are both positive (`logPairs`);
//   FAC2 counts a pair with a zero observation as within a factor of two
//   only when its prediction is zero too.
//
//     add(1, 2), add(2, 2), add(4, 1)   mean O 7/3, mean P 5/3
//     FB = 2 (7/3 - 5/3) / (7/3 + 5/3) = 1/3, FAC2 = 2/3 (P/O 2, 1, 1/4)
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace plumehost::validation {

// The number of ranked values the robust highest concentration is drawn
// from.
inline constexpr std::size_t kRobustRank = 26;

// The robust highest concentration of a set of values: from the R highest
// (R = 26, or every value when there are fewer), with X(R) the R-th highest
// and M the mean of the R - 1 above it, RHC = X(R) + (M - X(R)) ln((3R - 1) / 2).
// One value is its own RHC; none gives nothing.
//     {1..30}: X(26) = 5, M = 18, RHC = 5 + 13 ln(38.5) = 52.46
std::optional<double> robustHighest(std::vector<double> values);

struct Scores {
    std::size_t pairs = 0;     // N
    std::size_t logPairs = 0;  // pairs with both values positive (MG, VG)
    std::size_t raised = 0;    // values raised to the detection floor (O and P counted apart)
    double meanObserved = 0, meanPredicted = 0;
    double maxObserved = 0, maxPredicted = 0;
    // Missing when undefined: no pairs, a zero denominator, no log pair.
    std::optional<double> fb, nmse, mg, vg, fac2, fractionAbove;
    std::optional<double> rhcObserved, rhcPredicted;
};

class ScoreAccumulator {
public:
    // `floor`: the detection floor in the values' unit (0: none).
    explicit ScoreAccumulator(double floor = 0) : floor_(floor) {}

    // One pair; both values finite and not negative (the readers check).
    void add(double observed, double predicted);
    Scores scores() const;

private:
    void keepHighest(std::vector<double>& top, double v);

    double floor_;
    std::size_t n_ = 0, nLog_ = 0, within2_ = 0, above_ = 0, raised_ = 0;
    double sumO_ = 0, sumP_ = 0, sumSq_ = 0, sumLogRatio_ = 0, sumLogRatioSq_ = 0;
    double maxO_ = 0, maxP_ = 0;
    std::vector<double> topO_, topP_;  // min-heaps of the kRobustRank highest
};

}  // namespace plumehost::validation
