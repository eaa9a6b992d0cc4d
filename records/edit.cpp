// Number editing for the I, F, E and G fields and the free-form fields.
//
// A float is first expanded into its exact decimal digits, as far as the
// field needs them; the editing then rounds that digit string itself: to
// nearest, an exact half away from zero. The digits come from integer
// arithmetic on the float's binary value: for the fixed form of most values
// straight in the field (putFixedBinary), otherwise as a digit string
// (leadingDigits). The values that this arithmetic does not cover
// (subnormals, magnitudes below about 1e-29) take std::to_chars with more
// digits than any float has, so nothing is rounded there and the result
// does not depend on the locale.
//
// Each field is written straight into the w columns the caller gives it:
// its length is known once the digits are rounded, so the blanks that
// right-justify it are written first and the characters after them.
#include <algorithm>
#include <bit>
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

namespace {

using u128 = unsigned __int128;

// Puts the decimal digits of the integer `big` first in x (none for zero)
// and sets x.exp to their count.
[[gnu::always_inline]] inline void integerDigits(Digits& x, std::uint64_t big) {
    if (big == 0) return;
    x.n = static_cast<int>(std::to_chars(x.d, x.d + sizeof x.d, big).ptr - x.d);
    x.exp = x.n;
}

// The same for an integer of up to 39 digits.
void integerDigits(Digits& x, u128 big) {
    char tmp[40];
    int t = 0;
    while (big != 0) {
        tmp[t++] = static_cast<char>('0' + static_cast<int>(big % 10));
        big /= 10;
    }
    for (int i = t - 1; i >= 0; --i) x.d[x.n++] = tmp[i];
    x.exp = t;
}

// The number of significant bits of f.
int bitWidth(std::uint64_t f) { return static_cast<int>(std::bit_width(f)); }
int bitWidth(u128 f) {
    const auto high = static_cast<std::uint64_t>(f >> 64);
    return high != 0 ? 64 + bitWidth(high) : bitWidth(static_cast<std::uint64_t>(f));
}

// Appends the digits of the fraction f / 2**k (f < 2**k) while k > kEnd,
// as far as the limits allow; false when a limit stopped it with digits
// left. Ten times f / 2**k is 5f / 2**(k - 1): each digit multiplies f by
// five and takes one bit off the denominator, so f stays below 2**k while
// k falls by one a digit, and the fraction ends (f == 0) by k == 0. The
// product 5f must fit in U: k <= 61 for 64 bits.
template <class U>
[[gnu::always_inline]] inline bool fractionDigits(Digits& x, U& f, int& k, int kEnd, int& fraction, int fracLimit,
                                                  int sigLimit) {
    // The count and exponent are kept in locals: the digit stores could
    // otherwise change them, as far as the compiler can tell.
    int n = x.n;
    int exp = x.exp;
    // Leading zeros after the point come all at once: z steps that give
    // zeros leave f * 5**z over 2**(k - z). The value is below 2**(bits - k)
    // (f < 2**bits), so the first z digits are zeros for any
    // z <= (k - bits) * log10(2); z is also kept to the steps the limits
    // and this stage allow.
    if (n == 0 && f != 0 && n < sigLimit) {
        int z = ((k - bitWidth(f)) * 1233) >> 12;  // 1233 / 4096 < log10(2)
        z = std::min({z, k - kEnd, fracLimit - fraction});
        if (z > 0) {
            for (int i = 0; i < z; ++i) f *= 5;
            k -= z;
            exp -= z;
            fraction += z;
        }
    }
    bool all = true;
    while (f != 0 && k > kEnd) {
        if (fraction >= fracLimit || n >= sigLimit) {
            all = false;
            break;
        }
        f *= 5;
        --k;
        const int digit = static_cast<int>(f >> k);
        f &= (static_cast<U>(1) << k) - 1;
        ++fraction;
        if (n == 0 && digit == 0) {
            --exp;  // a leading zero after the point
            continue;
        }
        x.d[n++] = static_cast<char>('0' + digit);
    }
    x.n = n;
    x.exp = exp;
    return all;
}

}  // namespace

