// KTL's number output against the reference (format_reference.cpp, which
// expands every float in full before rounding): the free format and the
// fixed and exponent fields of a table of shapes, for floats of every
// binary exponent (subnormals included), values at and beside rounding
// halves and powers of ten, signed zeros, infinities, NaN and random bit
// patterns; and whole template lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format_reference.h"
#include "ktl/format.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
// A sanitizer build runs a tenth of the random floats. The later tests divide this count by 4 and
// by 10, so they shrink with it.
constexpr int kRandomFloats = 20000;
#else
constexpr int kRandomFloats = 200000;
#endif

// Copying the bytes gives the float with exactly these bits, where a cast would convert the number
// and a pointer cast would break the aliasing rules.
float fromBits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::vector<float> chosenFloats() {
    std::vector<float> v = {0.0f,
                            std::numeric_limits<float>::infinity(),
                            std::nanf(""),
                            std::numeric_limits<float>::denorm_min(),
                            fromBits(0x007fffffu),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::max()};
    for (std::uint32_t biased = 1; biased < 255; ++biased) {
        v.push_back(fromBits(biased << 23));
        v.push_back(fromBits((biased << 23) | 0x7fffffu));
    }
    auto withNeighbours = [&v](float x) {
        v.push_back(x);
        v.push_back(std::nextafter(x, std::numeric_limits<float>::infinity()));
        v.push_back(std::nextafter(x, -std::numeric_limits<float>::infinity()));
    };
    for (int p = -45; p <= 38; ++p) {
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", p);
        withNeighbours(std::strtof(text, nullptr));
    }
    for (int d = 0; d <= 8; ++d) {
        for (double n : {0.0, 1.0, 2.0, 9.0, 12.0, 99.0, 999.0, 1234.0, 99999.0, 9999999.0})
            withNeighbours(static_cast<float>((n + 0.5) / std::pow(10.0, d)));
        for (int p = -8; p <= 10; ++p)
            withNeighbours(static_cast<float>(std::pow(10.0, p) * (1.0 - 0.5 * std::pow(10.0, -d))));
    }
    for (int j = 1; j <= 12; ++j)
        for (int k = 1; k < 40; k += 2) v.push_back(static_cast<float>(std::ldexp(k, -j)));
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
    return v;
}

// The shapes of fields: "#" before the point, after it, and whether there
// is a point (fixed), or the exponent form.
struct Shape {
    bool exponent;
    int integerPositions;
    int fractionDigits;
    // Read for fixed shapes alone; the exponent form takes no such argument.
    bool point;
};

const Shape kShapes[] = {
    {false, 6, 1, true}, {false, 4, 2, true}, {false, 0, 2, true}, {false, 3, 0, true},  {false, 5, 0, false},
    {false, 2, 5, true}, {false, 1, 8, true}, {false, 8, 3, true}, {false, 0, 12, true}, {true, 1, 5, false},
    {true, 1, 4, false}, {true, 2, 2, false}, {true, 1, 1, false}, {true, 3, 7, false},  {true, 1, 20, false},
};

// Compares text rather than numbers, so NaN and signed zeros are checked like other values. One
// Checker gathers the counts for a whole test.
struct Checker {
    void check(float v, const Shape& s) {
        const std::string got = s.exponent ? ktl::exponentNumber(v, s.integerPositions, s.fractionDigits)
                                           : ktl::fixedNumber(v, s.integerPositions, s.fractionDigits, s.point);
        const std::string want = s.exponent
                                     ? ktl_reference::exponentNumber(v, s.integerPositions, s.fractionDigits)
                                     : ktl_reference::fixedNumber(v, s.integerPositions, s.fractionDigits, s.point);
        ++compared;
        // The count rises only on a mismatch and goes on past 20, while messages stop there; the
        // closing check on failures still shows the full total.
        if (got != want && ++failures <= 20)
            ADD_FAILURE() << (s.exponent ? "exponent " : "fixed ") << s.integerPositions << "." << s.fractionDigits
                          << " of " << std::hexfloat << v << ": got \"" << got << "\", reference \"" << want << "\"";
    }
    void checkFree(float v) {
        const std::string got = ktl::freeNumber(v);
        const std::string want = ktl_reference::freeNumber(v);
        if (got != want && ++failures <= 20)
            ADD_FAILURE() << "free of " << std::hexfloat << v << ": got \"" << got << "\", reference \"" << want
                          << "\"";
    }
    // Counts the calls of check, not those of checkFree, though both add to failures.
    long compared = 0;
    int failures = 0;
};

