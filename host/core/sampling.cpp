// Sampling and rank statistics. Every function here uses only operations
// that IEEE arithmetic rounds exactly (+, -, *, /, sqrt, frexp, ldexp,
// floor), so results are the same bits everywhere; the build turns off FMA
// contraction, which would otherwise change them.
#include "host/core/sampling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

namespace plumehost::sampling {

std::uint64_t splitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

Rng::Rng(std::uint64_t seed) {
    for (auto& w : s_) w = splitMix64(seed);
}

std::uint64_t Rng::next() {
    auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Rng::open01() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

std::uint64_t Rng::below(std::uint64_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t x;
    do x = next();
    while (x >= limit);
    return x % bound;
}

// ---- elementary functions

namespace {
// ln 2 in two parts: the high part has trailing zero bits, so k * kLn2Hi
// is exact for the exponents of double.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
}  // namespace

double logOf(double x) {
    if (!(x > 0)) return x == 0 ? -HUGE_VAL : NAN;
    if (std::isinf(x)) return x;
    int e = 0;
    double m = std::frexp(x, &e);  // x = m 2^e, 0.5 <= m < 1
    if (m < 0.70710678118654752440) m *= 2, --e;
    // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716: the odd
    // series to s^27 leaves less than 1e-19.
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double s2 = s * s;
    double sum = 0.0;
    for (int k = 27; k >= 3; k -= 2) sum = (sum + 1.0 / k) * s2;
    const double logm = 2.0 * s + 2.0 * s * sum;
    return e * kLn2Hi + (logm + e * kLn2Lo);
}

double expOf(double x) {
    if (std::isnan(x)) return x;
    if (x > 709.782712893384) return HUGE_VAL;
    if (x < -745.2) return 0.0;
    // x = k ln 2 + r, |r| <= ln 2 / 2; e^r by its series to r^18.
    const double k = std::floor(x * kInvLn2 + 0.5);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    double sum = 1.0;
    for (int n = 18; n >= 1; --n) sum = 1.0 + sum * r / n;
    return std::ldexp(sum, static_cast<int>(k));
}

// ---- the normal distribution

double normalQuantile(double p) {
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        return q *
               (((((((2.5090809287301226727e+3 * r + 3.3430575583588128105e+4) * r + 6.7265770927008700853e+4) * r +
                    4.5921953931549871457e+4) *
                       r +
                   1.3731693765509461125e+4) *
                      r +
                  1.9715909503065514427e+3) *
                     r +
                 1.3314166789178437745e+2) *
                    r +
                3.3871328727963666080e+0) /
               (((((((5.2264952788528545610e+3 * r + 2.8729085735721942674e+4) * r + 3.9307895800092710610e+4) * r +
                    2.1213794301586595867e+4) *
                       r +
                   5.3941960214247511077e+3) *
                      r +
                  6.8718700749205790830e+2) *
                     r +
                 4.2313330701600911252e+1) *
                    r +
                1.0);
    }
    double r = q < 0 ? p : 1.0 - p;
    r = std::sqrt(-logOf(r));
    double v;
    if (r <= 5.0) {
        r -= 1.6;
        v = (((((((7.74545014278341407640e-4 * r + 2.27238449892691845833e-2) * r + 2.41780725177450611770e-1) * r +
                 1.27045825245236838258e+0) *
                    r +
                3.64784832476320460504e+0) *
                   r +
               5.76949722146069140550e+0) *
                  r +
              4.63033784615654529590e+0) *
                 r +
             1.42343711074968357734e+0) /
            (((((((1.05075007164441684324e-9 * r + 5.47593808499534494600e-4) * r + 1.51986665636164571966e-2) * r +
                 1.48103976427480074590e-1) *
                    r +
                6.89767334985100004550e-1) *
                   r +
               1.67638483018380384940e+0) *
                  r +
              2.05319162663775882187e+0) *
                 r +
             1.0);
    } else {
        r -= 5.0;
        v = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r + 1.24266094738807843860e-3) * r +
                 2.65321895265761230930e-2) *
                    r +
                2.96560571828504891230e-1) *
                   r +
               1.78482653991729133580e+0) *
                  r +
              5.46378491116411436990e+0) *
                 r +
             6.65790464350110377720e+0) /
            (((((((2.04426310338993978564e-15 * r + 1.42151175831644588870e-7) * r + 1.84631831751005468180e-5) * r +
                 7.86869131145613259100e-4) *
                    r +
                1.48753612908506148525e-2) *
                   r +
               1.36929880922735805310e-1) *
                  r +
              5.99832206555887937690e-1) *
                 r +
             1.0);
    }
    return q < 0 ? -v : v;
}