// A normal float is m * 2**e2 with m < 2**24. For e2 >= 0 the value is an
// integer below 2**128, below 2**64 when e2 <= 40. For -120 <= e2 < 0 it is
// m >> k whole and the fraction f / 2**k with k = -e2, f = m mod 2**k; the
// fraction's digits come in 64 bits once k <= 61, and in 128 bits before
// (values below about 3.6e-12). Other values (subnormals, magnitudes below
// about 1e-29) take the to_chars path.
Digits leadingDigits(float v, int fracLimit, int sigLimit) {
    Digits x;  // the one result, built in place
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    const int e2 = biased - 150;
    if (biased == 0 || biased == 0xff || e2 < -120) {
        x = exactDigits(v);
        return x;
    }
    const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    x.negative = (bits >> 31) != 0;
    if (e2 >= 0) {
        if (e2 <= 40) integerDigits(x, m << e2);
        else integerDigits(x, static_cast<u128>(m) << e2);
    } else {
        int k = -e2;
        int fraction = 0;
        if (k <= 61) {
            std::uint64_t f = m & ((std::uint64_t{1} << k) - 1);
            integerDigits(x, m >> k);
            x.complete = fractionDigits(x, f, k, 0, fraction, fracLimit, sigLimit);
        } else {
            u128 wide = m;  // m < 2**24 < 2**k: all of it is fraction
            x.complete = fractionDigits(x, wide, k, 61, fraction, fracLimit, sigLimit);
            if (x.complete) {
                std::uint64_t f = static_cast<std::uint64_t>(wide);
                x.complete = fractionDigits(x, f, k, 0, fraction, fracLimit, sigLimit);
            }
        }
    }
    // Only integer digits can end in zeros: a fraction's last digit is 5.
    if (x.complete && x.n == x.exp)
        while (x.n > 0 && x.d[x.n - 1] == '0') --x.n;
    return x;
}

