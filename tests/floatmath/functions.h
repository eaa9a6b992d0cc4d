// The functions under test by name, their fast and slow paths, and the
// exponents the models raise to.
#pragma once

#include <cmath>
#include <vector>

#include "floatmath/float_math.h"
#include "mpfr_reference.h"

namespace floatmath_test {

inline float call(Fn f, float x, float y = 0.0f) {
    switch (f) {
        case Fn::kExp: return floatmath::exp(x);
        case Fn::kLog: return floatmath::log(x);
        case Fn::kSin: return floatmath::sin(x);
        case Fn::kTan: return floatmath::tan(x);
        case Fn::kPow: return floatmath::pow(x, y);
    }
    return 0.0f;
}

// The C library's double function, the first step of each.
inline double doubleValue(Fn f, float x, float y = 0.0f) {
    const double xd = static_cast<double>(x);
    switch (f) {
        case Fn::kExp: return std::exp(xd);
        case Fn::kLog: return std::log(xd);
        case Fn::kSin: return std::sin(xd);
        case Fn::kTan: return std::tan(xd);
        case Fn::kPow: return std::pow(xd, static_cast<double>(y));
    }
    return 0.0;
}

// The slow path alone, for a finite x in the function's domain whose
// result is a finite float or its overflow (pow: x > 0).
inline float slow(Fn f, float x, float y = 0.0f) {
    using namespace floatmath::detail;
    const double xd = static_cast<double>(x);
    switch (f) {
        case Fn::kExp: return roundDD(expDD(DD{xd, 0.0}), false);
        case Fn::kLog: return roundDD(logDD(xd), false);
        case Fn::kSin: return sinSlow(x);
        case Fn::kTan: return tanSlow(x);
        case Fn::kPow: return powSlow(x, y);
    }
    return 0.0f;
}

// The distance of d from the midpoint beside it, relative to d; 1 when
// there is none (d a float, zero or not finite).
inline double midpointDistance(double d) {
    double m = 0.0;
    if (!floatmath::detail::midpointBeside(d, m)) return 1.0;
    return std::fabs(d - m) / std::fabs(d);
}

// Every exponent the models raise to: the constants of their formulas and
// the tables they read (wind-profile exponents, the rural sigma-z powers
// and their reciprocals, the rural sigma-y inversion powers).
inline std::vector<float> modelExponents() {
    std::vector<float> e = {0.333333f,  0.666667f,  0.75f,      0.6f,       0.4f,      0.625f, 0.25f, 0.375f, 0.166667f,
                            0.2f,       0.33333f,   0.5f,       0.478f,     0.92f,     0.70f,  0.89f, 0.61f,  0.73f,
                            1.5f,       1.85f,      0.15f,      2.0f,       -1.95f,    0.05f,  3.0f,  -0.5f,  -1.538f,
                            -0.65f,     -1.7f,      0.667f,     0.333f,     0.07f,     0.10f,  0.30f, 0.35f,  0.55f,
                            1.1235955f, 1.1086475f, 1.0905125f, 1.0881393f, 1.0857763f};
    const float b[] = {0.9447f,  1.0542f,  1.0932f,  1.1262f,  1.2644f,  1.4094f,  1.7283f,  2.1166f,
                       0.93198f, 0.98332f, 1.0971f,  0.91465f, 0.86974f, 0.81066f, 0.64403f, 0.60486f,
                       0.56589f, 0.51179f, 0.8366f,  0.81956f, 0.7566f,  0.63077f, 0.57154f, 0.50527f,
                       0.46713f, 0.37615f, 0.29592f, 0.81558f, 0.78407f, 0.68465f, 0.63227f, 0.54503f,
                       0.4649f,  0.41507f, 0.32681f, 0.27436f, 0.21716f};
    for (float v : b) {
        e.push_back(v);
        e.push_back(1.0f / v);
    }
    return e;
}

}  // namespace floatmath_test
