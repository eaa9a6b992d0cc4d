#include "host/core/text.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace plumehost {

std::string trimmed(std::string_view s, const char* blanks) {
    const auto b = s.find_first_not_of(blanks), e = s.find_last_not_of(blanks);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

std::string shownText(std::string_view text, std::size_t most, bool backslashes) {
    std::string out;
    std::size_t shown = 0, i = 0;
    for (; i < text.size() && shown < most; ++i, ++shown) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0x1b: out += "\\e"; break;
            case '\\': out += backslashes ? "\\\\" : "\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02X}", c);
                } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                    // A C1 control in UTF-8 (U+0080..U+009F): terminals act on these too.
                    out += fmt::format("\\u{:04X}", static_cast<unsigned char>(text[++i]));
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // A multi-byte character is not split.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) out += text[i++];
    if (i < text.size()) out += fmt::format(" ... ({} more characters)", groupedCount(text.size() - i));
    return out;
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') continue;
                out += c;
        }
    }
    return out;
}

std::string groupedCount(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

std::string fourDigits(double v) {
    const double a = std::fabs(v);
    if (!std::isfinite(v)) return "-";
    if (a == 0) return "0";
    if (a < 1e-3 || a >= 1e7) return fmt::format("{:.4g}", v);
    const int decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(a))));
    return fmt::format("{:.{}f}", v, decimals);
}

std::string floatText(double v) {
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return fmt::format("{}", v);
    return fmt::format("{}", static_cast<float>(v));
}

double floatDigits(double v) {
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return v;
    return std::strtod(floatText(v).c_str(), nullptr);
}

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Edits from a to b: insertions, deletions, changes and swaps of two
// neighbours (optimal string alignment).
std::size_t editDistance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace

std::string nearestName(std::string_view given, const std::vector<std::string>& known) {
    // Names are short; a long text is no misspelling of one.
    if (given.empty() || given.size() > 64) return {};
    const std::string g = lowered(given);
    std::string best;
    std::size_t bestDistance = SIZE_MAX;
    bool tie = false;
    for (const auto& k : known) {
        if (k == given || k.size() > 64) continue;
        const std::string lk = lowered(k);
        if (lk == g) return k;
        const std::size_t dist = editDistance(g, lk);
        const std::size_t allowed = std::max<std::size_t>(1, std::max(g.size(), lk.size()) / 4);
        if (dist > allowed) continue;
        if (dist < bestDistance) best = k, bestDistance = dist, tie = false;
        else if (dist == bestDistance && k != best) tie = true;
    }
    return tie ? std::string() : best;
}

}  // namespace plumehost
