// The correctly rounded functions against MPFR: a sample of the long sweep
// (float_math_sweep), the slow path on its own, the special values, and
// inputs where the C library's float functions are known to round the
// other way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "functions.h"

using namespace floatmath_test;

namespace {

float bitsToFloat(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

std::uint32_t floatToBits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Every step-th float from lo to hi (bit patterns, same sign), and the
// ends, against MPFR; the number of differences.
int sweep(Reference& ref, Fn f, float lo, float hi, std::uint32_t step, float y = 0.0f) {
    std::uint32_t a = floatToBits(lo), b = floatToBits(hi);
    if (a > b) std::swap(a, b);
    int wrong = 0;
    for (std::uint64_t k = a; k <= b; k += step) {
        const float x = bitsToFloat(static_cast<std::uint32_t>(k));
        const float got = call(f, x, y), want = ref(f, x, y);
        if (!sameFloat(got, want)) {
            ADD_FAILURE() << fnName(f) << "(" << std::hexfloat << x << ", " << y << ") = " << got << ", want " << want;
            ++wrong;
        }
    }
    return wrong;
}

TEST(FloatMath, SampledModelRangesMatchMpfr) {
    // The ranges of float_math_sweep's "ranges" part, about 2 * 10^5
    // floats each; the step is odd so that every last bit is met.
    Reference ref;
    EXPECT_EQ(sweep(ref, Fn::kExp, -104.0f, -0.0f, 5647), 0);
    EXPECT_EQ(sweep(ref, Fn::kLog, 0x1p-149f, 0x1.fffffep127f, 10739), 0);
    EXPECT_EQ(sweep(ref, Fn::kSin, 0.0f, 4.0f, 5407), 0);
    EXPECT_EQ(sweep(ref, Fn::kTan, 0.0f, 2.0f, 5347), 0);
}

TEST(FloatMath, SampledModelPowersMatchMpfr) {
    // Each exponent of the models over bases from 2^-40 to 2^40, and the
    // whole powers of negative bases.
    Reference ref;
    for (float e : modelExponents()) EXPECT_EQ(sweep(ref, Fn::kPow, 0x1p-40f, 0x1p40f, 150001, e), 0) << e;
    for (float e : {2.0f, 3.0f}) EXPECT_EQ(sweep(ref, Fn::kPow, -0x1p-40f, -0x1p40f, 150001, e), 0) << e;
}

TEST(FloatMath, RandomFloatsMatchMpfr) {
    Reference ref;
    std::mt19937 g(20270105);
    int wrong = 0;
    for (int i = 0; i < 100000; ++i) {
        const float x = bitsToFloat(static_cast<std::uint32_t>(g()));
        for (Fn f : {Fn::kExp, Fn::kLog, Fn::kSin, Fn::kTan}) {
            const float got = call(f, x), want = ref(f, x);
            if (!sameFloat(got, want)) {
                ADD_FAILURE() << fnName(f) << "(" << std::hexfloat << x << ") = " << got << ", want " << want;
                ++wrong;
            }
        }
        const float b = std::fabs(x);
        const float y = std::ldexp(static_cast<float>(static_cast<std::int32_t>(g())), -28);
        const float got = call(Fn::kPow, b, y), want = ref(Fn::kPow, b, y);
        if (!sameFloat(got, want)) {
            ADD_FAILURE() << "pow(" << std::hexfloat << b << ", " << y << ") = " << got << ", want " << want;
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(FloatMath, SlowPathAloneMatchesMpfr) {
    // The slow path decides only the rare inputs near a midpoint; here it
    // answers for random ones, across the range of each function.
    Reference ref;
    std::mt19937 g(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int wrong = 0;
    auto check = [&](Fn f, float x, float y = 0.0f) {
        const float got = slow(f, x, y), want = ref(f, x, y);
        if (!sameFloat(got, want)) {
            ADD_FAILURE() << fnName(f) << " slow (" << std::hexfloat << x << ", " << y << ") = " << got << ", want "
                          << want;
            ++wrong;
        }
    };
    for (int i = 0; i < 20000; ++i) {
        const float any = bitsToFloat(static_cast<std::uint32_t>(g()));
        const float positive = std::fabs(any);
        check(Fn::kExp, 206.0f * unit(g) - 104.0f);
        check(Fn::kExp, std::ldexp(unit(g), -static_cast<int>(g() % 40)));
        if (std::isfinite(positive) && positive > 0.0f) check(Fn::kLog, positive);
        check(Fn::kLog, 1.0f + std::ldexp(unit(g) - 0.5f, -static_cast<int>(g() % 24)));
        if (std::isfinite(any)) {
            check(Fn::kSin, any);
            check(Fn::kTan, any);
        }
        check(Fn::kSin, 8.0f * unit(g) - 4.0f);
        check(Fn::kTan, 4.0f * unit(g) - 2.0f);
        const float base = std::ldexp(1.0f + unit(g), static_cast<int>(g() % 80) - 40);
        const float e = 8.0f * unit(g) - 4.0f;
        if (std::isfinite(std::pow(static_cast<double>(base), static_cast<double>(e)))) check(Fn::kPow, base, e);
    }
    // Near multiples of pi/2, where the reduction loses the most.
    for (float x : {0x1.921fb6p+0f, 0x1.921fb4p+0f, 0x1.921fb6p+1f, 0x1.2d97c8p+2f, 0x1.921fb6p+2f, 0x1.6a6ddep+12f,
                    0x1.8eaf16p+19f, 0x1.37a0fcp+31f, 0x1.4ed78p+100f, 0x1.fffffep+127f}) {
        check(Fn::kSin, x);
        check(Fn::kTan, x);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(FloatMath, InputsNearAMidpointTakeTheSlowPathAndRoundCorrectly) {
    // Found by float_math_sweep: the double value lies within 2^-46 of a
    // midpoint, so the fast path hands over.
    struct Case {
        Fn f;
        float x, y;
    };
    const Case cases[] = {
        {Fn::kExp, 0x1p-24f, 0.0f},         {Fn::kExp, -0x1.000002p-25f, 0.0f},
        {Fn::kLog, 0x1.504cf2p-126f, 0.0f}, {Fn::kSin, 0x1.d12ecep-12f, 0.0f},
        {Fn::kTan, 0x1.788f2p-1f, 0.0f},    {Fn::kPow, 0x1.682b2p+0f, 0.333333f},
        {Fn::kPow, 0x1.2a2032p+2f, 0.15f},  {Fn::kPow, 0x1.000002p+0f, 1.5f},
        {Fn::kPow, 0x1.0201p+0f, 1.5f},  // exactly a midpoint
        {Fn::kPow, 0x1.f82294p+0f, 0.5f},
    };
    Reference ref;
    for (const Case& c : cases) {
        EXPECT_LE(midpointDistance(doubleValue(c.f, c.x, c.y)), 0x1p-46) << fnName(c.f) << " " << c.x;
        EXPECT_TRUE(sameFloat(call(c.f, c.x, c.y), ref(c.f, c.x, c.y))) << fnName(c.f) << " " << std::hexfloat << c.x;
    }
}

TEST(FloatMath, WhereTheFloatLibraryRoundsTheOtherWay) {
    // Inputs of the models' own kind on which a float library was seen to
    // return the other neighbour.
    EXPECT_EQ(floatmath::tan(0x1.9d8d8ap-2f), 0x1.b59b7ep-2f);
    Reference ref;
    EXPECT_TRUE(sameFloat(floatmath::pow(3.2287602f, 0.15f), ref(Fn::kPow, 3.2287602f, 0.15f)));
}

TEST(FloatMath, SpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        Fn f;
        float x, y;
    };
    const Case cases[] = {
        {Fn::kExp, 0.0f, 0},
        {Fn::kExp, -0.0f, 0},
        {Fn::kExp, inf, 0},
        {Fn::kExp, -inf, 0},
        {Fn::kExp, nan, 0},
        {Fn::kExp, 88.72283f, 0},
        {Fn::kExp, 88.72284f, 0},
        {Fn::kExp, -103.97208f, 0},
        {Fn::kExp, -103.27893f, 0},
        {Fn::kExp, -87.33655f, 0},
        {Fn::kExp, tiny, 0},
        {Fn::kExp, -tiny, 0},
        {Fn::kExp, 0x1p-25f, 0},
        {Fn::kExp, -0x1p-25f, 0},
        {Fn::kLog, 0.0f, 0},
        {Fn::kLog, -0.0f, 0},
        {Fn::kLog, -1.0f, 0},
        {Fn::kLog, inf, 0},
        {Fn::kLog, -inf, 0},
        {Fn::kLog, nan, 0},
        {Fn::kLog, 1.0f, 0},
        {Fn::kLog, 0x1.fffffep-1f, 0},
        {Fn::kLog, 0x1.000002p+0f, 0},
        {Fn::kLog, tiny, 0},
        {Fn::kLog, big, 0},
        {Fn::kSin, 0.0f, 0},
        {Fn::kSin, -0.0f, 0},
        {Fn::kSin, inf, 0},
        {Fn::kSin, nan, 0},
        {Fn::kSin, tiny, 0},
        {Fn::kSin, -tiny, 0},
        {Fn::kSin, big, 0},
        {Fn::kSin, -big, 0},
        {Fn::kTan, 0.0f, 0},
        {Fn::kTan, -0.0f, 0},
        {Fn::kTan, -inf, 0},
        {Fn::kTan, nan, 0},
        {Fn::kTan, tiny, 0},
        {Fn::kTan, big, 0},
        {Fn::kTan, 0x1.921fb6p+0f, 0},
        {Fn::kTan, -0x1.921fb6p+0f, 0},
        {Fn::kPow, 0.0f, 0.5f},
        {Fn::kPow, -0.0f, 3.0f},
        {Fn::kPow, -0.0f, 2.0f},
        {Fn::kPow, 0.0f, -1.95f},
        {Fn::kPow, -8.0f, 3.0f},
        {Fn::kPow, -2.5f, 2.0f},
        {Fn::kPow, -8.0f, 0.333f},
        {Fn::kPow, 1.0f, nan},
        {Fn::kPow, nan, 0.0f},
        {Fn::kPow, nan, 2.0f},
        {Fn::kPow, inf, 0.5f},
        {Fn::kPow, inf, -0.5f},
        {Fn::kPow, -inf, 3.0f},
        {Fn::kPow, big, 2.0f},
        {Fn::kPow, big, 3.0f},
        {Fn::kPow, tiny, 0.5f},
        {Fn::kPow, 0x1p-75f, 2.0f},
        {Fn::kPow, 0x1p-50f, 3.0f},
        {Fn::kPow, 2.0f, 127.99999f},
        {Fn::kPow, 2.0f, -149.5f},
        // Exactly a midpoint: (1 + 2^-8)^3 and ((1 + 2^-8)^2)^1.5, to even.
        {Fn::kPow, 1.00390625f, 3.0f},
        {Fn::kPow, -1.00390625f, 3.0f},
        {Fn::kPow, 0x1.0201p+0f, 1.5f},
        {Fn::kPow, 0x1.001p+0f, 2.0f},
    };
    Reference ref;
    for (const Case& c : cases) {
        EXPECT_TRUE(sameFloat(call(c.f, c.x, c.y), ref(c.f, c.x, c.y)))
            << fnName(c.f) << "(" << std::hexfloat << c.x << ", " << c.y << ") = " << call(c.f, c.x, c.y) << ", want "
            << ref(c.f, c.x, c.y);
    }
}

}  // namespace
