// The KTL number output as first written, as a reference for the
// equivalence test: every number is expanded in full (all the digits of the
// float, from integer arithmetic in base 10^9), then rounded. The output in
// ktl/ must give the same characters for every value and field.
#include "format_reference.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ktl_reference {
namespace {

// A positive value as decimal digits: digits[i] stands at 10^(exp10 - i);
// the digits past the array are zeros.
constexpr int kDigits = 121;
struct Decimal {
    std::array<char, kDigits> digits;
    int exp10 = 0;
    char at(int i) const { return i < kDigits ? digits[static_cast<std::size_t>(i)] : '0'; }
};

// The number of digits after the first that hold the exact decimal
// expansion of a float of binary exponent k (|value| = f * 2^k, f in
// [0.5, 1)). The float is M * 2^E with M < 2^24 and E = k - 24 (E = -149
// at most for the smallest ones): for E >= 0 an integer below 2^128 (39
// digits at most); for E < 0 the digits of M * 5^-E, fewer than
// 8.3 + 0.7 * -E, which 8 - E bounds. 121 digits hold every float's
// expansion in full.
int exactPrecision(int k) { return k > 24 ? 40 : std::min(120, 32 - k); }

// The exact expansion through std::to_chars, which rounds as printf's
// "%.Ne" does (here nothing is left to round). Only for values that are
// not finite, whose text ("inf", "nan") it takes as it comes.
Decimal charconvDecimal(float value) {
    const double magnitude = std::fabs(static_cast<double>(value));
    int k = 0;
    std::frexp(magnitude, &k);
    char buf[160];
    char* const end =
        std::to_chars(buf, buf + sizeof buf - 1, magnitude, std::chars_format::scientific, exactPrecision(k)).ptr;
    *end = '\0';
    // "d.ddd...e+XX": the digits without the point, then the exponent.
    const char* found = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(end - buf)));
    const char* e = found != nullptr ? found : end;
    Decimal d;
    d.digits.fill('0');
    d.digits[0] = buf[0];
    if (e - buf > 2)
        std::memcpy(d.digits.data() + 1, buf + 2,
                    std::min<std::size_t>(kDigits - 1, static_cast<std::size_t>(e - buf - 2)));
    d.exp10 = e != end ? std::atoi(e + 1) : 0;
    return d;
}

// The exact decimal expansion of |value| (value not zero). A finite float
// is M * 2^E with integers M < 2^24 and -149 <= E <= 104: for E >= 0 the
// digits of the integer M * 2^E, for E < 0 those of M * 5^-E with the
// point -E places from the right. The integer is built in base 10^9 limbs
// (at most 13: M * 5^149 < 10^112), so every digit is exact.
Decimal exactDecimal(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int>((bits >> 23) & 0xFFu);
    if (biased == 0xFF) return charconvDecimal(value);
    std::uint32_t m = bits & 0x7FFFFFu;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e = biased - 150;
    }
    // Fewer factors of 5 to multiply in: M's trailing zero bits go into E.
    if (e < 0) {
        const int shift = std::min(std::countr_zero(m), -e);
        m >>= shift;
        e += shift;
    }
    constexpr std::uint32_t kBase = 1000000000u;
    std::uint32_t limb[16] = {m};  // least significant first; M < 10^9
    int limbs = 1;
    const auto multiply = [&](std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < limbs; ++i) {
            const std::uint64_t t = static_cast<std::uint64_t>(limb[i]) * factor + carry;
            limb[i] = static_cast<std::uint32_t>(t % kBase);
            carry = t / kBase;
        }
        while (carry != 0) {
            limb[limbs++] = static_cast<std::uint32_t>(carry % kBase);
            carry /= kBase;
        }
    };
    if (e > 0) {
        for (int k = e; k > 0; k -= 30) multiply(1u << std::min(k, 30));
    } else {
        static constexpr std::uint32_t kPow5[14] = {1,     5,      25,      125,     625,      3125,      15625,
                                                    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};
        for (int k = -e; k > 0; k -= 13) multiply(kPow5[std::min(k, 13)]);
    }
    char text[16 * 9];
    char* p = std::to_chars(text, text + 9, limb[limbs - 1]).ptr;
    for (int i = limbs - 2; i >= 0; --i) {
        // Nine digits, two at a time from the right.
        std::uint32_t v = limb[i];
        for (int j = 7; j > 0; j -= 2) {
            const std::uint32_t two = v % 100;
            v /= 100;
            p[j] = static_cast<char>('0' + two / 10);
            p[j + 1] = static_cast<char>('0' + two % 10);
        }
        p[0] = static_cast<char>('0' + v);
        p += 9;
    }
    const auto count = static_cast<int>(p - text);
    Decimal d;
    d.digits.fill('0');
    std::memcpy(d.digits.data(), text, static_cast<std::size_t>(std::min(count, kDigits)));
    d.exp10 = count - 1 + std::min(e, 0);
    return d;
}

// Keeps the first `count` digits, rounding half away from zero on the
// exact value; a carry out of the first digit raises exp10. The digits from
// `count` on become zeros. count >= 0.
void roundTo(Decimal& d, int count) {
    if (count >= kDigits) return;  // only zeros follow
    const auto n = static_cast<std::size_t>(count);
    const bool up = d.digits[n] >= '5';
    std::fill(d.digits.begin() + count, d.digits.end(), '0');
    if (!up) return;
    std::size_t i = n;
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
        d.digits[0] = '1';
        ++d.exp10;
    } else {
        ++d.digits[i - 1];
    }
}

