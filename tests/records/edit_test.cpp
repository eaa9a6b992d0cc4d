// Number editing: one table of fields and the text each must produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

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

}  // namespace