namespace {

// Because the digits are exact, the first dropped digit alone decides: 5
// or more means at least half a unit, so the magnitude rounds up.
[[gnu::always_inline]] inline void roundAt(Digits& x, int keep) {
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

}  // namespace

void roundDigits(Digits& x, int keep) { roundAt(x, keep); }

namespace {

constexpr int kAll = 1 << 20;

void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Blanks before a body of `len` characters right-justified in w columns;
// returns where the body starts.
[[gnu::always_inline]] inline char* justify(char* out, int w, int len) {
    return putBlanks(out, static_cast<std::size_t>(w - len));
}

// Writes the digits at positions [from, from + count) of 0.d..., '0'
// outside the string.
[[gnu::always_inline]] inline char* putDigits(char* p, const Digits& x, int from, int count) {
    const int n = x.n;
    for (int i = from; i < from + count; ++i) *p++ = (i >= 0 && i < n) ? x.d[i] : '0';
    return p;
}

// "Inf", "-Inf" or "NaN" for a value that is not finite.
void putNonFinite(char* out, float v, int w) {
    const char* text = std::isnan(v) ? "NaN" : v < 0 ? "-Inf" : "Inf";
    const int len = static_cast<int>(std::strlen(text));
    if (len > w) return stars(out, w);
    std::memcpy(justify(out, w, len), text, static_cast<std::size_t>(len));
}

// Fixed form of exact digits x with d digits after the point (x is rounded
// here), right-justified in w columns; false, with nothing written, when it
// takes more than w.
bool putFixed(char* out, int w, Digits& x, int d) {
    roundAt(x, x.exp + d);
    const int n = x.n;
    const int exp = x.exp;
    const bool minus = n > 0 && x.negative;
    const int intDigits = n > 0 && exp > 0 ? exp : 0;
    const bool zeroBeforePoint = intDigits == 0 && d == 0;
    const int len = minus + intDigits + zeroBeforePoint + 1 + d;
    if (len > w) return false;
    char* p = justify(out, w, len);
    if (minus) *p++ = '-';
    p = putDigits(p, x, 0, intDigits);
    if (zeroBeforePoint) *p++ = '0';
    *p++ = '.';
    putDigits(p, x, exp, d);
    return true;
}

// Exponent form of exact digits x: d digits with scale factor k (x is
// rounded here), right-justified in w columns. False, with nothing written,
// when k lies outside -d < k <= d + 1, the exponent needs four digits or
// the field takes more than w.
bool putExponent(char* out, int w, Digits& x, int d, int k) {
    if (k <= -d || k > d + 1) return false;
    const int significant = k > 0 ? d + 1 : d + k;
    roundAt(x, significant);
    const int n = x.n;
    const int e = n == 0 ? 0 : x.exp - k;
    const int mag = std::abs(e);
    if (mag > 999) return false;
    const bool minus = n > 0 && x.negative;
    // k digits, the point and the rest; or the point, -k zeros and the digits.
    const int mantissa = k > 0 ? significant + 1 : 1 - k + significant;
    const int len = minus + mantissa + 4;  // "E+dd", or "+ddd" past 99
    if (len > w) return false;
    char* p = justify(out, w, len);
    if (minus) *p++ = '-';
    if (k > 0) {
        p = putDigits(p, x, 0, k);
        *p++ = '.';
        p = putDigits(p, x, k, significant - k);
    } else {
        *p++ = '.';
        std::memset(p, '0', static_cast<std::size_t>(-k));
        p = putDigits(p - k, x, 0, significant);
    }
    if (mag <= 99) {
        *p++ = 'E';
        *p++ = e < 0 ? '-' : '+';
    } else {
        *p++ = e < 0 ? '-' : '+';
        *p++ = static_cast<char>('0' + mag / 100);
    }
    *p++ = static_cast<char>('0' + mag / 10 % 10);
    *p = static_cast<char>('0' + mag % 10);
    return true;
}

// A float as its whole part and binary fraction, for the fixed form
// straight from the binary value: |v| = whole + f / 2**k with f < 2**k.
struct Binary {
    std::uint64_t whole = 0;
    std::uint64_t f = 0;
    int k = 0;
    bool negative = false;
};

// The fixed form takes this path for at most this many digits after the point.
constexpr int kDirectDecimals = 24;

// Splits v when its whole part fits 64 bits and its fraction has at most 61
// binary places (zero and every normal float from about 3.6e-12 up to
// 1.8e19; most values a report shows); false for the others.
[[gnu::always_inline]] inline bool splitBinary(float v, Binary& b) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    b.negative = (bits >> 31) != 0;
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    if (biased == 0) return (bits & 0x7fffffu) == 0;  // zero; subnormals take the digit path
    const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int e2 = biased - 150;
    if (e2 > 40 || e2 < -61) return false;
    if (e2 >= 0) {
        b.whole = m << e2;
    } else {
        b.k = -e2;
        b.whole = m >> b.k;
        b.f = m & ((std::uint64_t{1} << b.k) - 1);
    }
    return true;
}

// The number of decimal digits of a whole part (0 for zero).
int wholeDigits(std::uint64_t whole) {
    int n = 0;
    for (; whole >= 10000; whole /= 10000) n += 4;
    if (whole == 0) return n;
    return n + (whole >= 1000 ? 4 : whole >= 100 ? 3 : whole >= 10 ? 2 : 1);
}

// The fixed form of b with 0 <= d <= kDirectDecimals digits after the point,
// right-justified in w columns; false when it takes more than w (the
// columns then hold some digits, for the caller to overwrite). The same
// method as putFixed on the digits of leadingDigits, without the general
// digit string: the whole part and d + 1 fraction digits, all exact; the
// string rounded at fraction digit d, half away from zero, a carry out of
// the fraction going into the whole part. The fraction's d digits are
// written where they end up, the last d columns.
bool putFixedBinary(char* out, int w, Binary b, int d) {
    if (d + 1 > w) return false;  // no room for the point and the fraction
    char* const fraction = out + (w - d);
    bool nonzero = b.whole != 0;
    int next = 0;  // fraction digit d, which decides the rounding
    for (int i = 0; i <= d; ++i) {
        int digit = 0;
        if (b.f != 0) {  // one digit as in fractionDigits
            b.f *= 5;
            --b.k;
            digit = static_cast<int>(b.f >> b.k);
            b.f &= (std::uint64_t{1} << b.k) - 1;
        }
        if (i == d) {
            next = digit;
            break;
        }
        fraction[i] = static_cast<char>('0' + digit);
        nonzero = nonzero || digit != 0;
    }
    if (next >= 5) {
        nonzero = true;
        int i = d - 1;
        while (i >= 0 && fraction[i] == '9') fraction[i--] = '0';
        if (i >= 0) ++fraction[i];
        else ++b.whole;
    }
    const bool minus = nonzero && b.negative;
    const int intDigits = wholeDigits(b.whole);
    const bool zeroBeforePoint = intDigits == 0 && d == 0;
    const int len = minus + intDigits + zeroBeforePoint + 1 + d;
    if (len > w) return false;
    char* p = justify(out, w, len);
    if (minus) *p++ = '-';
    for (char* q = p + intDigits; q > p; b.whole /= 10) *--q = static_cast<char>('0' + b.whole % 10);
    p += intDigits;
    if (zeroBeforePoint) *p++ = '0';
    *p = '.';
    return true;
}

}  // namespace

