#include "reference_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace reference {

using records::FormatError;
using records::FormatView;
using records::Item;
using records::ItemKind;
using records::Value;
using records::ValueKind;

Exact expand(float v) {
    Exact x;
    x.negative = std::signbit(v);
    // Zero and non-finite values leave d empty; callers test for the non-finite ones before using
    // the digits.
    if (v == 0.0f || !std::isfinite(v)) return x;
    // At most 112 significant digits: 120 after the first round nothing.
    char buf[160];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 120);
    const std::string s(buf, res.ptr);
    const std::size_t e = s.find('e');
    // Drops the point after the first digit. The exponent then grows by one because the point now
    // stands before all digits: 25 is written 2.5...e+01 and becomes d = "25", exp = 2.
    x.d = s.substr(0, 1) + s.substr(2, e - 2);
    x.exp = std::atoi(s.c_str() + e + 1) + 1;
    while (!x.d.empty() && x.d.back() == '0') x.d.pop_back();
    return x;
}

namespace {

// Rounds to `keep` significant digits, half away from zero: the first
// dropped digit decides, since the digits are exact.
void round(Exact& x, int keep) {
    if (x.d.empty() || keep >= static_cast<int>(x.d.size())) return;
    if (keep < 0) {
        x.d.clear();
        return;
    }
    // With keep = 0 the first digit itself decides, so 0.5 rounded to no digits becomes 1.
    const bool up = x.d[static_cast<std::size_t>(keep)] >= '5';
    x.d.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && x.d[static_cast<std::size_t>(i)] == '9') --i;
        // Every kept digit was 9, so the carry makes a new leading 1 and raises the exponent: 99.5
        // (d = "995", exp = 2) kept to 2 digits becomes d = "1", exp = 3, which is 100.
        if (i < 0) {
            x.d = "1";
            ++x.exp;
        } else {
            ++x.d[static_cast<std::size_t>(i)];
            x.d.resize(static_cast<std::size_t>(i) + 1);
        }
    }
    while (!x.d.empty() && x.d.back() == '0') x.d.pop_back();
}

