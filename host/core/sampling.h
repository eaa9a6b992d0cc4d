// Random sampling and rank statistics for uncertainty studies, built so that
// a seed gives the same numbers on every machine, compiler and library:
// the generator, the logarithm and exponential, the normal quantile and
// distribution functions are written out here with +, -, *, / and sqrt
// only (all exactly rounded in IEEE arithmetic), never taken from <random>
// or <cmath> functions whose last bits differ between library versions.
//
// All of this is host-side statistics in double precision.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace plumehost::sampling {

// ---- the generator

// splitmix64: one step from `state` (which it advances). Seeds the
// generator below and mixes names into seeds.
//   splitMix64(s = 0) -> 0xe220a8397b1dcdaf, s = 0x9e3779b97f4a7c15
std::uint64_t splitMix64(std::uint64_t& state);

// FNV-1a 64-bit hash of the bytes: a stable number for a name.
//   fnv1a("") -> 0xcbf29ce484222325
std::uint64_t fnv1a(std::string_view bytes);

// xoshiro256** 1.0, its four state words filled by splitmix64 from the
// seed.
class Rng {
public:
    explicit Rng(std::uint64_t seed);
    std::uint64_t next();
    // A uniform number strictly inside (0, 1): (k + 0.5) / 2^53 with k the
    // top 53 bits of next().
    double open01();
    // A uniform whole number in [0, bound), bound > 0, without modulo bias
    // (draws above the last whole multiple of bound are drawn again).
    std::uint64_t below(std::uint64_t bound);

private:
    std::uint64_t s_[4];
};

// ---- elementary functions, exact operations only

// Natural logarithm of x > 0 (finite), within about 1 ulp.
//   logOf(1) -> 0; logOf(e) -> 1
double logOf(double x);
// e^x; 0 below -745, infinity above 709.78.
double expOf(double x);

// ---- the normal distribution

// The standard normal quantile for 0 < p < 1 (Wichura's AS 241, about
// 1e-16 relative): normalQuantile(0.975) -> 1.959963984540054.
double normalQuantile(double p);
// The standard normal distribution function (Hart's double-precision
// rational form as West gives it): within 1e-15 everywhere, and within
// 1e-8 of the value far in the tails. normalCdf(0) -> 0.5,
// normalCdf(-40) -> 0.
double normalCdf(double x);

// ---- distributions

enum class Shape { Normal, Lognormal, Uniform, Triangular };

// A distribution, optionally cut to [lo, hi] (the mass outside is left out
// and the rest scaled up).
//   Normal:     a = mean, b = sd (> 0)
//   Lognormal:  a = median (> 0), b = geometric sd (> 1)
//   Uniform:    a = min, b = max (a < b)
//   Triangular: a = min, b = mode, c = max (a <= b <= c, a < c)
struct Distribution {
    Shape shape = Shape::Uniform;
    double a = 0, b = 1, c = 0;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();

    // The distribution function before the cut.
    double cdf(double x) const;
    // The quantile of the cut distribution for 0 < u < 1: the quantile of
    // cdf(lo) + u (cdf(hi) - cdf(lo)) before the cut, kept within
    // [lo, hi].
    double quantile(double u) const;
    // The probability of [lo, hi] before the cut.
    double mass() const;
};

// ---- Latin hypercube sampling

// n numbers strictly inside (0, 1), one in each of the n strata
// [k/n, (k+1)/n), in random order: a Fisher-Yates permutation of the
// strata drawn from `rng` first (from the last position down), then one
// open01() per sample for its place within its stratum.
std::vector<double> latinHypercube(std::size_t n, Rng& rng);

// ---- rank correlation (Iman and Conover)

// Reorders the columns of `columns` (each n values) so that their rank
// correlations approach `target` (k x k, symmetric, unit diagonal),
// keeping every column's values. The van der Waerden scores
// normalQuantile(i / (n + 1)) are put in a random order per column
// (Fisher-Yates from `rngs[j]`), their sample correlation is undone by its
// Cholesky factor and the scores' correlation that gives the target's rank
// correlation applied (scoreCorrelations), and each column takes the ranks
// of its transformed scores. Returns false, changing nothing, when a
// matrix is not positive definite.
bool imanConover(std::vector<std::vector<double>>& columns, const std::vector<std::vector<double>>& target,
                 std::vector<Rng>& rngs);

// The correlation of normal scores whose rank correlation is r:
// 2 sin(pi r / 6). scoreCorrelation(0.5) -> 0.5176380902050415.
double scoreCorrelation(double rankCorrelation);
// The same for every entry off the diagonal.
std::vector<std::vector<double>> scoreCorrelations(std::vector<std::vector<double>> rankCorrelations);

// The lower Cholesky factor of a symmetric matrix; nullopt when it is not
// positive definite.
std::optional<std::vector<std::vector<double>>> cholesky(const std::vector<std::vector<double>>& m);

// ---- statistics

// Ranks 1..n, ties given their mean rank: ranks({3, 1, 3}) -> {2.5, 1, 2.5}.
std::vector<double> ranks(const std::vector<double>& v);

// Pearson correlation; nullopt when a column does not vary.
std::optional<double> correlation(const std::vector<double>& x, const std::vector<double>& y);

// The p-quantile (0 <= p <= 1) of sorted values by linear interpolation
// between order statistics (h = (n - 1) p, the usual default):
//   percentile({1, 2, 3, 4}, 0.5) -> 2.5
double percentile(const std::vector<double>& sorted, double p);

// The share (in %) of the sorted values below x, ties counted half:
//   percentRank({1, 2, 3, 4}, 2) -> 37.5
double percentRank(const std::vector<double>& sorted, double x);

// Partial rank correlation coefficients of each input with the output:
// the correlation of the ranks of input j and of the output, each with the
// linear effect of the other inputs' ranks removed by least squares.
// nullopt for an input where that is undefined (the output does not vary,
// or the other inputs explain input j or the output completely).
std::vector<std::optional<double>> prcc(const std::vector<std::vector<double>>& inputs,
                                        const std::vector<double>& output);
// Ranks less their mean: centredRanks({3, 1, 2}) -> {1, -1, 0}.
std::vector<double> centredRanks(const std::vector<double>& v);
// prcc() of inputs and an output already turned into centred ranks, so
// that the inputs' ranks serve several outputs.
std::vector<std::optional<double>> prccOfCentredRanks(const std::vector<std::vector<double>>& inputRanks,
                                                      const std::vector<double>& outputRanks);

}  // namespace plumehost::sampling
