// Number editing for the I, F, E and G fields and the free-form fields.
//
// A float is first expanded into its exact decimal digits (std::to_chars
// with more digits than any float has, so nothing is rounded there and the
// result does not depend on the locale). The editing then rounds that
// digit string itself: to nearest, an exact half away from zero.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "records/decimal.h"
#include "records/records.h"

namespace records {
namespace detail {

Digits exactDigits(float v) {
    Digits x;
    x.negative = std::signbit(v);
    if (v == 0.0f) return x;
    // A float's exact expansion has at most 112 significant digits, so 120
    // digits after the first leave to_chars nothing to round.
    char buf[160];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 120);
    // buf holds "d.ddd...e[+-]xx".
    const char* p = buf;
    const char* end = res.ptr;
    x.d[x.n++] = *p++;
    if (p < end && *p == '.') ++p;
    while (p < end && *p != 'e') x.d[x.n++] = *p++;
    ++p;  // 'e'
    int e = 0;
    std::from_chars(p + (*p == '+' ? 1 : 0), end, e);
    x.exp = e + 1;
    while (x.n > 0 && x.d[x.n - 1] == '0') --x.n;
    return x;
}

// A normal float is m * 2**e2 with m < 2**24. For e2 >= 0 the value is an
// integer below 2**128; for -120 <= e2 < 0 the fraction is f / 2**k with
// f < 2**k <= 2**120, so f * 10 still fits in 128 bits and each step of
// the long multiplication gives one exact digit. Other values (subnormals,
// magnitudes below about 1e-29) take the to_chars path.
Digits leadingDigits(float v, int fracLimit, int sigLimit) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    if (biased == 0 || biased == 0xff) return exactDigits(v);
    const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int e2 = biased - 150;
    if (e2 < -120) return exactDigits(v);

    using u128 = unsigned __int128;
    Digits x;
    x.negative = (bits >> 31) != 0;
    char tmp[48];
    int t = 0;
    auto putInteger = [&](u128 big) {
        t = 0;
        while (big != 0) {
            tmp[t++] = static_cast<char>('0' + static_cast<int>(big % 10));
            big /= 10;
        }
        for (int i = t - 1; i >= 0; --i) x.d[x.n++] = tmp[i];
        x.exp = t;
    };
    if (e2 >= 0) {
        putInteger(static_cast<u128>(m) << e2);
    } else {
        const int k = -e2;
        const u128 mask = (static_cast<u128>(1) << k) - 1;
        u128 f = static_cast<u128>(m) & mask;
        putInteger(k >= 64 ? 0 : static_cast<u128>(m >> k));
        int fraction = 0;
        while (f != 0) {
            if (fraction >= fracLimit || x.n >= sigLimit) {
                x.complete = false;
                break;
            }
            f *= 10;
            const char digit = static_cast<char>('0' + static_cast<int>(f >> k));
            f &= mask;
            ++fraction;
            if (x.n == 0 && digit == '0') {
                --x.exp;  // a leading zero after the point
                continue;
            }
            x.d[x.n++] = digit;
        }
    }
    if (x.complete)
        while (x.n > 0 && x.d[x.n - 1] == '0') --x.n;
    return x;
}

// Because the digits are exact, the first dropped digit alone decides: 5
// or more means at least half a unit, so the magnitude rounds up.
void roundDigits(Digits& x, int keep) {
    if (x.n == 0 || keep >= x.n) return;
    if (keep < 0) {
        x.n = 0;
        return;
    }
    const bool up = x.d[keep] >= '5';
    x.n = keep;
    x.complete = true;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && x.d[i] == '9') --i;
        if (i < 0) {
            x.d[0] = '1';
            x.n = 1;
            ++x.exp;
        } else {
            ++x.d[i];
            x.n = i + 1;
        }
    }
    while (x.n > 0 && x.d[x.n - 1] == '0') --x.n;
}

}  // namespace detail