double normalCdf(double x) {
    if (std::isnan(x)) return x;
    const double z = std::fabs(x);
    double tail;  // the upper tail beyond z
    if (z > 37.0) {
        tail = 0.0;
    } else {
        const double e = expOf(-z * z / 2.0);
        if (z < 7.07106781186547) {
            double n = 3.52624965998911e-02 * z + 0.700383064443688;
            n = n * z + 6.37396220353165;
            n = n * z + 33.912866078383;
            n = n * z + 112.079291497871;
            n = n * z + 221.213596169931;
            n = n * z + 220.206867912376;
            double d = 8.83883476483184e-02 * z + 1.75566716318264;
            d = d * z + 16.064177579207;
            d = d * z + 86.7807322029461;
            d = d * z + 296.564248779674;
            d = d * z + 637.333633378831;
            d = d * z + 793.826512519948;
            d = d * z + 440.413735824752;
            tail = e * n / d;
        } else {
            double d = z + 0.65;
            d = z + 4.0 / d;
            d = z + 3.0 / d;
            d = z + 2.0 / d;
            d = z + 1.0 / d;
            tail = e / d / 2.506628274631;
        }
    }
    return x > 0 ? 1.0 - tail : tail;
}

// ---- distributions

double Distribution::cdf(double x) const {
    switch (shape) {
        case Shape::Normal:
            if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
            return normalCdf((x - a) / b);
        case Shape::Lognormal:
            if (x <= 0) return 0.0;
            if (std::isinf(x)) return 1.0;
            return normalCdf((logOf(x) - logOf(a)) / logOf(b));
        case Shape::Uniform:
            if (x <= a) return 0.0;
            if (x >= b) return 1.0;
            return (x - a) / (b - a);
        case Shape::Triangular:
            if (x <= a) return 0.0;
            if (x >= c) return 1.0;
            if (x <= b) return (x - a) * (x - a) / ((c - a) * (b - a));
            return 1.0 - (c - x) * (c - x) / ((c - a) * (c - b));
    }
    return 0.0;
}

double Distribution::mass() const { return cdf(hi) - cdf(lo); }

double Distribution::quantile(double u) const {
    const double flo = cdf(lo), fhi = cdf(hi);
    double p = flo + u * (fhi - flo);
    // Rounding may reach the ends; the quantile is taken just inside them.
    p = std::clamp(p, 0x1p-1074, 1.0 - 0x1p-53);
    double x = 0;
    switch (shape) {
        case Shape::Normal: x = a + b * normalQuantile(p); break;
        case Shape::Lognormal: x = a * expOf(logOf(b) * normalQuantile(p)); break;
        case Shape::Uniform: x = a + p * (b - a); break;
        case Shape::Triangular: {
            const double fmode = (b - a) / (c - a);
            x = p < fmode ? a + std::sqrt(p * (c - a) * (b - a)) : c - std::sqrt((1.0 - p) * (c - a) * (c - b));
            break;
        }
    }
    return std::clamp(x, lo, hi);
}

// ---- Latin hypercube sampling

namespace {

template <class T>
void shuffle(std::vector<T>& v, Rng& rng) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(i)]);
}

}  // namespace

std::vector<double> latinHypercube(std::size_t n, Rng& rng) {
    std::vector<std::size_t> strata(n);
    std::iota(strata.begin(), strata.end(), std::size_t{0});
    shuffle(strata, rng);
    std::vector<double> u(n);
    for (std::size_t i = 0; i < n; ++i) u[i] = (static_cast<double>(strata[i]) + rng.open01()) / static_cast<double>(n);
    return u;
}

// ---- rank correlation

