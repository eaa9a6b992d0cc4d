// Single-precision arithmetic that stops the run at the first failing
// operation instead of carrying an infinity or a NaN on:
//   a / 0                                   -> Failure{11}
//   a result too large for a float          -> Failure{6}
//   power(-8, 0.333), power(0, -1)          -> Failure{5}, Failure{11}
// Operands stay float throughout; nothing is widened to double.
#pragma once

#include <cmath>
#include <compare>

#include "floatmath/float_math.h"
#include "ktl/failure.h"

namespace ktl {

class Real {
public:
    constexpr Real() = default;
    constexpr Real(float v) : v_(v) {}  // NOLINT: floats mix freely into formulas
    constexpr float value() const { return v_; }

    friend Real operator+(Real a, Real b) { return checked(a.v_ + b.v_); }
    friend Real operator-(Real a, Real b) { return checked(a.v_ - b.v_); }
    friend Real operator*(Real a, Real b) { return checked(a.v_ * b.v_); }
    friend Real operator/(Real a, Real b) {
        if (b.v_ == 0.0f) throw Failure{code::kDivisionByZero};
        return checked(a.v_ / b.v_);
    }
    friend Real operator-(Real a) { return Real(-a.v_); }

    friend constexpr bool operator==(Real a, Real b) { return a.v_ == b.v_; }
    friend constexpr std::partial_ordering operator<=>(Real a, Real b) { return a.v_ <=> b.v_; }

private:
    friend Real power(Real base, Real exponent);
    static Real checked(float r) {
        if (std::isinf(r)) throw Failure{code::kOverflow};
        if (std::isnan(r)) throw Failure{code::kIllegalFunctionCall};
        return Real(r);
    }
    float v_ = 0.0f;
};

// base^exponent as a real power, even for a whole exponent.
inline Real power(Real base, Real exponent) {
    const float b = base.value();
    const float e = exponent.value();
    if (b < 0.0f && std::trunc(e) != e) throw Failure{code::kIllegalFunctionCall};
    if (b == 0.0f && e < 0.0f) throw Failure{code::kDivisionByZero};
    return Real::checked(floatmath::pow(b, e));
}

}  // namespace ktl