namespace {

using detail::Digits;
using detail::leadingDigits;
using detail::roundDigits;

constexpr int kAll = 1 << 20;

// The digit at 0-based position `i` of 0.d..., '0' outside the string.
char digitAt(const Digits& x, int i) { return (i >= 0 && i < x.n) ? x.d[i] : '0'; }

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// Right-justifies `body` in w columns, or w asterisks when it is longer.
std::string justify(const std::string& body, int w) {
    if (static_cast<int>(body.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

// "Inf", "-Inf" or "NaN" for a value that is not finite.
std::string nonFinite(float v, int w) {
    if (std::isnan(v)) return justify("NaN", w);
    return justify(v < 0 ? "-Inf" : "Inf", w);
}

// Fixed form of exact digits x with d digits after the point.
std::string fixedBody(Digits x, int d) {
    roundDigits(x, x.exp + d);
    std::string s;
    if (x.n > 0 && x.negative) s += '-';
    const int intDigits = x.n > 0 && x.exp > 0 ? x.exp : 0;
    for (int i = 0; i < intDigits; ++i) s += digitAt(x, i);
    if (intDigits == 0 && d == 0) s += '0';
    s += '.';
    for (int j = 0; j < d; ++j) s += digitAt(x, x.exp + j);
    return s;
}

// Exponent form of exact digits x: d digits with scale factor k.
// Returns an empty string when k lies outside -d < k <= d + 1.
std::string exponentBody(Digits x, int d, int k) {
    if (k <= -d || k > d + 1) return {};
    const int significant = k > 0 ? d + 1 : d + k;
    roundDigits(x, significant);
    std::string s;
    if (x.n > 0 && x.negative) s += '-';
    int i = 0;
    if (k > 0) {
        for (; i < k; ++i) s += digitAt(x, i);
        s += '.';
        for (; i < significant; ++i) s += digitAt(x, i);
    } else {
        s += '.';
        for (int z = 0; z < -k; ++z) s += '0';
        for (; i < significant; ++i) s += digitAt(x, i);
    }
    const int e = x.n == 0 ? 0 : x.exp - k;
    const int mag = std::abs(e);
    if (mag <= 99) {
        s += 'E';
        s += e < 0 ? '-' : '+';
        s += static_cast<char>('0' + mag / 10);
        s += static_cast<char>('0' + mag % 10);
    } else if (mag <= 999) {
        s += e < 0 ? '-' : '+';
        s += static_cast<char>('0' + mag / 100);
        s += static_cast<char>('0' + mag / 10 % 10);
        s += static_cast<char>('0' + mag % 10);
    } else {
        return {};
    }
    return s;
}

}  // namespace

std::string editI(std::int32_t v, int w, int m) {
    std::int64_t mag = v;
    const bool negative = mag < 0;
    if (negative) mag = -mag;
    std::string digits;
    if (mag != 0 || m != 0) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, mag);
        digits.assign(buf, res.ptr);
    }
    if (m > 0 && static_cast<int>(digits.size()) < m)
        digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    if (negative) digits.insert(0, 1, '-');
    return justify(digits, w);
}

std::string editF(float v, int w, int d) {
    if (!std::isfinite(v)) return nonFinite(v, w);
    return justify(fixedBody(leadingDigits(v, d + 1, kAll), d), w);
}

std::string editE(float v, int w, int d, int scale) {
    if (!std::isfinite(v)) return nonFinite(v, w);
    const std::string body = exponentBody(leadingDigits(v, kAll, d + 2), d, scale);
    if (body.empty()) return stars(w);
    return justify(body, w);
}

// The form follows the value as stored: fixed form when 0.1 <= |v| < 10**d
// (or v is zero), with d - e digits after the point, e being the number of
// integer digits; so 999.96 in G10.4 is "1000.0    " although rounding
// gained a digit. The fixed form takes w - 4 columns and 4 blanks follow.
std::string editG(float v, int w, int d, int scale) {
    if (!std::isfinite(v)) return nonFinite(v, w);
    const Digits x = leadingDigits(v, kAll, d + 2);
    if (x.n == 0 || (x.exp >= 0 && x.exp <= d)) {
        const int e = x.exp > 0 ? x.exp : 0;
        if (w <= 4) return stars(w);
        const std::string body = fixedBody(x, d - e);
        if (static_cast<int>(body.size()) > w - 4) return stars(w);
        return justify(body, w - 4) + "    ";
    }
    const std::string body = exponentBody(x, d, scale);
    if (body.empty()) return stars(w);
    return justify(body, w);
}

std::string freeInteger(std::int32_t v) { return editI(v, 11); }

std::string freeReal(float v) {
    if (!std::isfinite(v)) return nonFinite(v, 15);
    const Digits x = leadingDigits(v, kAll, 15);
    // 1 <= |v| < 10**7 exactly when the value has 1 to 7 integer digits.
    if (x.n > 0 && x.exp >= 1 && x.exp <= 7) return justify(fixedBody(x, 6), 15);
    return justify(exponentBody(x, 6, 1), 15);
}

}  // namespace records
