// Floating-point to_chars and from_chars, and std::bit_cast, for a C++
// library that lacks them (emscripten's libc++ 13). Conversions go through
// the C library's printf and strtod, which are exact and correctly rounded;
// the shortest form is the fewest digits that read back to the same value,
// written as the standard library writes it. tests/wasm checks these
// functions against the ordinary build's standard library.
//
// The WebAssembly build includes this header before every source
// (-include); in any other build it only declares the functions in
// plume_compat.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace plume_compat {

template <class T>
inline T readBack(const char* text) {
    if constexpr (std::is_same_v<T, float>) return std::strtof(text, nullptr);
    else return std::strtod(text, nullptr);
}

// The decimal digits (no leading or trailing zeros) and exponent of the
// shortest text that reads back as `v` (finite, above zero): v is about
// d1.d2d3... x 10^exp.
template <class T>
inline void shortestDigits(T v, std::string& digits, int& exp) {
    constexpr int kMost = std::numeric_limits<T>::max_digits10;
    char buf[64];
    for (int p = 0; p < kMost; ++p) {
        std::snprintf(buf, sizeof buf, "%.*e", p, static_cast<double>(v));
        const char* e = std::strchr(buf, 'e');
        std::string d;
        for (const char* c = buf; c < e; ++c)
            if (*c != '.') d += *c;
        int x = std::atoi(e + 1);
        T back = readBack<T>(buf);
        if (back != v) {
            // The nearest text of this length may fall outside the values
            // that read back where the spacing changes (at a power of two);
            // its neighbour on the other side of v may not.
            std::string n = d;
            bool up = back < v;
            int i = static_cast<int>(n.size()) - 1;
            if (up) {
                while (i >= 0 && n[i] == '9') n[i--] = '0';
                if (i < 0) n.insert(n.begin(), '1'), n.pop_back(), ++x;
                else ++n[i];
            } else {
                while (i >= 0 && n[i] == '0') n[i--] = '9';
                if (i < 0) continue;
                --n[i];
                if (n[0] == '0') continue;
            }
            std::string text = n.substr(0, 1) + (n.size() > 1 ? "." + n.substr(1) : "") + "e" + std::to_string(x);
            if (readBack<T>(text.c_str()) != v) continue;
            d = n;
        }
        while (d.size() > 1 && d.back() == '0') d.pop_back();
        digits = d;
        exp = x;
        return;
    }
    std::snprintf(buf, sizeof buf, "%.*e", kMost - 1, static_cast<double>(v));
    const char* e = std::strchr(buf, 'e');
    digits.clear();
    for (const char* c = buf; c < e; ++c)
        if (*c != '.') digits += *c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    exp = std::atoi(e + 1);
}

inline std::string scientificText(const std::string& d, int exp) {
    std::string out = d.substr(0, 1);
    if (d.size() > 1) out += "." + d.substr(1);
    const int a = exp < 0 ? -exp : exp;
    out += exp < 0 ? "e-" : "e+";
    if (a < 10) out += '0';
    return out + std::to_string(a);
}

// The fixed form of the digits; a whole number written out in full is its
// exact value (as the standard library writes one).
template <class T>
inline std::string fixedText(T v, const std::string& d, int exp) {
    const int n = static_cast<int>(d.size());
    if (exp >= n - 1) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
        return buf;
    }
    if (exp >= 0)
        return d.substr(0, static_cast<std::size_t>(exp) + 1) + "." + d.substr(static_cast<std::size_t>(exp) + 1);
    return "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + d;
}

// Hexadecimal as the standard library writes it: no 0x, a leading 1 (0
// for a subnormal), the fraction's digits without trailing zeros.
template <class T>
inline std::string hexText(T v) {
    using Bits = std::conditional_t<std::is_same_v<T, float>, std::uint32_t, std::uint64_t>;
    constexpr int kFraction = std::numeric_limits<T>::digits - 1;
    constexpr int kBias = std::numeric_limits<T>::max_exponent - 1;
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    const Bits fraction = bits & ((Bits{1} << kFraction) - 1);
    const int biased = static_cast<int>((bits >> kFraction) & ((Bits{1} << (sizeof(T) * 8 - 1 - kFraction)) - 1));
    if (biased == 0 && fraction == 0) return "0p+0";
    constexpr int kHexDigits = (kFraction + 3) / 4;
    Bits f = fraction << (kHexDigits * 4 - kFraction);
    std::string digits;
    for (int i = kHexDigits - 1; i >= 0; --i) digits += "0123456789abcdef"[(f >> (4 * i)) & 0xf];
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    const int exp = biased == 0 ? 1 - kBias : biased - kBias;
    std::string out = biased == 0 ? "0" : "1";
    if (!digits.empty()) out += "." + digits;
    out += exp < 0 ? "p-" : "p+";
    return out + std::to_string(exp < 0 ? -exp : exp);
}

template <class T>
inline std::to_chars_result put(char* first, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - first) < text.size()) return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

template <class T>
inline bool special(T v, std::string& out) {
    if (std::isnan(v)) return out = std::signbit(v) ? "-nan" : "nan", true;
    if (std::isinf(v)) return out = v < 0 ? "-inf" : "inf", true;
    return false;
}

