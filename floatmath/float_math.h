// Correctly rounded single-precision elementary functions.
//
// The models compute in single precision and their results are printed to
// the last digit a float carries, so the functions they call must return
// the same float on every machine: the float nearest the exact value (ties
// to even). The C library's float functions do not promise that; they
// return the other neighbour in rare cases, and which cases depends on the
// library's version and on the variant it picks for the processor.
//
// Each function here evaluates in double precision with the C library's
// double function, whose error is a few units in the last place of a double
// at most, and rounds that once to float. That rounding is the correct one
// unless the double lies so near the midpoint between two floats that the
// error could have carried it across (within 128 double units, 2^-45 to
// 2^-46 of its own magnitude; about one call in two million). Those calls take
// a slow path of the header's own, independent of the C library: the value
// as an unevaluated sum of two doubles (about 100 correct bits) from which
// the rounding is decided.
//
// The double-double arithmetic needs each operation rounded on its own: the
// build compiles everything with -ffp-contract=off and without fast-math.
// Only the standard library is used.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace floatmath {

namespace detail {

// hi + lo, |lo| <= half a unit in the last place of hi.
struct DD {
    double hi;
    double lo;
};

inline DD fastTwoSum(double a, double b) {  // |a| >= |b| or a == 0
    const double s = a + b;
    return {s, b - (s - a)};
}

inline DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

inline DD split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

inline DD twoProd(double a, double b) {
    const double p = a * b;
    const DD x = split(a);
    const DD y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline DD neg(DD a) { return {-a.hi, -a.lo}; }

inline DD add(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

inline DD mul(DD a, DD b) {
    DD p = twoProd(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

inline DD mul(DD a, double b) {
    DD p = twoProd(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

// a / n for a small whole number n.
inline DD divSmall(DD a, double n) {
    const double q1 = a.hi / n;
    const DD p = twoProd(q1, n);
    const double r = ((a.hi - p.hi) - p.lo) + a.lo;
    return fastTwoSum(q1, r / n);
}

inline DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, neg(mul(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, neg(mul(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(fastTwoSum(q1, q2), DD{q3, 0.0});
}

// The nearest whole number to |t| < 2^51, as a double.
inline double nearest(double t) {
    const double big = t < 0.0 ? -0x1.8p52 : 0x1.8p52;
    return (t + big) - big;
}

// 2^k for -1022 <= k <= 1023.
inline double pow2(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

inline constexpr double kLn2[3] = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56, 0x1.7b57a079a1934p-111};
inline constexpr DD kPiOver2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
// 2/pi in 24-bit pieces: 2/pi = sum of kTwoOverPi[i] * 2^(-24 (i + 1)).
inline constexpr double kTwoOverPi[16] = {0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62,
                                          0x95993C, 0x439041, 0xFE5163, 0xABDEBB, 0xC561B7, 0x246E3A,
                                          0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C};

// e^x for |x.hi| < 709 (the result a normal double).
inline DD expDD(DD x) {
    const double k = nearest(x.hi * 0x1.71547652b82fep+0);
    DD r = add(x, neg(twoProd(k, kLn2[0])));
    r = add(r, neg(twoProd(k, kLn2[1])));
    r = add(r, DD{-k * kLn2[2], 0.0});
    // |r| <= 0.35: e^r = (e^(r/32))^32, the inner one by its series.
    const DD s = {r.hi * 0x1p-5, r.lo * 0x1p-5};
    DD p = {1.0, 0.0};
    for (int i = 14; i >= 1; --i) p = add(DD{1.0, 0.0}, divSmall(mul(p, s), static_cast<double>(i)));
    for (int i = 0; i < 5; ++i) p = mul(p, p);
    const double scale = pow2(static_cast<int>(k));
    return {p.hi * scale, p.lo * scale};
}

// log(x) for a positive finite normal x (every float is a normal double).
inline DD logDD(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    int e = static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);  // [1, 2)
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    // log(m) = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.172.
    const DD z = div(DD{m - 1.0, 0.0}, twoSum(m, 1.0));
    const DD z2 = mul(z, z);
    DD sum = {0.0, 0.0};
    for (int i = 24; i >= 0; --i) sum = add(divSmall(DD{1.0, 0.0}, 2.0 * i + 1.0), mul(sum, z2));
    DD logM = mul(z, sum);
    logM = {2.0 * logM.hi, 2.0 * logM.lo};
    const double ed = static_cast<double>(e);
    DD eLn2 = add(twoProd(ed, kLn2[0]), twoProd(ed, kLn2[1]));
    eLn2 = add(eLn2, DD{ed * kLn2[2], 0.0});
    return add(eLn2, logM);
}

// x = q pi/2 + r, |r| <= pi/4, for a finite x >= 0 (a float's value).
inline DD reduceQuadrant(double x, int& q) {
    // x = M 2^E with a whole M < 2^24; x 2/pi summed piece by piece, each
    // product M * piece exact, the pieces worth a multiple of 4 left out.
    int E = 0;
    double M = x;
    if (M != 0.0) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
        E = static_cast<int>(bits >> 52) - 1023 - 23;
        M = x * pow2(-E);
    }
    // The pieces are summed down to 2^-120 of the result, or of 1 for a
    // large x (whose remainder may come near a multiple of pi/2).
    const int last = E < -30 ? E - 90 : -120;
    DD S = {0.0, 0.0};
    for (int i = 0; i < 16; ++i) {
        const int shift = E - 24 * (i + 1);
        if (shift >= 2) continue;
        if (shift + 48 < last) break;
        double t = M * kTwoOverPi[i] * pow2(shift);
        t -= 4.0 * std::floor(t * 0.25);
        S = add(S, DD{t, 0.0});
        S = fastTwoSum(S.hi - 4.0 * std::floor(S.hi * 0.25), S.lo);
    }
    const double k = nearest(S.hi);
    q = static_cast<int>(k) & 3;
    return mul(add(S, DD{-k, 0.0}), kPiOver2);
}

// sin(r) and cos(r) for |r| <= pi/4 + a little, by their series.
inline DD sinSeries(DD r) {
    const DD r2 = mul(r, r);
    DD p = {1.0, 0.0};
    for (int i = 16; i >= 1; --i) {
        const double n = (2.0 * i) * (2.0 * i + 1.0);
        p = add(DD{1.0, 0.0}, neg(divSmall(mul(p, r2), n)));
    }
    return mul(p, r);
}

inline DD cosSeries(DD r) {
    const DD r2 = mul(r, r);
    DD p = {1.0, 0.0};
    for (int i = 16; i >= 1; --i) {
        const double n = (2.0 * i - 1.0) * (2.0 * i);
        p = add(DD{1.0, 0.0}, neg(divSmall(mul(p, r2), n)));
    }
    return p;
}

// The float after f, away from zero (f finite); the overflow threshold
// beyond the largest float.
inline double awayFromZero(float f, double sign) {
    if (f == 0.0f) return sign * 0x1p-149;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(f) + 1u;
    const float g = std::bit_cast<float>(b);
    return std::isinf(g) ? static_cast<double>(f < 0.0f ? -1.0f : 1.0f) * 0x1p128 : static_cast<double>(g);
}

inline double towardZero(float f) {
    return static_cast<double>(std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) - 1u));
}

// The midpoint between float(d) and its neighbour on d's side; false when
// d is a float, zero or not finite (no midpoint near).
inline bool midpointBeside(double d, double& m) {
    if (d == 0.0 || !std::isfinite(d)) return false;
    const float f = static_cast<float>(d);
    if (std::isinf(f)) {
        m = d < 0.0 ? -0x1.ffffffp127 : 0x1.ffffffp127;
        return true;
    }
    const double fd = static_cast<double>(f);
    if (fd == d) return false;
    const double g = std::fabs(d) > std::fabs(fd) ? awayFromZero(f, d < 0.0 ? -1.0 : 1.0) : towardZero(f);
    m = 0.5 * (fd + g);
    return true;
}

// True when d, within 2^-46 of its magnitude of the exact value, rounds to
// float as the exact value does. Where the float is normal, the 29 bits of
// d below a float's last say it at once: the midpoint is 1 followed by 28
// zeros, and d is safe more than 128 double units (2^-45 to 2^-46 of its
// magnitude) away from it.
inline bool roundsSafely(double d) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    const std::uint64_t exponent = (bits >> 52) & 0x7ff;
    if (exponent >= 1023 - 126 && exponent <= 1023 + 127) {
        const std::int64_t below = static_cast<std::int64_t>(bits & 0x1fffffff) - 0x10000000;
        return below > 128 || below < -128;
    }
    double m = 0.0;
    if (!midpointBeside(d, m)) return true;
    return std::fabs(d - m) > std::fabs(d) * 0x1p-46;
}

// The float nearest v.hi + v.lo. With exactTies, a value that lies on a
// midpoint to within 2^-80 is taken to be the midpoint itself (a power can
// be exactly one) and rounded to even.
inline float roundDD(DD v, bool exactTies) {
    const float f = static_cast<float>(v.hi);
    double m = 0.0;
    if (v.lo == 0.0 || !midpointBeside(v.hi, m) || v.hi != m) return f;
    if (exactTies && std::fabs(v.lo) <= std::fabs(v.hi) * 0x1p-80) return f;
    // v.hi is a midpoint and the cast took the even side: v.lo decides.
    const double fd = std::isinf(f) ? (f < 0.0f ? -0x1p128 : 0x1p128) : static_cast<double>(f);
    const bool up = v.lo > 0.0;
    if ((m > fd) == up) {
        // Past the midpoint, away from f: the other neighbour.
        const double other = 2.0 * m - fd;
        return static_cast<float>(other);
    }
    return f;
}

inline bool isOddWhole(float y) {
    if (!(std::fabs(y) < 0x1p24f)) return false;
    const std::int32_t n = static_cast<std::int32_t>(y);
    return static_cast<float>(n) == y && (n & 1) != 0;
}

[[gnu::cold, gnu::noinline]] inline float expSlow(float x) {
    return roundDD(expDD(DD{static_cast<double>(x), 0.0}), false);
}

[[gnu::cold, gnu::noinline]] inline float logSlow(float x) { return roundDD(logDD(static_cast<double>(x)), false); }

[[gnu::cold, gnu::noinline]] inline float sinSlow(float x) {
    int q = 0;
    const DD r = reduceQuadrant(std::fabs(static_cast<double>(x)), q);
    DD v = (q & 1) ? cosSeries(r) : sinSeries(r);
    if (q & 2) v = neg(v);
    if (x < 0.0f) v = neg(v);
    return roundDD(v, false);
}

[[gnu::cold, gnu::noinline]] inline float tanSlow(float x) {
    int q = 0;
    const DD r = reduceQuadrant(std::fabs(static_cast<double>(x)), q);
    DD v = (q & 1) ? neg(div(cosSeries(r), sinSeries(r))) : div(sinSeries(r), cosSeries(r));
    if (x < 0.0f) v = neg(v);
    return roundDD(v, false);
}

[[gnu::cold, gnu::noinline]] inline float powSlow(float x, float y) {
    const double ax = std::fabs(static_cast<double>(x));
    const DD t = mul(logDD(ax), static_cast<double>(y));
    DD v = expDD(t);
    if (x < 0.0f && isOddWhole(y)) v = neg(v);
    return roundDD(v, true);
}

}  // namespace detail

// e^x.
inline float exp(float x) {
    const double d = std::exp(static_cast<double>(x));
    if (detail::roundsSafely(d)) return static_cast<float>(d);
    return detail::expSlow(x);
}

// The natural logarithm.
inline float log(float x) {
    const double d = std::log(static_cast<double>(x));
    if (detail::roundsSafely(d)) return static_cast<float>(d);
    return detail::logSlow(x);
}

// sin(x), x in radians.
inline float sin(float x) {
    const double d = std::sin(static_cast<double>(x));
    if (detail::roundsSafely(d)) return static_cast<float>(d);
    return detail::sinSlow(x);
}

// tan(x), x in radians.
inline float tan(float x) {
    const double d = std::tan(static_cast<double>(x));
    if (detail::roundsSafely(d)) return static_cast<float>(d);
    return detail::tanSlow(x);
}

// x^y, with the special values of the C library's pow (a negative x with a
// whole y, zeros, infinities).
inline float pow(float x, float y) {
    const double xd = static_cast<double>(x);
    // Small whole powers exactly: x^2 in a double, x^3 and x^4 in two.
    if (y == 2.0f) return static_cast<float>(xd * xd);
    if (y == 3.0f || y == 4.0f) {
        const double x2 = xd * xd;
        const detail::DD v = detail::twoProd(x2, y == 3.0f ? xd : x2);
        if (std::isfinite(v.hi) && std::isfinite(v.lo)) return detail::roundDD(v, false);
        return static_cast<float>(v.hi);
    }
    const double d = std::pow(xd, static_cast<double>(y));
    if (detail::roundsSafely(d)) return static_cast<float>(d);
    return detail::powSlow(x, y);
}

}  // namespace floatmath