// Positions outside the stored digits read as zero, which supplies both the trimmed trailing zeros
// and the zeros between the point and a small number's first digit.
char digitAt(const Exact& x, int i) {
    return (i >= 0 && i < static_cast<int>(x.d.size())) ? x.d[static_cast<std::size_t>(i)] : '0';
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string justify(const std::string& body, int w) {
    // A negative width also ends here, so the subtraction below cannot wrap around.
    if (static_cast<int>(body.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

std::string nonFinite(float v, int w) {
    if (std::isnan(v)) return justify("NaN", w);
    return justify(v < 0 ? "-Inf" : "Inf", w);
}

std::string fixedBody(Exact x, int d) {
    // The digits to keep are those before the point plus d after it. A negative count means the
    // value lies too far below the last place and becomes zero.
    round(x, x.exp + d);
    std::string s;
    // The sign is tested after rounding, so -0.001 with d = 2 gives ".00" without a minus.
    if (!x.d.empty() && x.negative) s += '-';
    const int intDigits = !x.d.empty() && x.exp > 0 ? x.exp : 0;
    for (int i = 0; i < intDigits; ++i) s += digitAt(x, i);
    // A zero before the point appears only when no other digit would be written; 0.5 with d = 3 is
    // ".500".
    if (intDigits == 0 && d == 0) s += '0';
    s += '.';
    for (int j = 0; j < d; ++j) s += digitAt(x, x.exp + j);
    return s;
}

// Empty when the scale factor is out of range or the exponent too large.
std::string exponentBody(Exact x, int d, int k) {
    if (k <= -d || k > d + 1) return {};
    // A positive k puts k digits before the point and d - k + 1 after it; otherwise -k zeros
    // follow the point, then d + k digits. For 0.25 and d = 3, k = 0 gives ".250E+00" and k = 1
    // gives "2.500E-01".
    const int significant = k > 0 ? d + 1 : d + k;
    round(x, significant);
    std::string s;
    if (!x.d.empty() && x.negative) s += '-';
    int i = 0;
    if (k > 0) {
        for (; i < k; ++i) s += digitAt(x, i);
        s += '.';
        for (; i < significant; ++i) s += digitAt(x, i);
    } else {
        s += '.';
        s += std::string(static_cast<std::size_t>(-k), '0');
        for (; i < significant; ++i) s += digitAt(x, i);
    }
    // Taken after rounding, which may have raised x.exp. Zero gets exponent 0 whatever the scale.
    const int e = x.d.empty() ? 0 : x.exp - k;
    const int mag = std::abs(e);
    if (mag > 999) return {};
    // A three-digit exponent drops the letter, so the exponent part is four characters either way.
    if (mag <= 99) s += 'E';
    s += e < 0 ? '-' : '+';
    if (mag > 99) s += static_cast<char>('0' + mag / 100);
    s += static_cast<char>('0' + mag / 10 % 10);
    s += static_cast<char>('0' + mag % 10);
    return s;
}

}  // namespace

std::string editI(std::int32_t v, int w, int m) {
    // Widened to 64 bits so that the smallest 32-bit integer can be negated.
    std::int64_t mag = v;
    const bool negative = mag < 0;
    if (negative) mag = -mag;
    std::string digits;
    // With m = 0 a zero value has no digits and the field is all blank. A negative m sets no
    // minimum.
    if (mag != 0 || m != 0) digits = std::to_string(mag);
    if (m > 0 && static_cast<int>(digits.size()) < m)
        digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    // The sign goes on after the zero fill and does not count towards m: -5 with m = 3 is "-005".
    if (negative) digits.insert(0, 1, '-');
    return justify(digits, w);
}

std::string editF(float v, const Exact& x, int w, int d) {
    if (!std::isfinite(v)) return nonFinite(v, w);
    return justify(fixedBody(x, d), w);
}

std::string editE(float v, const Exact& x, int w, int d, int scale) {
    if (!std::isfinite(v)) return nonFinite(v, w);
    const std::string body = exponentBody(x, d, scale);
    return body.empty() ? stars(w) : justify(body, w);
}

// Fixed form when 0.1 <= |v| < 10**d as stored (or v is zero), with
// d - e digits after the point in w - 4 columns and 4 blanks after.
std::string editG(float v, const Exact& x, int w, int d, int scale) {
    if (!std::isfinite(v)) return nonFinite(v, w);
    if (x.d.empty() || (x.exp >= 0 && x.exp <= d)) {
        const int e = x.exp > 0 ? x.exp : 0;
        if (w <= 4) return stars(w);
        // For 12.5 with w = 10 and d = 4, e is 2, so "12.50" is set in 6 columns and 4 blanks
        // follow.
        const std::string body = fixedBody(x, d - e);
        if (static_cast<int>(body.size()) > w - 4) return stars(w);
        return justify(body, w - 4) + "    ";
    }
    const std::string body = exponentBody(x, d, scale);
    return body.empty() ? stars(w) : justify(body, w);
}

std::string freeReal(float v, const Exact& x) {
    if (!std::isfinite(v)) return nonFinite(v, 15);
    // The range is tested on the unrounded value, 1 <= |v| < 10**7. The longest result, such as
    // "-9999999.000000", just fills the 15 columns. Zero takes the exponent form.
    if (!x.d.empty() && x.exp >= 1 && x.exp <= 7) return justify(fixedBody(x, 6), 15);
    return justify(exponentBody(x, 6, 1), 15);
}

namespace {

// One record being built, with a write position that may lie before or beyond the end of the text.
struct Line {
    std::string text;
    std::size_t pos = 0;

    // Overwrites what is already there and appends the rest: "XYZW" put at pos 2 of "ABCDE" gives
    // "ABXYZW". A gap left by a forward tab is filled with blanks first.
    void put(std::string_view s) {
        if (pos > text.size()) text.resize(pos, ' ');
        const std::size_t over = std::min(s.size(), text.size() - pos);
        text.replace(pos, over, s.substr(0, over));
        text.append(s.substr(over));
        pos += s.size();
    }
    // Moves over existing characters without erasing them; blanks are added only past the end.
    void blanks(std::size_t n) {
        pos += n;
        if (pos > text.size()) text.resize(pos, ' ');
    }
};

const char* kindName(ValueKind k) {
    switch (k) {
        case ValueKind::Integer: return "an integer";
        case ValueKind::Real: return "a real";
        case ValueKind::Text: return "a text";
        case ValueKind::Logical: return "a logical";
        default: return "a value";
    }
}

char elementLetter(ItemKind k) {
    switch (k) {
        case ItemKind::Int: return 'I';
        case ItemKind::Fixed: return 'F';
        case ItemKind::Exp: return 'E';
        case ItemKind::General: return 'G';
        default: return 'A';
    }
}

std::string editValue(const FormatView& fmt, const Item& it, const Value& v, int scale) {
    if (records::unsuitableValue(it.kind, v.kind))
        throw FormatError(std::string(kindName(v.kind)) + " value for element " + elementLetter(it.kind) + " of \"" +
                          std::string(fmt.text()) + "\"");
    const Exact x = v.kind == ValueKind::Real ? expand(v.r) : Exact{};
    switch (it.kind) {
        case ItemKind::Int: return editI(v.i, it.a, it.b);
        case ItemKind::Fixed: return editF(v.r, x, it.a, it.b);
        case ItemKind::Exp: return editE(v.r, x, it.a, it.b, scale);
        case ItemKind::General:
            if (v.kind == ValueKind::Integer) return editI(v.i, it.a);
            return editG(v.r, x, it.a, it.b, scale);
        default: {
            if (it.a < 0) return std::string(v.text);
            const std::size_t w = static_cast<std::size_t>(it.a);
            // Text too long for its field keeps its leftmost w characters instead of turning into
            // asterisks; shorter text is set to the right.
            if (v.text.size() >= w) return std::string(v.text.substr(0, w));
            return std::string(w - v.text.size(), ' ') + std::string(v.text);
        }
    }
}

std::string literalText(const FormatView& fmt, const Item& it) {
    const std::string_view raw = fmt.text().substr(it.off, it.len);
    std::string s;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        s += raw[k];
        // Skips the second of two equal quotes, so DON''T yields DON'T.
        if (it.doubled && k + 1 < raw.size() && raw[k + 1] == raw[k] && (raw[k] == '"' || raw[k] == '\'')) ++k;
    }
    return s;
}

}  // namespace

std::vector<std::string> format(const FormatView& fmt, std::span<const Value> values) {
    const std::span<const Item> items = fmt.items();
    std::vector<std::string> out;
    Line line;
    std::size_t next = 0;
    int scale = 0;
    FormatView::Groups groups;
    auto endRecord = [&] {
        out.push_back(line.text);
        line = Line{};
    };
    std::size_t ip = 0;
    for (;;) {
        if (ip == items.size()) {
            if (next == values.size()) break;
            if (!fmt.revertTakesValues())
                throw FormatError("values left over for \"" + std::string(fmt.text()) +
                                  "\", whose repeated part takes none");
            endRecord();
            ip = fmt.revertIndex();
            groups = FormatView::Groups{};
            continue;
        }
        if (fmt.stepOverGroup(ip, groups)) continue;
        const Item& it = items[ip];
        bool stop = false;
        switch (it.kind) {
            case ItemKind::Literal: line.put(literalText(fmt, it)); break;
            case ItemKind::Skip: line.blanks(static_cast<std::size_t>(it.a)); break;
            case ItemKind::Tab: line.pos = static_cast<std::size_t>(it.a - 1); break;
            case ItemKind::Scale: scale = it.a; break;
            case ItemKind::Slash: endRecord(); break;
            default:
                for (int r = 0; r < it.repeat && !stop; ++r) {
                    if (next == values.size()) stop = true;
                    else line.put(editValue(fmt, it, values[next++], scale));
                }
                break;
        }
        if (stop) break;
        ++ip;
    }
    out.push_back(line.text);
    return out;
}

std::vector<std::string> formatFree(std::span<const Value> values) {
    std::vector<std::string> out;
    std::string rec = " ";
    bool firstNumber = true;
    for (const Value& v : values) {
        if (v.kind == ValueKind::Text) {
            // Text is added without a width check, so it can carry a record past 80 columns.
            rec += v.text;
            continue;
        }
        std::string field;
        switch (v.kind) {
            case ValueKind::Integer: field = editI(v.i, 11); break;
            case ValueKind::Real: field = freeReal(v.r, expand(v.r)); break;
            default: field = v.logical ? "T" : "F"; break;
        }
        if (!firstNumber) field.insert(0, 1, ' ');
        // Forty logicals fill a record exactly (1 + 1 + 39 * 2 = 80); the next starts a new one. A
        // record holding only its leading blank is not put out.
        if (rec.size() > 1 && rec.size() + field.size() > 80) {
            out.push_back(rec);
            rec = " ";
            // Removes the separating blank added above; the first number never had one, and
            // erasing there would cut into its field.
            if (!firstNumber) field.erase(0, 1);
        }
        rec += field;
        firstNumber = false;
    }
    out.push_back(rec);
    return out;
}

}  // namespace reference
