// Number editing: one table of fields and the text each must produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "records/decimal.h"
#include "records/records.h"

namespace {

enum class Field { I, F, E, G };

struct EditCase {
    Field field;
    float r;         // value for F, E, G
    std::int32_t i;  // value for I
    int w, d;        // d is m for I (-1: none)
    int scale;
    const char* expected;
};

std::string edit(const EditCase& c) {
    switch (c.field) {
        case Field::I: return records::editI(c.i, c.w, c.d);
        case Field::F: return records::editF(c.r, c.w, c.d);
        case Field::E: return records::editE(c.r, c.w, c.d, c.scale);
        case Field::G: return records::editG(c.r, c.w, c.d, c.scale);
    }
    return {};
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Exact binary values quoted in the comments were worked out independently
// of the code under test (exact decimal expansion of the float).
const EditCase kCases[] = {
    // Fw.d
    {Field::F, 0.5f, 0, 8, 2, 0, "     .50"},
    {Field::F, 0.25f, 0, 6, 2, 0, "   .25"},
    {Field::F, -0.25f, 0, 6, 2, 0, "  -.25"},
    {Field::F, 0.4f, 0, 7, 0, 0, "     0."},
    {Field::F, 123.4f, 0, 7, 0, 0, "   123."},
    {Field::F, 99999.0f, 0, 7, 0, 0, " 99999."},
    {Field::F, 9999999.0f, 0, 7, 0, 0, "*******"},
    {Field::F, 0.0f, 0, 8, 4, 0, "   .0000"},
    {Field::F, 0.0f, 0, 5, 0, 0, "   0."},
    // 99.995f is 99.99500274..., above the half: the carry adds a digit.
    {Field::F, 99.995f, 0, 6, 2, 0, "100.00"},
    {Field::F, 99.995f, 0, 5, 2, 0, "*****"},
    {Field::F, -99.995f, 0, 7, 2, 0, "-100.00"},
    {Field::F, -99.995f, 0, 6, 2, 0, "******"},
    // Values that round to zero, and negative zero, carry no minus sign.
    {Field::F, -0.0004f, 0, 6, 2, 0, "   .00"},
    {Field::F, -0.0f, 0, 6, 2, 0, "   .00"},
    {Field::F, -0.4f, 0, 4, 0, 0, "  0."},
    {Field::F, -0.5f, 0, 4, 0, 0, " -1."},
    // Exact halves round away from zero (printf would give 2. and .12).
    {Field::F, 2.5f, 0, 4, 0, 0, "  3."},
    {Field::F, 0.125f, 0, 4, 2, 0, " .13"},
    {Field::F, -0.125f, 0, 5, 2, 0, " -.13"},
    {Field::F, 99999.5f, 0, 7, 0, 0, "100000."},
    {Field::F, 1.0f, 0, 1, 0, 0, "*"},
    {Field::F, 25.0f, 0, 10, 6, 0, " 25.000000"},
    // 0.1f is 0.100000001490116...: extra digits show the stored value.
    {Field::F, 0.1f, 0, 12, 10, 0, " .1000000015"},
    {Field::F, 3.4e38f, 0, 45, 1, 0, "    339999995214436424907732413799364296704.0"},
    // Ew.d
    {Field::E, 12345.0f, 0, 10, 4, 0, " .1235E+05"},
    {Field::E, 12345.0f, 0, 9, 3, 1, "1.235E+04"},
    {Field::E, -12345.0f, 0, 10, 3, 1, "-1.235E+04"},
    {Field::E, -12345.0f, 0, 9, 3, 1, "*********"},
    {Field::E, 0.0f, 0, 10, 4, 0, " .0000E+00"},
    {Field::E, 0.0f, 0, 9, 3, 1, "0.000E+00"},
    {Field::E, -0.0f, 0, 9, 3, 1, "0.000E+00"},
    {Field::E, 0.01234f, 0, 12, 3, 1, "   1.234E-02"},
    {Field::E, 9.9996f, 0, 9, 3, 1, "1.000E+01"},
    {Field::E, 1.0e-45f, 0, 12, 4, 0, "   .1401E-44"},
    {Field::E, 3.4e38f, 0, 10, 4, 0, " .3400E+39"},
    {Field::E, 12345.0f, 0, 10, 4, 2, "12.345E+03"},
    {Field::E, 12345.0f, 0, 11, 4, -1, "  .0123E+06"},
    {Field::E, 12345.0f, 0, 11, 4, -4, "***********"},
    // Gw.d in fixed form: 0.1 <= |v| < 10**d, d - e digits, 4 blanks after.
    {Field::G, 0.5f, 0, 12, 4, 0, "   .5000    "},
    {Field::G, 12.5f, 0, 12, 4, 0, "   12.50    "},
    {Field::G, 1234.5f, 0, 12, 4, 0, "   1235.    "},
    {Field::G, 0.0f, 0, 12, 4, 0, "   .0000    "},
    {Field::G, -0.0f, 0, 12, 4, 0, "   .0000    "},
    {Field::G, 0.25f, 0, 10, 4, 0, " .2500    "},
    {Field::G, -0.25f, 0, 10, 4, 0, "-.2500    "},
    // The form and digit count follow the stored value, before rounding.
    {Field::G, 9999.5f, 0, 12, 4, 0, "  10000.    "},
    {Field::G, 999.96f, 0, 10, 4, 0, "1000.0    "},
    {Field::G, 99.995f, 0, 10, 4, 0, "100.00    "},
    {Field::G, 0.995f, 0, 10, 4, 0, " .9950    "},
    {Field::G, 0.1f, 0, 10, 4, 0, " .1000    "},
    {Field::G, 9999.0f, 0, 10, 4, 0, " 9999.    "},
    {Field::G, -9999.5f, 0, 11, 4, 0, "-10000.    "},
    {Field::G, -9999.5f, 0, 10, 4, 0, "**********"},
    {Field::G, 12.5f, 0, 11, 4, 1, "  12.50    "},
    // Gw.d in exponent form, always w columns.
    {Field::G, 0.05f, 0, 12, 4, 0, "   .5000E-01"},
    {Field::G, 12345.0f, 0, 12, 4, 0, "   .1235E+05"},
    {Field::G, 0.05f, 0, 10, 4, 0, " .5000E-01"},
    {Field::G, 12345.0f, 0, 10, 4, 0, " .1235E+05"},
    {Field::G, 10000.0f, 0, 10, 4, 0, " .1000E+05"},
    {Field::G, 0.099999f, 0, 10, 4, 0, " .1000E+00"},
    {Field::G, 0.099996f, 0, 10, 4, 0, " .1000E+00"},
    {Field::G, 12340.0f, 0, 12, 4, 1, "  1.2340E+04"},
    {Field::G, -0.05f, 0, 10, 4, 0, "-.5000E-01"},
    // Iw and Iw.m
    {Field::I, 0, 7, 2, 2, 0, "07"},
    {Field::I, 0, 123, 2, 2, 0, "**"},
    {Field::I, 0, 42, 5, -1, 0, "   42"},
    {Field::I, 0, -42, 3, -1, 0, "-42"},
    {Field::I, 0, -42, 2, -1, 0, "**"},
    {Field::I, 0, -7, 4, 2, 0, " -07"},
    {Field::I, 0, 0, 3, -1, 0, "  0"},
    {Field::I, 0, 0, 3, 0, 0, "   "},
    {Field::I, 0, std::numeric_limits<std::int32_t>::min(), 11, -1, 0, "-2147483648"},
    {Field::I, 0, std::numeric_limits<std::int32_t>::min(), 10, -1, 0, "**********"},
    // Values that are not finite.
    {Field::F, kInf, 0, 8, 2, 0, "     Inf"},
    {Field::E, -kInf, 0, 10, 4, 0, "      -Inf"},
    {Field::G, std::nanf(""), 0, 12, 4, 0, "         NaN"},
    {Field::F, kInf, 0, 2, 0, 0, "**"},
};

TEST(NumberEditing, TableOfFields) {
    for (const EditCase& c : kCases) {
        const std::string got = edit(c);
        EXPECT_EQ(got, c.expected) << "field " << static_cast<int>(c.field) << " w=" << c.w << " d=" << c.d
                                   << " scale=" << c.scale << " r=" << c.r << " i=" << c.i;
        EXPECT_EQ(got.size(), static_cast<std::size_t>(c.w));
    }
}

// A float's own exponent never needs three digits, but a scale factor can
// push the written exponent past 99: the "E" is then dropped.
TEST(NumberEditing, ThreeDigitExponentDropsTheE) {
    // 3.4e38f = .339999995214436424907732413799364296704E+39 exactly; with -150P
    // the mantissa gets 150 zeros after the point and the exponent grows by 150.
    const std::string digits = "339999995214436424907732413799364296704" + std::string(11, '0');
    const std::string body = "." + std::string(150, '0') + digits + "+189";
    EXPECT_EQ(records::editE(3.4e38f, 255, 200, -150), std::string(255 - body.size(), ' ') + body);
    EXPECT_EQ(records::format("-150P, E255.200", 3.4e38f),
              std::vector<std::string>{records::editE(3.4e38f, 255, 200, -150)});

    // 1e-45f is the smallest float, .1401298...E-44; with 100P the exponent is -144.
    const std::string small = records::editE(1.0e-45f, 130, 120, 100);
    // 100 digits, the point, 21 digits and the exponent: 126 of 130 columns.
    EXPECT_EQ(small.substr(0, 9), "    14012");
    EXPECT_EQ(small.substr(104, 1), ".");
    EXPECT_EQ(small.substr(small.size() - 4), "-144");
    EXPECT_EQ(small.find('E'), std::string::npos);
}

// The fast digit generator must agree with the full expansion wherever the
// editing rounds: at fraction digit d for F, and to d or d + 1 significant
// digits for E and G.
TEST(NumberEditing, LeadingDigitsAgreeWithTheFullExpansion) {
    using records::detail::Digits;
    std::vector<float> values = {0.5f,     0.125f,   99.995f, 999.96f,     9999.5f,     0.099996f, 1.0e-30f, 1.0e-29f,
                                 1.2e-38f, 1.0e-45f, 3.4e38f, 16777215.0f, 16777216.0f, 0.1f,      2.5f};
    std::mt19937 gen(12345);
    while (values.size() < 4000) {
        const std::uint32_t bits = static_cast<std::uint32_t>(gen());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    auto same = [](Digits a, Digits b) {
        if (a.n != b.n || a.negative != b.negative) return false;
        if (a.n == 0) return true;
        return a.exp == b.exp &&
               std::string(a.d, static_cast<std::size_t>(a.n)) == std::string(b.d, static_cast<std::size_t>(b.n));
    };
    int mismatches = 0;
    for (float v : values) {
        for (int d = 0; d <= 9; ++d) {
            Digits full = records::detail::exactDigits(v);
            Digits fast = records::detail::leadingDigits(v, d + 1, 1 << 20);
            records::detail::roundDigits(full, full.exp + d);
            records::detail::roundDigits(fast, fast.exp + d);
            if (!same(full, fast) && ++mismatches < 10) ADD_FAILURE() << "F d=" << d << " v=" << v;
        }
        for (int d = 1; d <= 9; ++d) {
            for (int keep : {d, d + 1}) {
                Digits full = records::detail::exactDigits(v);
                Digits fast = records::detail::leadingDigits(v, 1 << 20, d + 2);
                records::detail::roundDigits(full, keep);
                records::detail::roundDigits(fast, keep);
                if (!same(full, fast) && ++mismatches < 10)
                    ADD_FAILURE() << "E d=" << d << " keep=" << keep << " v=" << v;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
