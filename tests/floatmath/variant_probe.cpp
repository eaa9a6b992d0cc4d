// Which variants of its maths functions the C library took in this process:
// expf and sinf at inputs where the processor-specific (FMA) variant and the
// plain one round differently. Prints "expf plain|fma" and "sinf plain|fma".
// Built linked as the programs are and dynamically, so that a check can see
// that switching the variants off holds for both.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

float fromBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

std::uint32_t toBits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

const char* variant(std::uint32_t got, std::uint32_t plain, std::uint32_t fma) {
    return got == plain ? "plain" : got == fma ? "fma" : "unknown";
}

}  // namespace

int main() {
    // volatile: the compiler must not work the calls out itself.
    volatile std::uint32_t expIn = 0x4202422fu, sinIn = 0x4255b0a9u;
    const float e = expf(fromBits(expIn));
    const float s = sinf(fromBits(sinIn));
    std::printf("expf %s\nsinf %s\n", variant(toBits(e), 0x56fc9f1bu, 0x56fc9f1cu),
                variant(toBits(s), 0xbc7d08a8u, 0xbc7d08a9u));
    return 0;
}
