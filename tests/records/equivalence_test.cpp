// The record writer against the reference writer (reference_writer.h),
// which edits from the full exact expansion of each float as strings: every
// field of a table of widths, digit counts and scale factors for floats of
// every exponent (subnormals included), values at and beside rounding
// halves and powers of ten, signed zeros, infinities, NaN and random bit
// patterns; and whole records of descriptions with tabs, literals, groups,
// scale factors and reversion, for random value lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/records.h"
#include "reference_writer.h"

namespace {

// Where the sanitizers slow every call down, fewer random values, and each
// chosen float in every twelfth field of the table only (from a different
// first field for each float), so that the tests stay quick there too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr int kRandomFloats = 10000;
constexpr int kRandomRecords = 1000;
constexpr std::size_t kTableStride = 12;
#else
constexpr int kRandomFloats = 150000;
constexpr int kRandomRecords = 8000;
constexpr std::size_t kTableStride = 1;
#endif

float fromBits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::uint32_t bitsOf(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// v and the floats on either side of it.
void withNeighbours(std::vector<float>& out, float v) {
    out.push_back(v);
    out.push_back(std::nextafter(v, std::numeric_limits<float>::infinity()));
    out.push_back(std::nextafter(v, -std::numeric_limits<float>::infinity()));
}

// Values where the editing is most likely to go wrong, and their negatives.
std::vector<float> chosenFloats() {
    std::vector<float> v = {0.0f,
                            std::numeric_limits<float>::infinity(),
                            std::nanf(""),
                            std::numeric_limits<float>::denorm_min(),
                            fromBits(0x007fffffu),  // largest subnormal
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::max()};
    // Every binary exponent, with the smallest and the largest mantissa:
    // both sides of each change of path in the digit generation.
    for (std::uint32_t biased = 1; biased < 255; ++biased) {
        v.push_back(fromBits(biased << 23));
        v.push_back(fromBits((biased << 23) | 0x7fffffu));
    }
    // Powers of ten and their neighbours.
    for (int p = -45; p <= 38; ++p) {
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", p);
        withNeighbours(v, std::strtof(text, nullptr));
    }
    // Halves in the last place shown, for 0 to 9 digits after the point:
    // n + 0.5 units, exact where the float can hold it, nearest otherwise;
    // and 10**p less half a unit in the d-th digit (where G changes form).
    for (int d = 0; d <= 9; ++d) {
        for (double n : {0.0, 1.0, 2.0, 9.0, 12.0, 99.0, 994.0, 999.0, 1234.0, 99999.0, 9999999.0}) {
            withNeighbours(v, static_cast<float>((n + 0.5) / std::pow(10.0, d)));
        }
        for (int p = -8; p <= 10; ++p)
            withNeighbours(v, static_cast<float>(std::pow(10.0, p) * (1.0 - 0.5 * std::pow(10.0, -d))));
    }
    // Exact binary halves: k/2, k/4 ... k/2**12.
    for (int j = 1; j <= 12; ++j)
        for (int k = 1; k < 40; k += 2) v.push_back(static_cast<float>(std::ldexp(k, -j)));
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
    return v;
}

enum class Kind { F, E, G };

struct Field {
    Kind kind;
    int d;
    int scale;
};

// Every field of the table.
std::vector<Field> fieldTable() {
    std::vector<Field> t;
    for (int d : {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 20, 50}) t.push_back({Kind::F, d, 0});
    for (int d : {1, 2, 3, 4, 6, 9, 12, 40})
        for (int k : {-3, -1, 0, 1, 2, 5}) t.push_back({Kind::E, d, k});
    for (int d : {1, 2, 3, 4, 5, 7, 9, 12})
        for (int k : {-1, 0, 1, 2}) t.push_back({Kind::G, d, k});
    return t;
}

std::string edited(const Field& f, float v, int w) {
    switch (f.kind) {
        case Kind::F: return records::editF(v, w, f.d);
        case Kind::E: return records::editE(v, w, f.d, f.scale);
        case Kind::G: return records::editG(v, w, f.d, f.scale);
    }
    return {};
}

std::string referenceEdited(const Field& f, float v, const reference::Exact& x, int w) {
    switch (f.kind) {
        case Kind::F: return reference::editF(v, x, w, f.d);
        case Kind::E: return reference::editE(v, x, w, f.d, f.scale);
        case Kind::G: return reference::editG(v, x, w, f.d, f.scale);
    }
    return {};
}

const char* kindLetter(Kind k) { return k == Kind::F ? "F" : k == Kind::E ? "E" : "G"; }

// Compares one field of v at the widths where it just fits, just does not,
// one column to spare, and 255; true when all agree.
class FieldChecker {
public:
    bool check(const Field& f, float v, const reference::Exact& x) {
        const std::string wide = referenceEdited(f, v, x, 255);
        const int body = 255 - static_cast<int>(wide.find_first_not_of(' ') == std::string::npos
                                                    ? 255
                                                    : wide.find_first_not_of(' '));
        bool same = true;
        for (int w : {1, body - 1, body, body + 1, 255}) {
            if (w < 1 || w > 255) continue;
            const std::string want = w == 255 ? wide : referenceEdited(f, v, x, w);
            const std::string got = edited(f, v, w);
            ++compared;
            if (got != want) {
                same = false;
                if (++failures <= 20)
                    ADD_FAILURE() << kindLetter(f.kind) << w << "." << f.d << " scale " << f.scale << " of "
                                  << std::hexfloat << v << std::defaultfloat << " (bits 0x" << std::hex << bitsOf(v)
                                  << std::dec << "): got \"" << got << "\", reference \"" << want << "\"";
            }
        }
        return same;
    }
    long compared = 0;
    int failures = 0;
};

TEST(WriterMatchesReference, EveryFieldOfTheTableForChosenFloats) {
    const std::vector<Field> table = fieldTable();
    FieldChecker checker;
    const std::vector<float> values = chosenFloats();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        const reference::Exact x = reference::expand(v);
        for (std::size_t j = i % kTableStride; j < table.size(); j += kTableStride) checker.check(table[j], v, x);
        const std::string want = reference::freeReal(v, x);
        EXPECT_EQ(records::freeReal(v), want) << std::hexfloat << v;
    }
    EXPECT_EQ(checker.failures, 0);
    EXPECT_GT(checker.compared, static_cast<long>(100000 / kTableStride));
}

TEST(WriterMatchesReference, RandomFloatsInRandomFields) {
    const std::vector<Field> table = fieldTable();
    std::mt19937 gen(20261225);
    // The digit counts that reports use most, more often.
    const Field common[] = {{Kind::F, 0, 0}, {Kind::F, 1, 0}, {Kind::F, 2, 0}, {Kind::F, 4, 0},
                            {Kind::G, 4, 0}, {Kind::G, 3, 0}, {Kind::E, 3, 1}, {Kind::E, 4, 0}};
    FieldChecker checker;
    for (int i = 0; i < kRandomFloats; ++i) {
        const float v = fromBits(static_cast<std::uint32_t>(gen()));
        const reference::Exact x = reference::expand(v);
        checker.check(common[gen() % std::size(common)], v, x);
        checker.check(table[gen() % table.size()], v, x);
        if (i % 8 == 0) {
            EXPECT_EQ(records::freeReal(v), reference::freeReal(v, x)) << std::hexfloat << v;
        }
    }
    EXPECT_EQ(checker.failures, 0);
}

TEST(WriterMatchesReference, Integers) {
    std::vector<std::int32_t> values = {0,
                                        1,
                                        -1,
                                        9,
                                        10,
                                        -10,
                                        99,
                                        100,
                                        12345,
                                        -12345,
                                        999999999,
                                        1000000000,
                                        std::numeric_limits<std::int32_t>::max(),
                                        std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::min() + 1};
    std::mt19937 gen(7);
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::int32_t>(gen()) >> (gen() % 32));
    int failures = 0;
    for (std::int32_t v : values) {
        for (int w = 1; w <= 13; ++w) {
            for (int m : {-1, 0, 1, 2, 5, 12}) {
                if (m > w) continue;
                const std::string want = reference::editI(v, w, m);
                if (records::editI(v, w, m) != want && ++failures <= 20)
                    ADD_FAILURE() << "I" << w << "." << m << " of " << v << ": got \"" << records::editI(v, w, m)
                                  << "\", reference \"" << want << "\"";
            }
        }
        EXPECT_EQ(records::freeInteger(v), reference::editI(v, 11));
    }
    EXPECT_EQ(failures, 0);
}

