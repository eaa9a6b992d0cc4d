// Text widths from the plot's table of advance widths.
#include "host/output/plot_metrics.h"

#include <algorithm>
#include <iterator>

namespace plumehost {
namespace {

std::size_t sizeIndex(double size) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(kMetricSizes); ++i)
        if (kMetricSizes[i] <= size) at = i;
    return at;
}

double advance(char32_t c, std::size_t size) {
    const auto* end = std::end(kMetricChars);
    auto it = std::find(std::begin(kMetricChars), end, c);
    if (it == end) it = std::find(std::begin(kMetricChars), end, U'o');
    return kMetricAdvances[it - std::begin(kMetricChars)][size];
}

}  // namespace

double plotTableWidth(std::string_view text, double size) {
    const std::size_t at = sizeIndex(size);
    double width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = U'\uFFFD';
        if (n == 0 || i + n > text.size()) {
            ++i;
        } else {
            c = n == 1 ? b : b & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += n;
        }
        width += advance(c, at);
    }
    return width;
}

}  // namespace plumehost
