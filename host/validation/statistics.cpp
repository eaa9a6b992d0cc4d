#include "host/validation/statistics.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace plumehost::validation {

std::optional<double> robustHighest(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    if (values.size() == 1) return values.front();
    const std::size_t r = std::min(values.size(), kRobustRank);
    std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(r), values.end(),
                      std::greater<double>());
    const double xr = values[r - 1];
    double above = 0;
    for (std::size_t i = 0; i + 1 < r; ++i) above += values[i];
    const double mean = above / static_cast<double>(r - 1);
    return xr + (mean - xr) * std::log((3.0 * static_cast<double>(r) - 1.0) / 2.0);
}

void ScoreAccumulator::keepHighest(std::vector<double>& top, double v) {
    if (top.size() < kRobustRank) {
        top.push_back(v);
        std::push_heap(top.begin(), top.end(), std::greater<double>());
    } else if (v > top.front()) {
        std::pop_heap(top.begin(), top.end(), std::greater<double>());
        top.back() = v;
        std::push_heap(top.begin(), top.end(), std::greater<double>());
    }
}

void ScoreAccumulator::add(double o, double p) {
    if (o < floor_) o = floor_, ++raised_;
    if (p < floor_) p = floor_, ++raised_;
    ++n_;
    sumO_ += o;
    sumP_ += p;
    sumSq_ += (o - p) * (o - p);
    maxO_ = std::max(maxO_, o);
    maxP_ = std::max(maxP_, p);
    if (o > 0 && p > 0) {
        const double d = std::log(o) - std::log(p);
        ++nLog_;
        sumLogRatio_ += d;
        sumLogRatioSq_ += d * d;
        const double ratio = p / o;
        if (ratio >= 0.5 && ratio <= 2.0) ++within2_;
    } else if (o == 0 && p == 0) {
        ++within2_;
    }
    if (o > p) ++above_;
    keepHighest(topO_, o);
    keepHighest(topP_, p);
}

Scores ScoreAccumulator::scores() const {
    Scores s;
    s.pairs = n_;
    s.logPairs = nLog_;
    s.raised = raised_;
    if (n_ == 0) return s;
    const double n = static_cast<double>(n_);
    s.meanObserved = sumO_ / n;
    s.meanPredicted = sumP_ / n;
    s.maxObserved = maxO_;
    s.maxPredicted = maxP_;
    if (s.meanObserved + s.meanPredicted > 0)
        s.fb = 2.0 * (s.meanObserved - s.meanPredicted) / (s.meanObserved + s.meanPredicted);
    if (s.meanObserved > 0 && s.meanPredicted > 0) s.nmse = (sumSq_ / n) / (s.meanObserved * s.meanPredicted);
    if (nLog_ > 0) {
        const double m = static_cast<double>(nLog_);
        s.mg = std::exp(sumLogRatio_ / m);
        s.vg = std::exp(sumLogRatioSq_ / m);
    }
    s.fac2 = static_cast<double>(within2_) / n;
    s.fractionAbove = static_cast<double>(above_) / n;
    s.rhcObserved = robustHighest(topO_);
    s.rhcPredicted = robustHighest(topP_);
    return s;
}

}  // namespace plumehost::validation