// ------------------------------------------------------------ whole records

// Descriptions that exercise each element: T back over fields and beyond
// the end, X past the end, doubled quotes, nested groups, scale factors
// carried across fields and reset, G with integers, A with and without a
// width, '/', reversion to the last top-level group, repeated literals.
const char* const kDescriptions[] = {
    "1X, F7.0, 2X, G10.4, 4X, I1, 4X, F4.1, 3X, F4.1, 4(2X, F6.1), 4X, A2",
    "T5, E12.4, T2, F6.2, T30, G10.3, 1P, E11.3, T1, I3, 60X",
    "'a''b', 2X, 3(F5.1, '|'), /, A, T3, A3, T90, 'end'",
    "1PE12.3, -1P, E12.4, 2P, G12.3, 0P, G9.2, F8.3",
    "'x', 2(I4.2, G8.2), I6.0",
    "I3, 2(F6.1, 2(E10.2, '/')), 'tail'",
    "A4, T2, A, T1, A1, 3X",
    "50X, F5.1, T10, 'ABC', T60, I2, T55, G9.2",
    "\"\"\"q\"\"\", 1P, 3(G11.4, 1X), /, 'next', E9.2",
    "F20.9, E30.20, G40.12",
    "2(1X, F3.0), 2(1X, G6.1)",
    "(3X, A5, /)",
    // Groups of one literal (written at once) and of more.
    "1X, 54('*'), 2('ab'), 3('x''y'), /, 2(2('-'), I2), T3, 4('='), 2(1X, '.')",
    "'abcdefgh', T2, 3('Z'), 80('-'), F6.1",
};

