// The long check of the correctly rounded functions, run by hand
// (scripts/float-math-sweep.sh); the tests run a sample of it.
//
//   float_math_sweep [--threads N] [--random N] [--pow-binades E] [--part NAME]...
//
// Parts (all by default):
//   ranges   every float of the ranges the models feed each function,
//            each against MPFR
//   all      every one of the 2^32 floats for exp, log, sin and tan
//            (screened, see below)
//   powers   every float in [2^-E, 2^E] (--pow-binades, 40 by default)
//            raised to each exponent the models use (their bases are
//            lengths, speeds, fluxes and ratios of them, inside the default
//            range), and every negative one in [-2^E, -2^-E] to 2 and 3
//            (screened)
//   random   N random floats (N pairs for pow) against MPFR (default 10^8)
//
// Screened: where the C library's double value lies further than 2^-30 of
// its magnitude from every midpoint between two floats, its rounding is
// the correctly rounded float (a double function is far closer than that
// to the exact value), and the result must equal it; every other input,
// which takes in all those the functions' slow path, is checked against
// MPFR. Prints what it checked and every input that differs.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "functions.h"

using namespace floatmath_test;

namespace {

struct Tally {
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> againstMpfr{0};
    std::atomic<std::uint64_t> slowPath{0};
    std::atomic<std::uint64_t> wrong{0};
};

std::mutex printLock;
std::atomic<std::uint64_t> totalWrong{0};

void report(Fn f, float x, float y, float got, float want) {
    std::lock_guard<std::mutex> lock(printLock);
    if (f == Fn::kPow)
        std::printf("  WRONG pow(%a, %a) = %a, correctly rounded %a\n", static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(got), static_cast<double>(want));
    else
        std::printf("  WRONG %s(%a) = %a, correctly rounded %a\n", fnName(f), static_cast<double>(x),
                    static_cast<double>(got), static_cast<double>(want));
}

void checkOne(Reference& ref, Tally& t, Fn f, float x, float y, bool screened) {
    const float got = call(f, x, y);
    const double d = doubleValue(f, x, y);
    const double dist = midpointDistance(d);
    if (dist <= 0x1p-46 && t.slowPath.fetch_add(1, std::memory_order_relaxed) < 3) {
        std::lock_guard<std::mutex> lock(printLock);
        std::printf("  slow path: %s(%a, %a)\n", fnName(f), static_cast<double>(x), static_cast<double>(y));
    }
    float want;
    if (screened && dist > 0x1p-30) {
        want = static_cast<float>(d);
    } else {
        want = ref(f, x, y);
        t.againstMpfr.fetch_add(1, std::memory_order_relaxed);
    }
    t.checked.fetch_add(1, std::memory_order_relaxed);
    if (!sameFloat(got, want)) {
        t.wrong.fetch_add(1, std::memory_order_relaxed);
        totalWrong.fetch_add(1, std::memory_order_relaxed);
        report(f, x, y, got, want);
    }
}

// Runs body(ref, index) for index in [0, count) over the threads.
template <class Body>
void parallel(std::uint64_t count, int threads, Body body) {
    std::atomic<std::uint64_t> next{0};
    const std::uint64_t step = 1 << 16;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            Reference ref;
            for (;;) {
                const std::uint64_t from = next.fetch_add(step);
                if (from >= count) break;
                const std::uint64_t to = std::min(count, from + step);
                for (std::uint64_t k = from; k < to; ++k) body(ref, k);
            }
        });
    for (auto& th : pool) th.join();
}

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

// Every float with bits from lo to hi (both included, same sign).
void sweepBits(const char* what, Fn f, std::uint32_t lo, std::uint32_t hi, float y, bool screened, int threads) {
    Tally t;
    const auto start = std::chrono::steady_clock::now();
    parallel(static_cast<std::uint64_t>(hi) - lo + 1, threads, [&](Reference& ref, std::uint64_t k) {
        checkOne(ref, t, f, bitsToFloat(static_cast<std::uint32_t>(lo + k)), y, screened);
    });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %12" PRIu64 " checked, %10" PRIu64 " against MPFR, %6" PRIu64 " slow path, %" PRIu64
                " wrong (%.0f s)\n",
                what, t.checked.load(), t.againstMpfr.load(), t.slowPath.load(), t.wrong.load(), s);
    std::fflush(stdout);
}