std::optional<std::vector<std::vector<double>>> cholesky(const std::vector<std::vector<double>>& m) {
    const std::size_t k = m.size();
    std::vector<std::vector<double>> l(k, std::vector<double>(k, 0.0));
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            double s = m[i][j];
            for (std::size_t p = 0; p < j; ++p) s -= l[i][p] * l[j][p];
            if (i == j) {
                if (!(s > 1e-12)) return std::nullopt;
                l[i][i] = std::sqrt(s);
            } else {
                l[i][j] = s / l[j][j];
            }
        }
    }
    return l;
}

namespace {

// The positions of v in increasing order of value, equal values by position.
std::vector<std::size_t> order(const std::vector<double>& v) {
    std::vector<std::pair<double, std::size_t>> pairs(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) pairs[i] = {v[i], i};
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::size_t> idx(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) idx[i] = pairs[i].second;
    return idx;
}

}  // namespace

double scoreCorrelation(double rankCorrelation) {
    // 2 sin(pi r / 6), the sine by its series (|x| <= pi / 6: to x^21
    // leaves less than 1e-20).
    const double x = 3.14159265358979323846 * rankCorrelation / 6.0, x2 = x * x;
    double sum = 1.0;
    for (int n = 21; n >= 3; n -= 2) sum = 1.0 - sum * x2 / (n * (n - 1));
    return 2.0 * x * sum;
}

std::vector<std::vector<double>> scoreCorrelations(std::vector<std::vector<double>> m) {
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m.size(); ++j)
            if (i != j) m[i][j] = scoreCorrelation(m[i][j]);
    return m;
}

bool imanConover(std::vector<std::vector<double>>& columns, const std::vector<std::vector<double>>& target,
                 std::vector<Rng>& rngs) {
    const std::size_t k = columns.size();
    if (k < 2) return true;
    const std::size_t n = columns[0].size();
    std::vector<double> scores(n);
    for (std::size_t i = 0; i < n; ++i)
        scores[i] = normalQuantile(static_cast<double>(i + 1) / static_cast<double>(n + 1));
    std::vector<std::vector<double>> s(k, scores);
    for (std::size_t j = 0; j < k; ++j) shuffle(s[j], rngs[j]);

    std::vector<std::vector<double>> t(k, std::vector<double>(k, 1.0));
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = 0; j < i; ++j) {
            auto r = correlation(s[i], s[j]);
            if (!r) return false;
            t[i][j] = t[j][i] = *r;
        }
    const auto q = cholesky(t);
    const auto p = cholesky(scoreCorrelations(target));
    if (!q || !p) return false;

    // Row by row: z = Q^-1 s (forward substitution), s* = P z.
    std::vector<std::vector<double>> star(k, std::vector<double>(n));
    std::vector<double> z(k);
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t i = 0; i < k; ++i) {
            double v = s[i][row];
            for (std::size_t j = 0; j < i; ++j) v -= (*q)[i][j] * z[j];
            z[i] = v / (*q)[i][i];
        }
        for (std::size_t i = 0; i < k; ++i) {
            double v = 0;
            for (std::size_t j = 0; j <= i; ++j) v += (*p)[i][j] * z[j];
            star[i][row] = v;
        }
    }
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<double> sorted = columns[j];
        std::sort(sorted.begin(), sorted.end());
        const auto pos = order(star[j]);
        for (std::size_t r = 0; r < n; ++r) columns[j][pos[r]] = sorted[r];
    }
    return true;
}

// ---- statistics

std::vector<double> ranks(const std::vector<double>& v) {
    const auto idx = order(v);
    std::vector<double> r(v.size());
    for (std::size_t i = 0; i < idx.size();) {
        std::size_t j = i;
        while (j + 1 < idx.size() && v[idx[j + 1]] == v[idx[i]]) ++j;
        const double mean = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
        for (std::size_t p = i; p <= j; ++p) r[idx[p]] = mean;
        i = j + 1;
    }
    return r;
}

std::optional<double> correlation(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    if (n < 2 || y.size() != n) return std::nullopt;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
    mx /= static_cast<double>(n), my /= static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
    }
    if (!(sxx > 0) || !(syy > 0)) return std::nullopt;
    return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return NAN;
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