using records::Value;
using records::ValueKind;

Value randomReal(std::mt19937& gen) {
    Value v;
    v.kind = ValueKind::Real;
    switch (gen() % 4) {
        case 0: v.r = fromBits(static_cast<std::uint32_t>(gen())); break;
        case 1: v.r = static_cast<float>(static_cast<int>(gen() % 200001) - 100000) / 100.0f; break;
        case 2: v.r = std::ldexp(static_cast<float>(gen() % 1000), static_cast<int>(gen() % 60) - 40); break;
        default: v.r = static_cast<float>(static_cast<int>(gen() % 20001) - 10000) * 0.05f; break;
    }
    return v;
}

const char* const kTexts[] = {"", "A", "HS", "NO", "TEXT", "LONGER TEXT", "it's"};

// A value list for `fmt`: values of the kind each data element takes, in
// the order writing takes them (one value in 60 of another kind), as many
// as `count`, which may be more than one pass through the description.
std::vector<Value> valuesFor(const records::Format& fmt, std::size_t count, std::mt19937& gen) {
    std::vector<Value> out;
    const auto items = fmt.items();
    records::FormatGroups groups;
    std::size_t ip = 0;
    bool any = false;
    for (std::size_t guard = 0; out.size() < count && guard < 100000; ++guard) {
        if (ip == items.size()) {
            if (!any) break;
            ip = fmt.revertIndex();
            groups = {};
            continue;
        }
        if (fmt.stepOverGroup(ip, groups)) continue;
        const records::Item& it = items[ip++];
        if (!records::isDataItem(it.kind)) continue;
        any = true;
        for (int r = 0; r < it.repeat && out.size() < count; ++r) {
            ValueKind kind = ValueKind::Real;
            if (it.kind == records::ItemKind::Int || (it.kind == records::ItemKind::General && gen() % 3 == 0))
                kind = ValueKind::Integer;
            else if (it.kind == records::ItemKind::Text) kind = ValueKind::Text;
            if (gen() % 60 == 0) kind = static_cast<ValueKind>(gen() % 4);  // perhaps the wrong kind
            Value v;
            switch (kind) {
                case ValueKind::Integer:
                    v.kind = ValueKind::Integer;
                    v.i = static_cast<std::int32_t>(gen()) >> (gen() % 32);
                    break;
                case ValueKind::Text:
                    v.kind = ValueKind::Text;
                    v.text = kTexts[gen() % std::size(kTexts)];
                    break;
                case ValueKind::Logical:
                    v.kind = ValueKind::Logical;
                    v.logical = true;
                    break;
                default: v = randomReal(gen); break;
            }
            out.push_back(v);
        }
    }
    return out;
}