void putI(char* out, std::int32_t v, int w, int m) {
    const bool negative = v < 0;
    std::uint32_t mag = negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    char digits[10];  // the last digit first
    int n = 0;
    if (mag != 0 || m != 0) {
        do {
            digits[n++] = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag != 0);
    }
    const int shown = m > n ? m : n;
    const int len = negative + shown;
    if (len > w) return stars(out, w);
    char* p = justify(out, w, len);
    if (negative) *p++ = '-';
    std::memset(p, '0', static_cast<std::size_t>(shown - n));
    p += shown - n;
    while (n > 0) *p++ = digits[--n];
}

void putF(char* out, float v, int w, int d) {
    if (!std::isfinite(v)) return putNonFinite(out, v, w);
    Binary b;
    if (d >= 0 && d <= kDirectDecimals && splitBinary(v, b)) {
        if (!putFixedBinary(out, w, b, d)) stars(out, w);
        return;
    }
    Digits x = leadingDigits(v, d + 1, kAll);
    if (!putFixed(out, w, x, d)) stars(out, w);
}

void putE(char* out, float v, int w, int d, int scale) {
    if (!std::isfinite(v)) return putNonFinite(out, v, w);
    Digits x = leadingDigits(v, kAll, d + 2);
    if (!putExponent(out, w, x, d, scale)) stars(out, w);
}

// The form follows the value as stored: fixed form when 0.1 <= |v| < 10**d
// (or v is zero), with d - e digits after the point, e being the number of
// integer digits; so 999.96 in G10.4 is "1000.0    " although rounding
// gained a digit. The fixed form takes w - 4 columns and 4 blanks follow.
void putG(char* out, float v, int w, int d, int scale) {
    if (!std::isfinite(v)) return putNonFinite(out, v, w);
    Binary b;
    if (splitBinary(v, b)) {
        // e integer digits; below 1, whether the first fraction digit (5f
        // over 2**(k - 1)) is non-zero, that is 0.1 <= |v|.
        const int e = wholeDigits(b.whole);
        const bool zero = b.whole == 0 && b.f == 0;
        const bool tenthOrMore = b.f != 0 && ((5 * b.f) >> (b.k - 1)) != 0;
        const bool fixed = zero || (e > 0 ? e <= d : tenthOrMore);
        if (fixed && d - e <= kDirectDecimals) {
            if (w <= 4 || !putFixedBinary(out, w - 4, b, d - e)) return stars(out, w);
            std::memset(out + w - 4, ' ', 4);
            return;
        }
    }
    Digits x = leadingDigits(v, kAll, d + 2);
    if (x.n == 0 || (x.exp >= 0 && x.exp <= d)) {
        const int e = x.exp > 0 ? x.exp : 0;
        if (w <= 4 || !putFixed(out, w - 4, x, d - e)) return stars(out, w);
        std::memset(out + w - 4, ' ', 4);
        return;
    }
    if (!putExponent(out, w, x, d, scale)) stars(out, w);
}

void putFreeReal(char* out, float v) {
    constexpr int w = kFreeRealWidth;
    if (!std::isfinite(v)) return putNonFinite(out, v, w);
    Digits x = leadingDigits(v, kAll, 15);
    // 1 <= |v| < 10**7 exactly when the value has 1 to 7 integer digits.
    const bool fixed = x.n > 0 && x.exp >= 1 && x.exp <= 7;
    if (!(fixed ? putFixed(out, w, x, 6) : putExponent(out, w, x, 6, 1))) stars(out, w);
}

}  // namespace detail

namespace {

// The w characters that `put` writes, as a string ("" when w < 1).
template <class Put>
std::string edited(int w, Put&& put) {
    if (w < 1) return {};
    std::string s(static_cast<std::size_t>(w), ' ');
    put(s.data());
    return s;
}

}  // namespace

std::string editI(std::int32_t v, int w, int m) {
    return edited(w, [&](char* out) { detail::putI(out, v, w, m); });
}

std::string editF(float v, int w, int d) {
    return edited(w, [&](char* out) { detail::putF(out, v, w, d); });
}

std::string editE(float v, int w, int d, int scale) {
    return edited(w, [&](char* out) { detail::putE(out, v, w, d, scale); });
}

std::string editG(float v, int w, int d, int scale) {
    return edited(w, [&](char* out) { detail::putG(out, v, w, d, scale); });
}

std::string freeInteger(std::int32_t v) { return editI(v, detail::kFreeIntegerWidth); }

std::string freeReal(float v) {
    return edited(detail::kFreeRealWidth, [&](char* out) { detail::putFreeReal(out, v); });
}

}  // namespace records