void range(Fn f, float lo, float hi, int threads) {
    // lo <= hi, the floats between them; a range across zero in two parts.
    char what[96];
    std::snprintf(what, sizeof what, "%s over [%g, %g]", fnName(f), static_cast<double>(lo), static_cast<double>(hi));
    if (lo < 0.0f && hi >= 0.0f) {
        sweepBits(what, f, 0x80000000u, floatToBits(lo), 0.0f, false, threads);
        sweepBits(what, f, 0u, floatToBits(hi), 0.0f, false, threads);
    } else if (lo < 0.0f) {
        sweepBits(what, f, floatToBits(hi), floatToBits(lo), 0.0f, false, threads);
    } else {
        sweepBits(what, f, floatToBits(lo), floatToBits(hi), 0.0f, false, threads);
    }
}

void randomPart(Fn f, std::uint64_t n, int threads) {
    Tally t;
    const auto start = std::chrono::steady_clock::now();
    parallel(n, threads, [&](Reference& ref, std::uint64_t k) {
        // A generator per input, seeded by its index: the same inputs for
        // any number of threads.
        std::mt19937_64 g(k * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(f));
        const std::uint64_t r = g();
        float x = bitsToFloat(static_cast<std::uint32_t>(r));
        float y = 0.0f;
        if (f == Fn::kPow) {
            // Half with any y, half with a moderate one (|y| < 8), whose
            // results are mostly finite.
            x = std::fabs(x);
            y = (r >> 63) ? bitsToFloat(static_cast<std::uint32_t>(r >> 32))
                          : std::ldexp(static_cast<float>(static_cast<std::int32_t>(r >> 32)), -28);
        }
        checkOne(ref, t, f, x, y, false);
    });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-44s %12" PRIu64 " checked, %10" PRIu64 " against MPFR, %6" PRIu64 " slow path, %" PRIu64
                " wrong (%.0f s)\n",
                (std::string(fnName(f)) + " random").c_str(), t.checked.load(), t.againstMpfr.load(), t.slowPath.load(),
                t.wrong.load(), s);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 6;
    std::uint64_t randomCount = 100000000;
    int powBinades = 40;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--random" && i + 1 < argc) {
            randomCount = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--pow-binades" && i + 1 < argc) {
            powBinades = std::atoi(argv[++i]);
        } else if (a == "--part" && i + 1 < argc) {
            parts.push_back(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: float_math_sweep [--threads N] [--random N] [--pow-binades E] [--part ranges|all|powers|random]...\n");
            return 2;
        }
    }
    if (threads < 1) threads = 1;
    auto want = [&](const char* p) {
        if (parts.empty()) return true;
        for (const auto& q : parts)
            if (q == p) return true;
        return false;
    };
    const Fn univariate[] = {Fn::kExp, Fn::kLog, Fn::kSin, Fn::kTan};
    if (want("ranges")) {
        // exp: the models take e^x of x <= 0 only (minus a square or a
        // ratio of positive lengths); below -104 the result rounds to 0.
        range(Fn::kExp, -104.0f, 0.0f, threads);
        // log: of a distance, any positive float.
        range(Fn::kLog, 0x1p-149f, 0x1.fffffep127f, threads);
        // sin: of sqrt(s) x / u with x at most pi u / sqrt(s).
        range(Fn::kSin, 0.0f, 4.0f, threads);
        // tan: of a spread angle in radians, between 0 and 90 degrees.
        range(Fn::kTan, 0.0f, 2.0f, threads);
    }
    if (want("all")) {
        for (Fn f : univariate) {
            char what[64];
            std::snprintf(what, sizeof what, "%s over every float", fnName(f));
            sweepBits(what, f, 0u, 0x7fffffffu, 0.0f, true, threads);
            sweepBits(what, f, 0x80000000u, 0xffffffffu, 0.0f, true, threads);
        }
    }
    if (want("powers")) {
        if (powBinades < 1 || powBinades > 126) powBinades = 40;
        const float lo = std::ldexp(1.0f, -powBinades), hi = std::ldexp(1.0f, powBinades);
        for (float e : modelExponents()) {
            char what[64];
            std::snprintf(what, sizeof what, "pow([2^-%d, 2^%d], %.9g)", powBinades, powBinades,
                          static_cast<double>(e));
            sweepBits(what, Fn::kPow, floatToBits(lo), floatToBits(hi), e, true, threads);
        }
        for (float e : {2.0f, 3.0f}) {
            char what[64];
            std::snprintf(what, sizeof what, "pow(-[2^-%d, 2^%d], %.9g)", powBinades, powBinades,
                          static_cast<double>(e));
            sweepBits(what, Fn::kPow, floatToBits(-lo), floatToBits(-hi), e, true, threads);
        }
    }
    if (want("random")) {
        for (Fn f : {Fn::kExp, Fn::kLog, Fn::kSin, Fn::kTan, Fn::kPow}) randomPart(f, randomCount, threads);
    }
    std::printf("%s\n", totalWrong.load() == 0 ? "all correctly rounded" : "SOME RESULTS WRONG");
    return totalWrong.load() == 0 ? 0 : 1;
}