TEST(WriterMatchesReference, WholeRecordsOfRandomValues) {
    std::mt19937 gen(99);
    int failures = 0;
    int threw = 0;
    for (int i = 0; i < kRandomRecords; ++i) {
        const records::Format fmt = records::Format::fromText(kDescriptions[gen() % std::size(kDescriptions)]);
        const std::vector<Value> values = valuesFor(fmt, gen() % 40, gen);
        std::vector<std::string> want;
        std::string wantError;
        try {
            want = reference::format(fmt.view(), values);
        } catch (const records::FormatError& e) {
            wantError = e.what();
        }
        std::vector<std::string> got;
        std::string gotError;
        try {
            got = records::format(fmt, std::span<const Value>(values));
        } catch (const records::FormatError& e) {
            gotError = e.what();
        }
        // Written to a unit: the same records, or none at all on a fault.
        records::MemoryUnit unit;
        try {
            records::writeRecords(unit, fmt, std::span<const Value>(values));
        } catch (const records::FormatError&) {
        }
        if (!wantError.empty()) ++threw;
        const std::vector<std::string> wantWritten = wantError.empty() ? want : std::vector<std::string>{};
        if ((got != want || gotError != wantError || unit.lines != wantWritten) && ++failures <= 10) {
            ADD_FAILURE() << "description \"" << fmt.text() << "\" with " << values.size()
                          << " values: " << (got.empty() ? "(none)" : got.front()) << " | "
                          << (want.empty() ? "(none)" : want.front()) << " | " << gotError << " | " << wantError;
        }
    }
    EXPECT_EQ(failures, 0);
    // Some lists hold a value of the wrong kind, so the faults were compared too.
    EXPECT_GT(threw, kRandomRecords / 50);
}

TEST(WriterMatchesReference, FreeFormRecords) {
    std::mt19937 gen(5);
    for (int i = 0; i < 3000; ++i) {
        std::vector<Value> values;
        const std::size_t n = gen() % 12;
        for (std::size_t k = 0; k < n; ++k) {
            Value v;
            switch (gen() % 4) {
                case 0:
                    v.kind = ValueKind::Integer;
                    v.i = static_cast<std::int32_t>(gen()) >> (gen() % 32);
                    break;
                case 1:
                    v.kind = ValueKind::Text;
                    v.text = kTexts[gen() % std::size(kTexts)];
                    break;
                case 2:
                    v.kind = ValueKind::Logical;
                    v.logical = gen() % 2 == 0;
                    break;
                default: v = randomReal(gen); break;
            }
            values.push_back(v);
        }
        ASSERT_EQ(records::formatFree(std::span<const Value>(values)), reference::formatFree(values)) << "list " << i;
    }
}

}  // namespace