std::string twoDigitExponent(int e) {
    std::string s(1, e < 0 ? '-' : '+');
    const int a = std::abs(e);
    if (a < 10) s.push_back('0');
    s += std::to_string(a);
    return s;
}

}  // namespace

std::string freeNumber(float value) {
    if (value == 0.0f) return " 0 ";
    Decimal d = exactDecimal(value);
    roundTo(d, 7);
    int n = 7;
    while (n > 1 && d.digits[static_cast<std::size_t>(n - 1)] == '0') --n;
    const char* digits = d.digits.data();
    const int p = d.exp10;
    const int positions = p >= 0 ? std::max(p + 1, n) : (-p - 1) + n;

    std::string out(1, value < 0.0f ? '-' : ' ');
    if (positions <= 7) {
        if (p >= 0) {
            const int whole = std::min(n, p + 1);
            out.append(digits, static_cast<std::size_t>(whole));
            out.append(static_cast<std::size_t>(p + 1 - whole), '0');
            if (n > p + 1) {
                out += '.';
                out.append(digits + p + 1, static_cast<std::size_t>(n - p - 1));
            }
        } else {
            out += '.';
            out.append(static_cast<std::size_t>(-p - 1), '0');
            out.append(digits, static_cast<std::size_t>(n));
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(n - 1));
        }
        out += 'E';
        out += twoDigitExponent(p);
    }
    out += ' ';
    return out;
}

std::string fixedNumber(float value, int integerPositions, int fractionDigits, bool point) {
    // `scaled` holds round(|value| * 10^fractionDigits) as decimal digits.
    std::string scaled;
    if (value != 0.0f) {
        Decimal d = exactDecimal(value);
        const int exp10 = d.exp10;
        const int keep = exp10 + 1 + fractionDigits;
        if (keep > 0) {
            roundTo(d, keep);
            // A carry out of the first digit adds a place.
            const int places = d.exp10 + 1 + fractionDigits;
            scaled.reserve(static_cast<std::size_t>(places));
            for (int i = 0; i < keep; ++i) scaled += d.at(i);
            scaled.append(static_cast<std::size_t>(places - keep), '0');
        } else {
            scaled = keep == 0 && d.digits[0] >= '5' ? "1" : "0";
        }
    } else {
        scaled = "0";
    }
    const auto frac = static_cast<std::size_t>(fractionDigits);
    if (scaled.size() <= frac) scaled.insert(0, frac + 1 - scaled.size(), '0');
    const std::size_t whole = scaled.size() - frac;
    // A negative value keeps its sign even when its digits round to zero.
    std::string out = value < 0.0f ? "-" : "";
    if (!(integerPositions == 0 && whole == 1 && scaled[0] == '0')) out.append(scaled, 0, whole);
    if (point) {
        out += '.';
        out.append(scaled, whole, frac);
    }
    return out;
}

std::string exponentNumber(float value, int integerPositions, int fractionDigits) {
    const int leading = integerPositions - 1;
    const int count = leading + fractionDigits;
    std::string digits(static_cast<std::size_t>(count), '0');
    int exponent = 0;
    if (value != 0.0f) {
        Decimal d = exactDecimal(value);
        roundTo(d, count);
        for (int i = 0; i < count; ++i) digits[static_cast<std::size_t>(i)] = d.at(i);
        exponent = d.exp10 + 1 - leading;
    }
    std::string out(1, value < 0.0f ? '-' : ' ');
    out.append(digits, 0, static_cast<std::size_t>(leading));
    out += '.';
    out.append(digits, static_cast<std::size_t>(leading));
    out += 'E';
    out += twoDigitExponent(exponent);
    return out;
}

std::string fill(const ktl::Template& tmpl, std::initializer_list<ktl::FieldValue> values) {
    if (values.size() != tmpl.valueCount())
        throw std::logic_error("template \"" + std::string(tmpl.text()) + "\" takes " +
                               std::to_string(tmpl.valueCount()) + " values");
    std::string out;
    out.reserve(tmpl.text().size() + 8);
    const ktl::FieldValue* next = values.begin();
    for (std::size_t i = 0; i < tmpl.itemCount(); ++i) {
        const ktl::Template::Item& item = tmpl.item(i);
        if (item.kind == ktl::Template::Kind::Literal) {
            out += tmpl.text().substr(item.begin, item.length);
            continue;
        }
        const ktl::FieldValue& v = *next++;
        if (v.isText != (item.kind == ktl::Template::Kind::FirstChar))
            throw std::logic_error("value of the wrong kind for template \"" + std::string(tmpl.text()) + "\"");
        switch (item.kind) {
            case ktl::Template::Kind::FirstChar: out.push_back(v.text.empty() ? ' ' : v.text.front()); break;
            case ktl::Template::Kind::Exponent:
                out += exponentNumber(v.number, item.integerPositions, item.fractionDigits);
                break;
            case ktl::Template::Kind::Fixed: {
                const std::string s = fixedNumber(v.number, item.integerPositions, item.fractionDigits, item.hasPoint);
                if (s.size() > item.length) out += '%';
                else out.append(item.length - s.size(), ' ');
                out += s;
                break;
            }
            case ktl::Template::Kind::Literal: break;
        }
    }
    return out;
}

}  // namespace ktl_reference