double percentRank(const std::vector<double>& sorted, double x) {
    if (sorted.empty()) return NAN;
    const auto below = std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin();
    const auto upTo = std::upper_bound(sorted.begin(), sorted.end(), x) - sorted.begin();
    return 100.0 * (static_cast<double>(below) + 0.5 * static_cast<double>(upTo - below)) /
           static_cast<double>(sorted.size());
}

namespace {

// Solves the symmetric positive definite system g b = r; nullopt when g is
// singular (an input that the others determine).
std::optional<std::vector<double>> solve(const std::vector<std::vector<double>>& g, const std::vector<double>& r) {
    const auto l = cholesky(g);
    if (!l) return std::nullopt;
    const std::size_t k = g.size();
    std::vector<double> y(k), b(k);
    for (std::size_t i = 0; i < k; ++i) {
        double v = r[i];
        for (std::size_t j = 0; j < i; ++j) v -= (*l)[i][j] * y[j];
        y[i] = v / (*l)[i][i];
    }
    for (std::size_t i = k; i-- > 0;) {
        double v = y[i];
        for (std::size_t j = i + 1; j < k; ++j) v -= (*l)[j][i] * b[j];
        b[i] = v / (*l)[i][i];
    }
    return b;
}

// v with the least-squares fit on the columns `others` taken away; all
// centred. nullopt when the columns are collinear.
std::optional<std::vector<double>> residual(const std::vector<double>& v,
                                            const std::vector<const std::vector<double>*>& others) {
    const std::size_t k = others.size(), n = v.size();
    if (k == 0) return v;
    // The normal equations on unit-scaled columns, so that the singularity
    // test does not depend on the size of the ranks.
    std::vector<double> scale(k);
    for (std::size_t a = 0; a < k; ++a) {
        double ss = 0;
        for (double x : *others[a]) ss += x * x;
        if (!(ss > 0)) return std::nullopt;
        scale[a] = 1.0 / std::sqrt(ss);
    }
    std::vector<std::vector<double>> g(k, std::vector<double>(k));
    std::vector<double> r(k);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b <= a; ++b) {
            double s = 0;
            for (std::size_t i = 0; i < n; ++i) s += (*others[a])[i] * (*others[b])[i];
            g[a][b] = g[b][a] = s * scale[a] * scale[b];
        }
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) s += (*others[a])[i] * v[i];
        r[a] = s * scale[a];
    }
    const auto beta = solve(g, r);
    if (!beta) return std::nullopt;
    std::vector<double> out = v;
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t i = 0; i < n; ++i) out[i] -= (*beta)[a] * scale[a] * (*others[a])[i];
    return out;
}

std::vector<double> centred(std::vector<double> v) {
    if (v.empty()) return v;
    double m = 0;
    for (double x : v) m += x;
    m /= static_cast<double>(v.size());
    for (double& x : v) x -= m;
    return v;
}

double sumSquares(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return s;
}

}  // namespace

std::vector<double> centredRanks(const std::vector<double>& v) { return centred(ranks(v)); }

std::vector<std::optional<double>> prcc(const std::vector<std::vector<double>>& inputs,
                                        const std::vector<double>& output) {
    std::vector<std::vector<double>> rx;
    for (const auto& x : inputs) rx.push_back(centredRanks(x));
    return prccOfCentredRanks(rx, centredRanks(output));
}

std::vector<std::optional<double>> prccOfCentredRanks(const std::vector<std::vector<double>>& rx,
                                                      const std::vector<double>& ry) {
    const std::size_t k = rx.size();
    std::vector<std::optional<double>> out(k);
    if (ry.size() < 3) return out;
    const double yTotal = sumSquares(ry);
    if (!(yTotal > 0)) return out;
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<const std::vector<double>*> others;
        for (std::size_t a = 0; a < k; ++a)
            if (a != j) others.push_back(&rx[a]);
        const auto ex = residual(rx[j], others);
        const auto ey = residual(ry, others);
        if (!ex || !ey) continue;
        // What is left of a variable below 1e-9 of its spread is rounding:
        // the other inputs explain it completely.
        if (sumSquares(*ey) <= 1e-18 * yTotal || sumSquares(*ex) <= 1e-18 * sumSquares(rx[j])) continue;
        out[j] = correlation(*ex, *ey);
    }
    return out;
}

}  // namespace plumehost::sampling
