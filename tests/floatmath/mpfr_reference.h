// The correctly rounded float of exp, log, sin, tan and pow, from MPFR:
// 24-bit precision with the exponent range of a float, subnormals rounded
// as a float rounds them.
#pragma once

#include <mpfr.h>

#include <cmath>

namespace floatmath_test {

enum class Fn { kExp, kLog, kSin, kTan, kPow };

inline const char* fnName(Fn f) {
    switch (f) {
        case Fn::kExp: return "exp";
        case Fn::kLog: return "log";
        case Fn::kSin: return "sin";
        case Fn::kTan: return "tan";
        case Fn::kPow: return "pow";
    }
    return "?";
}

// One per thread: MPFR's exponent range is per thread.
class Reference {
public:
    Reference() {
        mpfr_set_emin(-148);
        mpfr_set_emax(128);
        mpfr_inits2(24, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
    }
    ~Reference() { mpfr_clears(x_, y_, r_, static_cast<mpfr_ptr>(nullptr)); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    float operator()(Fn f, float x, float y = 0.0f) {
        mpfr_set_flt(x_, x, MPFR_RNDN);
        int t = 0;
        switch (f) {
            case Fn::kExp: t = mpfr_exp(r_, x_, MPFR_RNDN); break;
            case Fn::kLog: t = mpfr_log(r_, x_, MPFR_RNDN); break;
            case Fn::kSin: t = mpfr_sin(r_, x_, MPFR_RNDN); break;
            case Fn::kTan: t = mpfr_tan(r_, x_, MPFR_RNDN); break;
            case Fn::kPow:
                mpfr_set_flt(y_, y, MPFR_RNDN);
                t = mpfr_pow(r_, x_, y_, MPFR_RNDN);
                break;
        }
        t = mpfr_subnormalize(r_, t, MPFR_RNDN);
        return mpfr_get_flt(r_, MPFR_RNDN);
    }

private:
    mpfr_t x_, y_, r_;
};

// The same float, NaNs of any payload alike.
inline bool sameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace floatmath_test
