#include "ktl/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ktl {
namespace {

// A positive value as decimal digits d1 d2 ... with d1 standing at 10^exp10.
struct Decimal {
    std::string digits;
    int exp10 = 0;
};

// The number of digits after the first that hold the exact decimal
// expansion of a float of binary exponent k (|value| = f * 2^k, f in
// [0.5, 1)). The float is M * 2^E with M < 2^24 and E = k - 24 (E = -149
// at most for the smallest ones): for E >= 0 an integer below 2^128 (39
// digits at most); for E < 0 the digits of M * 5^-E, fewer than
// 8.3 + 0.7 * -E, which 8 - E bounds. 120 digits hold every float's
// expansion in full.
int exactPrecision(int k) { return k > 24 ? 40 : std::min(120, 32 - k); }

// The exact decimal expansion of |value| (value not zero) as 121 digits. A
// float converts exactly to double, and std::to_chars with a precision
// rounds exactly as printf's "%.Ne" does (here nothing is left to round).
// Asking only for the digits the value can have keeps the conversion
// short; the rest of the 121 are zeros.
Decimal exactDecimal(float value) {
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
    d.digits.reserve(121);
    d.digits.push_back(buf[0]);
    if (e - buf > 2) d.digits.append(buf + 2, static_cast<std::size_t>(e - buf - 2));
    d.digits.append(121 - std::min<std::size_t>(121, d.digits.size()), '0');
    d.exp10 = e != end ? std::atoi(e + 1) : 0;
    return d;
}

// Keeps the first `count` digits, rounding half away from zero on the
// exact value; a carry out of the first digit raises exp10. count >= 1.
Decimal roundTo(Decimal d, int count) {
    const auto n = static_cast<std::size_t>(count);
    if (d.digits.size() <= n) {
        d.digits.append(n - d.digits.size(), '0');
        return d;
    }
    const bool up = d.digits[n] >= '5';
    d.digits.resize(n);
    if (up) {
        std::size_t i = n;
        while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exp10;
        } else {
            ++d.digits[i - 1];
        }
    }
    return d;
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
    Decimal d = roundTo(exactDecimal(value), 7);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    const int n = static_cast<int>(d.digits.size());
    const int p = d.exp10;
    const int positions = p >= 0 ? std::max(p + 1, n) : (-p - 1) + n;

    std::string body;
    if (positions <= 7) {
        if (p >= 0) {
            std::string whole = d.digits.substr(0, std::min(n, p + 1));
            whole.append(static_cast<std::size_t>(p + 1 - static_cast<int>(whole.size())), '0');
            body = whole;
            if (n > p + 1) body += "." + d.digits.substr(static_cast<std::size_t>(p + 1));
        } else {
            body = "." + std::string(static_cast<std::size_t>(-p - 1), '0') + d.digits;
        }
    } else {
        body = d.digits.substr(0, 1);
        if (n > 1) body += "." + d.digits.substr(1);
        body += "E" + twoDigitExponent(p);
    }
    return (value < 0.0f ? "-" : " ") + body + " ";
}

std::string fixedNumber(float value, int integerPositions, int fractionDigits, bool point) {
    // `scaled` holds round(|value| * 10^fractionDigits) as decimal digits.
    std::string scaled = "0";
    if (value != 0.0f) {
        const Decimal exact = exactDecimal(value);
        const int keep = exact.exp10 + 1 + fractionDigits;
        if (keep > 0) {
            const Decimal r = roundTo(exact, keep);
            scaled = r.digits;
            scaled.append(static_cast<std::size_t>(r.exp10 + 1 + fractionDigits) - scaled.size(), '0');
        } else if (keep == 0 && exact.digits[0] >= '5') {
            scaled = "1";
        }
    }
    const auto frac = static_cast<std::size_t>(fractionDigits);
    if (scaled.size() <= frac) scaled.insert(0, frac + 1 - scaled.size(), '0');
    std::string whole = scaled.substr(0, scaled.size() - frac);
    const std::string fraction = scaled.substr(scaled.size() - frac);
    if (integerPositions == 0 && whole == "0") whole.clear();
    // A negative value keeps its sign even when its digits round to zero.
    std::string out = value < 0.0f ? "-" : "";
    out += whole;
    if (point) out += "." + fraction;
    return out;
}

std::string exponentNumber(float value, int integerPositions, int fractionDigits) {
    const int leading = integerPositions - 1;
    const int count = leading + fractionDigits;
    std::string digits(static_cast<std::size_t>(count), '0');
    int exponent = 0;
    if (value != 0.0f) {
        const Decimal r = roundTo(exactDecimal(value), count);
        digits = r.digits;
        exponent = r.exp10 + 1 - leading;
    }
    std::string out(1, value < 0.0f ? '-' : ' ');
    out += digits.substr(0, static_cast<std::size_t>(leading));
    out += ".";
    out += digits.substr(static_cast<std::size_t>(leading));
    out += "E" + twoDigitExponent(exponent);
    return out;
}

std::string fill(const Template& tmpl, std::initializer_list<FieldValue> values) {
    if (values.size() != tmpl.valueCount())
        throw std::logic_error("template \"" + std::string(tmpl.text()) + "\" takes " +
                               std::to_string(tmpl.valueCount()) + " values");
    std::string out;
    const FieldValue* next = values.begin();
    for (std::size_t i = 0; i < tmpl.itemCount(); ++i) {
        const Template::Item& item = tmpl.item(i);
        if (item.kind == Template::Kind::Literal) {
            out += tmpl.text().substr(item.begin, item.length);
            continue;
        }
        const FieldValue& v = *next++;
        if (v.isText != (item.kind == Template::Kind::FirstChar))
            throw std::logic_error("value of the wrong kind for template \"" +
                                   std::string(tmpl.text()) + "\"");
        switch (item.kind) {
            case Template::Kind::FirstChar:
                out.push_back(v.text.empty() ? ' ' : v.text.front());
                break;
            case Template::Kind::Exponent:
                out += exponentNumber(v.number, item.integerPositions, item.fractionDigits);
                break;
            case Template::Kind::Fixed: {
                const std::string s =
                    fixedNumber(v.number, item.integerPositions, item.fractionDigits, item.hasPoint);
                if (s.size() > item.length)
                    out += "%" + s;
                else
                    out += std::string(item.length - s.size(), ' ') + s;
                break;
            }
            case Template::Kind::Literal:
                break;
        }
    }
    return out;
}

}  // namespace ktl
