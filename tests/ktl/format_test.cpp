#include "ktl/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ktl {
namespace {

struct FreeCase {
    float value;
    const char* text;
};

TEST(KtlFreeNumber, WritesSevenSignificantDigitsWithItsBlanks) {
    const FreeCase cases[] = {
        {12345678.0f, " 1.234568E+07 "},  // eight digit positions: exponent form
        {0.00000005f, " 5E-08 "},         // seven leading zeros and a digit
        {0.0000001f, " .0000001 "},       // exactly seven positions stay plain
        {1234567.0f, " 1234567 "},
        {10000000.0f, " 1E+07 "},
        {9999999.5f, " 1E+07 "},  // rounding carries into an eighth position
        {0.5f, " .5 "},
        {-0.5f, "-.5 "},
        {-5.0f, "-5 "},
        {0.0f, " 0 "},
        {100.0f, " 100 "},
        {3.44754f, " 3.44754 "},
        {0.1f, " .1 "},  // 0.100000001... rounds to one digit
        {1.0f / 3.0f, " .3333333 "},
        {123.4567891f, " 123.4568 "},
        {-0.00012345678f, "-1.234568E-04 "},
        {2.5f, " 2.5 "},
        {1e-30f, " 1E-30 "},
        {3.0e38f, " 3E+38 "},
    };
    for (const auto& c : cases) EXPECT_EQ(freeNumber(c.value), c.text) << "value " << c.value;
}

struct TemplateCase {
    float value;
    const char* expected;
};

TEST(KtlTemplate, FixedFieldRoundsAlignsAndFlagsOverflow) {
    constexpr Template wide = "######.#";
    constexpr Template touchdown = "####.##";
    constexpr Template wind = "##.#";
    const TemplateCase wideCases[] = {
        {-5.0f, "    -5.0"},
        {999999.875f, "999999.9"},  // the Richardson replacement value
        {2500000.0f, "%2500000.0"},
        {0.04f, "     0.0"},
    };
    for (const auto& c : wideCases) EXPECT_EQ(fill(wide, {c.value}), c.expected) << c.value;
    EXPECT_EQ(fill(touchdown, {12345.6f}), "%12345.60");
    EXPECT_EQ(fill(touchdown, {1234.567f}), "1234.57");
    EXPECT_EQ(fill(wind, {2.25f}), " 2.3");  // exact half rounds away from zero
    EXPECT_EQ(fill(wind, {99.96f}), "%100.0");
    EXPECT_EQ(fill(wind, {-9.9f}), "-9.9");
    EXPECT_EQ(fill(wind, {-10.0f}), "%-10.0");
    EXPECT_EQ(fill(wind, {0.5f}), " 0.5");
}

// A negative value keeps its minus sign in its "#" position even when its
// digits round to zero; a negative zero is no negative value.
TEST(KtlTemplate, NegativeValueRoundingToZeroKeepsItsSign) {
    constexpr Template wind = "##.#";
    constexpr Template wide = "######.#";
    constexpr Template two = "###.##";
    constexpr Template whole = "####";
    constexpr Template fraction = ".##";
    const struct {
        const Template& tmpl;
        float value;
        const char* expected;
    } cases[] = {
        {wind, -0.04f, "-0.0"},        {wind, -0.05f, "-0.1"},  // rounds away from zero, as before
        {wind, 0.04f, " 0.0"},         {wind, -0.0f, " 0.0"},
        {wide, -0.04f, "    -0.0"},    {wide, -1.0E-30f, "    -0.0"},
        {wide, -1.4E-45f, "    -0.0"},  // the smallest subnormal
        {two, -0.004f, " -0.00"},      {whole, -0.4f, "  -0"},
        {fraction, -0.004f, "%-.00"},  // no "#" left for the sign: written in full
        {fraction, 0.004f, ".00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill(c.tmpl, {c.value}), c.expected) << c.tmpl.text() << " with " << c.value;
}

TEST(KtlTemplate, ExponentFieldKeepsSignPositionAndLeadingDigits) {
    constexpr Template five = "#.#####^^^^";
    constexpr Template four = "#.####^^^^";
    constexpr Template leading = "##.##^^^^";
    EXPECT_EQ(fill(five, {12345.6f}), " .12346E+05");
    EXPECT_EQ(fill(four, {12345.6f}), " .1235E+05");
    EXPECT_EQ(fill(five, {0.0034f}), " .34000E-02");
    EXPECT_EQ(fill(five, {-0.0034f}), "-.34000E-02");
    EXPECT_EQ(fill(five, {0.0f}), " .00000E+00");
    EXPECT_EQ(fill(five, {999999.9f}), " .10000E+07");  // rounding raises the exponent
    EXPECT_EQ(fill(four, {1.0f}), " .1000E+01");
    EXPECT_EQ(fill(leading, {12345.6f}), " 1.23E+04");
    EXPECT_EQ(fill(leading, {0.5f}), " 5.00E-01");
}

TEST(KtlTemplate, FillsFieldsLeftToRightAmongLiterals) {
    constexpr Template receptor = "#####.#  #.#####^^^^        !     ###.#     #.####^^^^";
    EXPECT_EQ(fill(receptor, {100.0f, 22129510.0f, "E", 5.0f, 7647.009f}),
              "  100.0   .22130E+08        E       5.0      .7647E+04");
    constexpr Template dense = "###.#    #   #   #   #   #   #";
    EXPECT_EQ(fill(dense, {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 2.0f, 1.0f}), "  1.0    1   1   0   1   2   1");
    constexpr Template letters = "!-!";
    EXPECT_EQ(fill(letters, {"Fine", ""}), "F- ");
    constexpr Template padded = "##.#   ";
    EXPECT_EQ(fill(padded, {3.0f}), " 3.0   ");
}

TEST(KtlTemplate, RejectsValuesThatDoNotMatchItsFields) {
    constexpr Template two = "#.# !";
    EXPECT_THROW(fill(two, {1.0f}), std::logic_error);
    EXPECT_THROW(fill(two, {1.0f, 2.0f}), std::logic_error);
    EXPECT_THROW(fill(two, {"A", 1.0f}), std::logic_error);
    EXPECT_EQ(two.valueCount(), 2u);
}

}  // namespace
}  // namespace ktl

// The digits of every field come from the exact decimal expansion of the
// float; the C library's "%.119e" of the value widened to double holds that
// expansion in full (every float's has at most 112 digits). Floats of every
// binary exponent, subnormals included, with random mantissas.
TEST(KtlExponentNumber, DigitsAreThoseOfTheExactExpansionRoundedHalfAwayFromZero) {
    std::uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (std::uint32_t biased = 0; biased < 255; ++biased) {
        for (int k = 0; k < 40; ++k) {
            const std::uint32_t mantissa = k == 0 ? 1u : k == 1 ? 0x7FFFFFu : next() >> 9;
            const std::uint32_t bits = (next() & 0x80000000u) | biased << 23 | mantissa;
            float value = 0.0f;
            std::memcpy(&value, &bits, sizeof value);
            char exact[160];
            std::snprintf(exact, sizeof exact, "%.119e", std::fabs(static_cast<double>(value)));
            std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 119);
            const int exp10 = std::atoi(std::strchr(exact, 'e') + 1);
            for (const int count : {1, 7, 20}) {
                std::string kept = digits.substr(0, static_cast<std::size_t>(count));
                int exponent = exp10 + 1;
                if (digits[static_cast<std::size_t>(count)] >= '5') {
                    std::size_t i = kept.size();
                    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
                    if (i == 0) {
                        kept.insert(kept.begin(), '1');
                        kept.pop_back();
                        ++exponent;
                    } else {
                        ++kept[i - 1];
                    }
                }
                char expected[64];
                std::snprintf(expected, sizeof expected, "%c.%sE%c%02d", value < 0.0f ? '-' : ' ', kept.c_str(),
                              exponent < 0 ? '-' : '+', std::abs(exponent));
                EXPECT_EQ(ktl::exponentNumber(value, 1, count), expected) << "bits " << std::hex << bits;
            }
        }
    }
}
