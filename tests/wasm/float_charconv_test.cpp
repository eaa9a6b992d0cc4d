// The WebAssembly build's floating-point to_chars and from_chars
// (wasm/compat/float_charconv.h) against the standard library of this
// build, on a sample of every float and double pattern and on the texts a
// reader meets at its edges: the same text and the same value, bit for bit.
#include "float_charconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

enum class Call { Plain, Format, Precision };
struct Case {
    const char* name;
    Call call;
    std::chars_format format;
    int precision;
};
constexpr Case kCases[] = {
    {"shortest", Call::Plain, std::chars_format::general, 0},
    {"fixed", Call::Format, std::chars_format::fixed, 0},
    {"scientific", Call::Format, std::chars_format::scientific, 0},
    {"general", Call::Format, std::chars_format::general, 0},
    {"hex", Call::Format, std::chars_format::hex, 0},
    {"scientific 7", Call::Precision, std::chars_format::scientific, 7},
    {"scientific 120", Call::Precision, std::chars_format::scientific, 120},
    {"fixed 3", Call::Precision, std::chars_format::fixed, 3},
};

// Random bit patterns (every class of value), and the small whole and
// decimal numbers inputs are made of.
template <class T, class Bits>
T sample(std::mt19937_64& g, int i) {
    if (i % 3 == 0) return static_cast<T>(static_cast<double>(g() % 100000) / static_cast<double>(1 + g() % 1000));
    if (i % 7 == 0) return static_cast<T>(g() % 100000);
    const Bits bits = static_cast<Bits>(g());
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

template <class T, class Bits>
void compareAll(int count) {
    std::mt19937_64 g(20270105);
    for (const Case& c : kCases) {
        int wrong = 0;
        for (int i = 0; i < count; ++i) {
            const T v = sample<T, Bits>(g, i);
            char a[700], b[700];
            std::to_chars_result ra{}, rb{};
            if (c.call == Call::Plain) {
                ra = std::to_chars(a, a + sizeof a, v);
                rb = plume_compat::toChars(b, b + sizeof b, v, c.format, true);
            } else if (c.call == Call::Format) {
                ra = std::to_chars(a, a + sizeof a, v, c.format);
                rb = plume_compat::toChars(b, b + sizeof b, v, c.format, false);
            } else {
                ra = std::to_chars(a, a + sizeof a, v, c.format, c.precision);
                rb = plume_compat::toChars(b, b + sizeof b, v, c.format, c.precision);
            }
            const std::string ta(a, ra.ptr), tb(b, rb.ptr);
            if (ta != tb && ++wrong <= 3) ADD_FAILURE() << c.name << ": " << ta << " written as " << tb;
            // Read back, in the formats that read every text they write.
            if ((c.call == Call::Plain || c.format == std::chars_format::hex) && !std::isnan(v)) {
                const auto f = c.call == Call::Plain ? std::chars_format::general : c.format;
                T x = 0, y = 0;
                const auto pa = std::from_chars(ta.data(), ta.data() + ta.size(), x, f);
                const auto pb = plume_compat::fromChars(ta.data(), ta.data() + ta.size(), y, f);
                if ((pa.ptr != pb.ptr || pa.ec != pb.ec || std::memcmp(&x, &y, sizeof x)) && ++wrong <= 3)
                    ADD_FAILURE() << c.name << ": " << ta << " read differently";
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(FloatCharconv, FloatsWriteAndReadAsTheStandardLibrary) { compareAll<float, std::uint32_t>(40000); }
TEST(FloatCharconv, DoublesWriteAndReadAsTheStandardLibrary) { compareAll<double, std::uint64_t>(40000); }

// Where a reader stops, what it refuses and when a value is out of range.
TEST(FloatCharconv, TextsAtTheEdgesReadAsTheStandardLibrary) {
    const char* texts[] = {"1e-50",        "1e50",  "-0",    "+1",    "1e",     "1.5e+",    "inf",   "-Infinity",
                           "nan(abc)",     "nAn",   "",      ".",     "-.5",    "5.",       "0e999", "1e-46",
                           "3.4028236e38", "00012", "1.2.3", "1e+5x", "1e-400", "4.9e-324", " 1",    "0x1p3"};
    for (const char* t : texts) {
        const char* end = t + std::strlen(t);
        float fa = 7, fb = 7;
        const auto a = std::from_chars(t, end, fa);
        const auto b = plume_compat::fromChars(t, end, fb, std::chars_format::general);
        EXPECT_EQ(a.ptr - t, b.ptr - t) << t;
        EXPECT_EQ(a.ec, b.ec) << t;
        EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << t << ": " << fa << " read as " << fb;
        double da = 7, db = 7;
        const auto c = std::from_chars(t, end, da);
        const auto d = plume_compat::fromChars(t, end, db, std::chars_format::general);
        EXPECT_EQ(c.ptr - t, d.ptr - t) << t;
        EXPECT_EQ(c.ec, d.ec) << t;
        EXPECT_EQ(std::memcmp(&da, &db, sizeof da), 0) << t;
    }
}

// A buffer too small is refused as the standard library refuses it.
TEST(FloatCharconv, ShortBufferIsRefused) {
    char buf[4];
    const auto a = plume_compat::toChars(buf, buf + sizeof buf, 123.456f, std::chars_format::general, true);
    EXPECT_EQ(a.ec, std::errc::value_too_large);
    EXPECT_EQ(a.ptr, buf + sizeof buf);
    const auto b = std::to_chars(buf, buf + sizeof buf, 123.456f);
    EXPECT_EQ(b.ec, std::errc::value_too_large);
}

}  // namespace