TEST(KtlNumbersMatchReference, EveryShapeForChosenFloats) {
    Checker c;
    for (float v : chosenFloats()) {
        c.checkFree(v);
        for (const Shape& s : kShapes) c.check(v, s);
    }
    EXPECT_EQ(c.failures, 0);
    // Guards against a list that has shrunk unnoticed: about 3580 floats times 15 shapes makes
    // some 53700 comparisons.
    EXPECT_GT(c.compared, 20000);
}

TEST(KtlNumbersMatchReference, RandomFloatsInRandomShapes) {
    // The fixed seed repeats the same sequence on each run, so a reported mismatch can be
    // reproduced.
    std::mt19937 gen(1225);
    Checker c;
    for (int i = 0; i < kRandomFloats; ++i) {
        const float v = fromBits(static_cast<std::uint32_t>(gen()));
        c.check(v, kShapes[gen() % std::size(kShapes)]);
        if (i % 4 == 0) c.checkFree(v);
    }
    EXPECT_EQ(c.failures, 0);
}

// Values of the sizes the report shows: concentrations, distances, speeds.
TEST(KtlNumbersMatchReference, ReportSizedValues) {
    std::mt19937 gen(77);
    Checker c;
    for (int i = 0; i < kRandomFloats / 4; ++i) {
        // Thousandths from 0 to 99.999, scaled by 2^-30 to 2^19, reach about 52 million.
        const float v = std::ldexp(static_cast<float>(gen() % 100000) / 1000.0f, static_cast<int>(gen() % 50) - 30);
        c.checkFree(v);
        // The sign is drawn anew for each shape, so one value may be checked with both signs.
        for (const Shape& s : kShapes) c.check(gen() % 2 ? v : -v, s);
    }
    EXPECT_EQ(c.failures, 0);
}

// Whole lines: templates with fields of each kind among literals, values
// that fit, that overflow into "%", negatives rounding to zero.
TEST(KtlNumbersMatchReference, FilledTemplates) {
    // The values passed to fill must match the fields in number, kind and order: here two numbers,
    // a text for "!", then a number.
    static constexpr ktl::Template kLine = "  ####.##   #.####^^^^  !  ##.# %";
    static constexpr ktl::Template kNoPoint = "#####  .##  ###  ##^^^^";
    static constexpr ktl::Template kWide = "######.#  #.#####^^^^";
    std::mt19937 gen(4);
    int failures = 0;
    auto value = [&gen]() {
        switch (gen() % 3) {
            case 0: return fromBits(static_cast<std::uint32_t>(gen()));
            // The cast to int comes before the subtraction, which would wrap around in unsigned
            // arithmetic. The result lies between -1000 and 1000.
            case 1: return static_cast<float>(static_cast<int>(gen() % 2000001) - 1000000) / 1000.0f;
            default: return std::ldexp(static_cast<float>(gen() % 100000) / 1000.0f, static_cast<int>(gen() % 40) - 20);
        }
    };
    // An empty text, one that just fits the single position of "!", and one that is cut to its
    // first letter.
    const char* texts[] = {"", "A", "Stable"};
    for (int i = 0; i < kRandomFloats / 10; ++i) {
        const float a = value(), b = value(), c = value();
        const char* t = texts[gen() % 3];
        const std::string got[] = {ktl::fill(kLine, {a, b, t, c}), ktl::fill(kNoPoint, {a, b, c, a}),
                                   ktl::fill(kWide, {b, c})};
        // Same order as got, since the loop below pairs the two arrays by index.
        const std::string want[] = {ktl_reference::fill(kLine, {a, b, t, c}),
                                    ktl_reference::fill(kNoPoint, {a, b, c, a}), ktl_reference::fill(kWide, {b, c})};
        for (int k = 0; k < 3; ++k)
            if (got[k] != want[k] && ++failures <= 20)
                ADD_FAILURE() << "got \"" << got[k] << "\", reference \"" << want[k] << "\"";
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
