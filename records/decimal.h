// Exact decimal digits of a float, and the number editing into a caller's
// buffer. Internal to the record writer; exposed for its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace records::detail {

// n blanks at p, returning the end: a few stores for a short run rather
// than a call of memset.
[[gnu::always_inline]] inline char* putBlanks(char* p, std::size_t n) {
    if (n > 32) {
        std::memset(p, ' ', n);
        return p + n;
    }
    for (; n >= 8; n -= 8, p += 8) std::memcpy(p, "        ", 8);
    if (n & 4) {
        std::memcpy(p, "    ", 4);
        p += 4;
    }
    if (n & 2) {
        std::memcpy(p, "  ", 2);
        p += 2;
    }
    if (n & 1) *p++ = ' ';
    return p;
}

// |v| = 0.d[0]d[1]...d[n-1]... * 10**exp with d[0] != '0'; n == 0 for zero.
// When `complete`, the digits after d[n-1] are all zero (and d[n-1] is not
// '0'); otherwise more non-zero digits follow, which only the digits shown
// are needed without.
struct Digits {
    char d[128];
    int n = 0;
    int exp = 0;
    bool negative = false;
    bool complete = true;
};

// All the digits of a finite float.
Digits exactDigits(float v);

// The exact leading digits of a finite float: every digit up to and
// including fraction digit `fracLimit`, or the first `sigLimit` significant
// digits, whichever ends first (all of them when the expansion ends sooner).
// Rounding at fraction digit fracLimit - 1, or to sigLimit - 1 significant
// digits, then needs nothing more.
Digits leadingDigits(float v, int fracLimit, int sigLimit);

// Rounds to `keep` significant digits, half away from zero. The digit at
// position `keep` must be present (keep < n) unless the digits are complete.
void roundDigits(Digits& x, int keep);

// The edit routines behind records::editI ... freeReal, writing exactly w
// characters (15 for freeReal) to `out` instead of returning a string;
// w >= 1.
void putI(char* out, std::int32_t v, int w, int m);
void putF(char* out, float v, int w, int d);
void putE(char* out, float v, int w, int d, int scale);
void putG(char* out, float v, int w, int d, int scale);
inline constexpr int kFreeIntegerWidth = 11;
inline constexpr int kFreeRealWidth = 15;
void putFreeReal(char* out, float v);

}  // namespace records::detail
