#include "puff/physics.h"

#include <cmath>

#include "floatmath/float_math.h"

namespace puff {

Spread PUFFSIG(float X, int K) {
    const float XM = 1000.0f * X;
    Spread s;
    if (K == 2) {
        s.SY = 0.06f * floatmath::pow(XM, 0.92f);
        s.SZ = 0.15f * floatmath::pow(XM, 0.70f);
    } else if (K == 3) {
        s.SY = 0.02f * floatmath::pow(XM, 0.89f);
        s.SZ = 0.05f * floatmath::pow(XM, 0.61f);
    } else {
        s.SY = 0.14f * floatmath::pow(XM, 0.92f);
        s.SZ = 0.53f * floatmath::pow(XM, 0.73f);
    }
    return s;
}

float AVGFAC(float Z) {
    // Normal probability by the Abramowitz and Stegun polynomial 26.2.17.
    constexpr float b1 = 0.319381530f;
    constexpr float b2 = -0.356563782f;
    constexpr float b3 = 1.781477937f;
    constexpr float b4 = -1.821255978f;
    constexpr float b5 = 1.330274429f;

    const float E = -(Z * Z) / 2.0f;
    const float PHI = E > -80.0f ? floatmath::exp(E) : 0.0f;
    const float T = 1.0f / (1.0f + 0.2316419f * Z);
    // Powers as plain products taken left to right: for small Z the result
    // divides a difference of nearly equal numbers by Z, so the way the
    // powers are formed shows in the printed digits.
    const float T2 = T * T;
    const float T3 = T * T * T;
    const float T4 = T * T * T * T;
    const float T5 = T * T * T * T * T;
    const float S = b2 * T2 + b3 * T3 + b4 * T4 + b5 * T5 + b1 * T;
    const float QN = S * (1.0f / std::sqrt(6.28318f)) * PHI;
    const float P = 1.0f - QN;
    return ((P - 0.5f) * 2.0f) / (Z * 0.797884f);
}

float PUFFCON(float Q, float H, float X, int K, float U, float TS, float SZ0, float SR0, float TWOPI) {
    Spread s = PUFFSIG(X, K);
    const float SZ = std::sqrt(s.SZ * s.SZ + SZ0 * SZ0);
    const float SY = std::sqrt(s.SY * s.SY + SR0 * SR0);
    const float A = -((H / SZ) * (H / SZ)) * 0.5f;
    const float E = A > -80.0f ? floatmath::exp(A) : 0.0f;
    const float G = 2.0f / floatmath::pow(TWOPI, 1.5f);
    float C = (Q * G / (SY * SY * SZ)) * E;
    C = C * AVGFAC(TS * U / (SY * 2.0f));
    return C;
}

float PUFFCON(float Q, float H, float X, int K, float U, float TS, float SZ0, float SR0) {
    return PUFFCON(Q, H, X, K, U, TS, SZ0, SR0, 6.2831855f);
}

float PUFFMIX(float Q, float /*H*/, float X, int K, float U, float TS, float SR0, float ZMIX) {
    const Spread s = PUFFSIG(X, K);
    const float SY = std::sqrt(s.SY * s.SY + SR0 * SR0);
    float C = (Q * 0.15915494f) / ((ZMIX * SY) * SY);
    C = C * AVGFAC(TS * U / (SY * 2.0f));
    return C;
}

}  // namespace puff