// to_chars(first, last, v) and to_chars(first, last, v, fmt).
template <class T>
inline std::to_chars_result toChars(char* first, char* last, T v, std::chars_format fmt, bool plain) {
    std::string text;
    if (special(v, text)) return put<T>(first, last, text);
    const std::string sign = std::signbit(v) ? "-" : "";
    const T a = std::fabs(v);
    if (fmt == std::chars_format::hex) return put<T>(first, last, sign + hexText(a));
    if (a == 0) return put<T>(first, last, sign + (fmt == std::chars_format::scientific ? "0e+00" : "0"));
    std::string d;
    int exp = 0;
    shortestDigits(a, d, exp);
    if (fmt == std::chars_format::scientific) return put<T>(first, last, sign + scientificText(d, exp));
    if (fmt == std::chars_format::fixed) return put<T>(first, last, sign + fixedText(a, d, exp));
    // The general format takes %g's choice at its default precision (6)
    // with the shortest digits; the plain one the shorter form, the fixed
    // one on a tie.
    const std::string s = scientificText(d, exp);
    if (!plain) return put<T>(first, last, sign + (exp < -4 || exp >= 6 ? s : fixedText(a, d, exp)));
    const std::string f = fixedText(a, d, exp);
    return put<T>(first, last, sign + (f.size() <= s.size() ? f : s));
}

// to_chars(first, last, v, fmt, precision): printf's %e, %f, %g or %a.
template <class T>
inline std::to_chars_result toChars(char* first, char* last, T v, std::chars_format fmt, int precision) {
    std::string text;
    if (special(v, text)) return put<T>(first, last, text);
    if (precision < 0) precision = 6;
    const char* spec = fmt == std::chars_format::scientific ? "%.*e"
                       : fmt == std::chars_format::fixed    ? "%.*f"
                       : fmt == std::chars_format::hex      ? "%.*a"
                                                            : "%.*g";
    const int n = std::snprintf(nullptr, 0, spec, precision, static_cast<double>(v));
    text.resize(static_cast<std::size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), spec, precision, static_cast<double>(v));
    text.pop_back();
    if (fmt == std::chars_format::hex) {
        const std::size_t at = text.find("0x");
        if (at != std::string::npos) text.erase(at, 2);
    }
    return put<T>(first, last, text);
}

inline bool sameWord(const char* p, const char* end, const char* word) {
    for (; *word; ++p, ++word)
        if (p == end || (*p | 0x20) != *word) return false;
    return true;
}

// from_chars(first, last, v, fmt) for the general and hex formats.
template <class T>
inline std::from_chars_result fromChars(const char* first, const char* last, T& value, std::chars_format fmt) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    std::string text = negative ? "-" : "";
    const char* end = p;
    bool nonzero = false, special = false;
    if (fmt != std::chars_format::hex && sameWord(p, last, "inf")) {
        end = p + (sameWord(p, last, "infinity") ? 8 : 3);
        special = true;
    } else if (fmt != std::chars_format::hex && sameWord(p, last, "nan")) {
        end = p + 3;
        if (end != last && *end == '(') {
            const char* q = end + 1;
            while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
            if (q != last && *q == ')') end = q + 1;
        }
        special = true;
    } else {
        const bool hex = fmt == std::chars_format::hex;
        auto digit = [hex](char c) {
            return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
        };
        const char* q = p;
        std::size_t count = 0;
        while (q != last && digit(*q)) nonzero |= *q != '0', ++q, ++count;
        if (q != last && *q == '.') {
            ++q;
            while (q != last && digit(*q)) nonzero |= *q != '0', ++q, ++count;
        }
        if (count == 0) return {first, std::errc::invalid_argument};
        end = q;
        const char mark = hex ? 'p' : 'e';
        if (q != last && (*q | 0x20) == mark) {
            const char* r = q + 1;
            if (r != last && (*r == '+' || *r == '-')) ++r;
            if (r != last && *r >= '0' && *r <= '9') {
                while (r != last && *r >= '0' && *r <= '9') ++r;
                end = r;
            }
        }
        if (hex) text += "0x";
    }
    text.append(p, end);
    const T v = readBack<T>(text.c_str());
    if (!special && ((std::isinf(v)) || (v == 0 && nonzero))) return {end, std::errc::result_out_of_range};
    value = v;
    return {end, std::errc()};
}

}  // namespace plume_compat

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

#define PLUME_COMPAT_CHARCONV(T)                                                                     \
    inline to_chars_result to_chars(char* first, char* last, T v) {                                  \
        return plume_compat::toChars(first, last, v, chars_format::general, true);                   \
    }                                                                                                \
    inline to_chars_result to_chars(char* first, char* last, T v, chars_format fmt) {                \
        return plume_compat::toChars(first, last, v, fmt, false);                                    \
    }                                                                                                \
    inline to_chars_result to_chars(char* first, char* last, T v, chars_format fmt, int precision) { \
        return plume_compat::toChars(first, last, v, fmt, precision);                                \
    }                                                                                                \
    inline from_chars_result from_chars(const char* first, const char* last, T& v,                   \
                                        chars_format fmt = chars_format::general) {                  \
        return plume_compat::fromChars(first, last, v, fmt);                                         \
    }
PLUME_COMPAT_CHARCONV(float)
PLUME_COMPAT_CHARCONV(double)
#undef PLUME_COMPAT_CHARCONV

}  // namespace std
#endif
