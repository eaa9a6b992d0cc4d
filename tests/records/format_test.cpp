// Laying values out by record descriptions: elements, groups, '/',
// reversion, and the faults a calling program can make.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/records.h"

namespace {

using Lines = std::vector<std::string>;
using records::format;

TEST(RecordLayout, ReportLineReadsLikeItsDescription) {
    const float x = 1500.0f, c = 12.34f;
    const std::int32_t k = 4;
    EXPECT_EQ(format(R"(1X, F7.0, 2X, G10.4, 4X, I1)", x, c, k), (Lines{"   1500.   12.34        4"}));

    // A row of the distance table: repeat counts on groups, A2 for text.
    EXPECT_EQ(format(R"(1X, F7.0, 2X, G10.4, 4X, I1, 4X, F4.1, 3X, F4.1, 4(2X, F6.1), 4X, A2)", 100.0f, 0.05f, 6, 1.0f,
                     1.5f, 800.0f, 25.5f, 3.25f, 1.0f, "NO"),
              (Lines{"    100.   .5000E-01    6     1.0    1.5   800.0    25.5     3.3     1.0    NO"}));
}

TEST(RecordLayout, DateAndTimeHeader) {
    const std::int32_t date[3] = {12, 22, 26};
    const std::array<std::int32_t, 3> time = {9, 5, 7};
    EXPECT_EQ(format(R"("1", 67X, 2(I2.2, "-"), I2.2, /, 68X, 2(I2.2, ":"), I2.2)", date, time),
              (Lines{"1" + std::string(67, ' ') + "12-22-26", std::string(68, ' ') + "09:05:07"}));
}

TEST(RecordLayout, ElementsTable) {
    struct Case {
        Lines got;
        Lines expected;
    };
    const Case cases[] = {
        // Literals in either quote, a doubled quote standing for one.
        {format(R"("A 'b'", 'it''s', "say ""x""")"), {R"(A 'b'it'ssay "x")"}},
        // T moves back and overwrites, or beyond and pads.
        {format(R"(T5, "SAMPLING", T25, "MAXIMUM", T2, "x")"), {" x  SAMPLING" + std::string(12, ' ') + "MAXIMUM"}},
        {format(R"("abcdef", T3, "XY")"), {"abXYef"}},
        // nX writes blanks, trailing ones included; a trailing T does not.
        {format(R"("a", 3X)"), {"a   "}},
        {format(R"("a", T10)"), {"a"}},
        {format(R"("abc", T1, 1X, "Z")"), {"aZc"}},
        // Aw right-justifies a short text and keeps the start of a long one.
        {format("A4, '|', A2, '|', A", "ab", "abcd", "whole"), {"  ab|ab|whole"}},
        {format("79A1", records::chars("HELLO")), {"HELLO"}},
        // '/' ends a record; leading, doubled and trailing ones give empty records.
        {format(R"(/, 1X, "BUOY. FLUX =", F8.2, /)", 1.5f), {"", " BUOY. FLUX =    1.50", ""}},
        {format(R"("a"//"b")"), {"a", "", "b"}},
        // Outer parentheses are optional; blanks outside literals are ignored,
        // inside numbers too (so "F7.0 2X" reads as F7.02 followed by X).
        {format("(1X, I 3)", 7), {"   7"}},
        {format(" 1 X , F 6 . 2 ", 1.5f), {"   1.50"}},
        // Scale factor: 1P holds for the exponent fields after it, not for F.
        {format("1P, E9.3, 1X, F5.2, 1X, E9.3, 0P, E10.3", 12345.0f, 1.5f, 0.5f, 0.5f),
         {"1.235E+04  1.50 5.000E-01  .500E+00"}},
        {format("1PE12.3, T25, 2E10.3", 0.01234f, 1.0f, 2.0f), {"   1.234E-02             1.000E+00 2.000E+00"}},
        // G takes integers as Iw.
        {format("G6.2", 42), {"    42"}},
        // Nested groups with repeat counts.
        {format("2(I1, 2('-', I1)), '!'", 1, 2, 3, 4, 5, 6), {"1-2-34-5-6!"}},
        // An empty description, and one with no data element, give one record.
        {format(""), {""}},
        {format(R"(1X, "TEXT ONLY")"), {" TEXT ONLY"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(RecordLayout, ProcessingStopsAtTheFirstDataElementWithoutValue) {
    EXPECT_EQ(format(R"(1X, "A=", I3, " B=", I3)", 5), (Lines{" A=  5 B="}));
    EXPECT_EQ(format(R"(1X, "A=", I3)"), (Lines{" A="}));
    // A repeat count stops part way.
    EXPECT_EQ(format("5I3", 1, 2), (Lines{"  1  2"}));
}

TEST(RecordLayout, Reversion) {
    struct Case {
        Lines got;
        Lines expected;
    };
    const float g[] = {1.0f, 2.0f, 3.0f};
    const Case cases[] = {
        // Without groups the whole description repeats, each time a new record.
        {format("G12.4", g), {"   1.000    ", "   2.000    ", "   3.000    "}},
        {format("1X, I2, I2", 1, 2, 3, 4, 5), {"  1 2", "  3 4", "  5"}},
        // With groups it restarts at the last top-level group, repeat count included.
        {format("'H', 2(I2), '|', 2(I1), ';'", 1, 2, 3, 4, 5, 6, 7), {"H 1 2|34;", "56;", "7"}},
        // A '/' inside the repeated part still ends records.
        {format("(/, 1X, I3)", 1, 2), {"", "   1", "", "   2"}},
        // The scale factor stays in force across reversion.
        {format("'x', 1P, (E9.2)", 1.0f, 2.0f), {"x 1.00E+00", " 2.00E+00"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// A literal description is checked against its values when compiled (see
// compile_check.cpp); a description held in a Format, or values whose count
// is only known at run time, are checked as they are written.
TEST(RecordLayout, ValuesThatDoNotSuitTheirElementThrow) {
    using records::Format;
    using records::FormatError;
    EXPECT_THROW(format(Format("I3"), 1.0f), FormatError);
    EXPECT_THROW(format(Format("F8.2"), 1), FormatError);
    EXPECT_THROW(format(Format("E10.3"), "text"), FormatError);
    EXPECT_THROW(format(Format("A3"), 3), FormatError);
    EXPECT_THROW(format(Format("G10.3"), true), FormatError);
    const std::vector<float> reals = {1.0f, 2.0f};
    EXPECT_THROW(format("I3, I3", std::span<const float>(reals)), FormatError);
    EXPECT_THROW(format("A1, I3", records::chars("ab")), FormatError);
    // Values left over with nothing to take them would never end.
    EXPECT_THROW(format(Format("I3, (1X)"), 1, 2), FormatError);
    EXPECT_THROW(format(Format(R"("no data")"), 1), FormatError);
    // The check up to the first value of unknown count passes; the rest waits.
    EXPECT_EQ(format("I2, A1, A1", 5, records::chars("xy")), (Lines{" 5xy"}));
}

TEST(RecordLayout, CompileTimeValueCheckWalksRepeatsGroupsAndReversion) {
    using records::ValueKind;
    struct Case {
        records::Format fmt;
        std::vector<ValueKind> kinds;
        bool suits;
    };
    const ValueKind I = ValueKind::Integer, R = ValueKind::Real, T = ValueKind::Text, L = ValueKind::Logical,
                    U = ValueKind::Unknown;
    const Case cases[] = {
        {"1X, F7.0, 2X, G10.4, 4X, I1", {R, R, I}, true},
        {"1X, F7.0, 2X, G10.4, 4X, I1", {R, I, R}, false},
        {"G10.4", {I, R}, true},
        {"3I2, F4.1", {I, I, I, R}, true},
        {"3I2, F4.1", {I, I, R}, false},
        {"I1, 2(A1, F3.0)", {I, T, R, T, R}, true},
        {"I1, 2(A1, F3.0)", {I, T, R, R}, false},
        // Reversion restarts at the last top-level group.
        {"I1, 2(A1), (F3.0)", {I, T, T, R, R, R}, true},
        {"I1, 2(A1), (F3.0)", {I, T, T, R, I}, false},
        {"I1, F3.0", {I, R, I, R, R}, false},
        {"I3, (1X)", {I, I}, false},
        {"I3", {L}, false},
        {"I3", {U, R}, true},
        {"A1", {T, U, I}, true},
        {"I3", {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fmt.checkValues(c.kinds.data(), c.kinds.size()) == nullptr, c.suits) << c.fmt.text();
}

// A literal description is kept in a compact copy up to a number of items
// and parsed again when longer; the values of a call go on the stack when
// their count is fixed, into a list otherwise. Every way writes the records
// the description parsed at run time writes.
TEST(RecordLayout, ShortAndLongDescriptionsAndValueListsWriteAlike) {
    using records::Format;
    using records::Value;
    // 4 items, a group: kept whole.
    static constexpr char kShort[] = "1X, I2, 2(F5.1)";
    // Over 40 items and a group to revert to: longer than a FormatOf keeps.
    static constexpr char kLong[] =
        R"('<', I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, 1X, I1, I1, I1, I1, I1, I1, I1, I1, I1, I1, )"
        R"(1X, "a ""quote""", 2X, T40, '|', 1P, E10.2, 0P, F6.2, G10.3, A3, A, '>', 2(1X, I2))";
    static_assert(Format(kLong).items().size() > records::FormatOf<>::kKeptItems);
    static_assert(Format(kShort).items().size() <= records::FormatOf<>::kKeptItems);
    const std::int32_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    const std::array<std::int32_t, 10> tenMore = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<Value> tail = records::detail::values(1234.5f, 0.5f, 7.25f, "long text", "ab", 1, 2, 3, 4, 5);
    std::vector<Value> all = records::detail::values(std::span<const std::int32_t>(ten),
                                                     std::span<const std::int32_t>(tenMore));
    all.insert(all.end(), tail.begin(), tail.end());
    const Lines expected = format(Format::fromText(kLong), std::span<const Value>(all));
    ASSERT_EQ(expected, (Lines{"<1234567890 9876543210 a \"quote\"       |  1.23E+03   .50  7.25    lonab>  1  2",
                               "  3  4", "  5 "}));
    EXPECT_EQ(format(kLong, ten, tenMore, 1234.5f, 0.5f, 7.25f, "long text", "ab", 1, 2, 3, 4, 5), expected);
    EXPECT_EQ(format(kLong, std::span<const std::int32_t>(ten), tenMore, 1234.5f, 0.5f, 7.25f, std::string("long text"),
                     std::string_view("ab"), 1, 2, 3, 4, 5),
              expected);
    EXPECT_EQ(format(Format(kLong), std::span<const Value>(all)), expected);

    const float reals[] = {1.25f, 2.5f, 3.75f};
    const Lines shortExpected = format(Format::fromText(kShort),
                                       std::span<const Value>(
                                           records::detail::values(7, std::span<const float>(reals))));
    ASSERT_EQ(shortExpected, (Lines{"  7  1.3  2.5", "  3.8"}));
    EXPECT_EQ(format(kShort, 7, reals), shortExpected);
    EXPECT_EQ(format(kShort, 7, std::span<const float>(reals)), shortExpected);
    EXPECT_EQ(format(Format::fromText(kShort), 7, reals), shortExpected);  // a FormatOf that refers to a Format
    records::MemoryUnit unit;
    records::write(unit, kShort, 7, reals[0], reals[1], reals[2]);
    records::write(unit, kLong, ten, tenMore, 1234.5f, 0.5f, 7.25f, "long text", "ab", 1, 2, 3, 4, 5);
    Lines both = shortExpected;
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_EQ(unit.lines, both);
}

TEST(RecordDescription, RuntimeDescriptionsAreCheckedToo) {
    const std::string text = "1X, 2(F6.1, 1X), I4";
    const records::Format f = records::Format::fromText(text);
    EXPECT_EQ(format(f, 1.0f, 2.0f, 3), (Lines{"    1.0    2.0    3"}));
}

TEST(RecordDescription, MalformedDescriptionsAreRejected) {
    struct Case {
        const char* text;
        std::size_t column;  // 0-based column of the fault
    };
    const Case cases[] = {
        {"F7", 0},
        {"F7.", 0},
        {"E10", 0},
        {"E10.0", 0},
        {"I", 0},
        {"I3.4", 0},
        {"X", 0},
        {"0X", 0},
        {"T", 0},
        {"T0", 0},
        {"3T5", 0},
        {"0(I3)", 0},
        {"(I3", 3},
        {"I3)", 2},
        {"()", 1},
        {"I3,", 3},
        {",I3", 0},
        {"I3,,I4", 3},
        {"I3 I4", 3},
        {"F7.0 2X", 6},
        {"'abc", 0},
        {"\"abc'", 0},
        {"Q5", 0},
        {"-I3", 0},
        {"+3X", 0},
        {"P", 0},
        {"A0", 0},
        {"F256.1", 0},
        {"(I1,)", 4},
        {"I3 'x'", 3},
        {"1(1(1(1(1(1(1(1(1(I1)))))))))", 16},
    };
    for (const Case& c : cases) {
        EXPECT_NE(records::Format::check(c.text), nullptr) << c.text;
        try {
            (void)records::Format::fromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const records::FormatError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("at column " + std::to_string(c.column + 1) + ":"), std::string::npos)
                << c.text << " -> " << what;
        }
    }
    const char* good[] = {"1PE12.3",      "1P,E12.3", "-1PE12.3",
                          "2(I2.2,'-')/", "/,/",      "A",
                          "79A1",         "G12.4/I3", "i3, f7.2, e10.3, g10.4, a4, t5, 2x, 1p"};
    for (const char* g : good) EXPECT_EQ(records::Format::check(g), nullptr) << g;
}

// Every element beyond the capacity of one description is refused, not cut.
TEST(RecordDescription, TooManyElements) {
    std::string text = "I1";
    for (int k = 1; k < static_cast<int>(records::Format::kMaxItems); ++k) text += ",I1";
    EXPECT_EQ(records::Format::check(text), nullptr);
    text += ",I1";
    EXPECT_NE(records::Format::check(text), nullptr);
}

}  // namespace

// Reading a written record back by its description: the columns of its
// data elements, with groups repeated, literals and blanks skipped.
TEST(FieldColumns, FollowTheLayoutThatWroteTheRecord) {
    using records::FieldColumn;
    constexpr records::Format row(R"(1X, F7.0, 2X, G10.4, 4X, I1, 2(2X, F6.1), 'it''s', A2)");
    const auto cols = records::fieldColumns(row);
    const std::vector<std::pair<std::size_t, std::size_t>> want = {{1, 7},  {10, 10}, {24, 1},
                                                                   {27, 6}, {35, 6},  {45, 2}};
    ASSERT_EQ(cols.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(cols[i].start, want[i].first) << i;
        EXPECT_EQ(cols[i].width, want[i].second) << i;
    }
    const auto written = records::format(row, 1500.0f, 0.5f, 3, 2.5f, 10.0f, "SS");
    ASSERT_EQ(written.size(), 1u);
    const auto fields = records::readFields(row, written[0]);
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (std::vector<std::string>{"  1500.", " .5000    ", "3", "   2.5", "  10.0", "SS"}));
    EXPECT_FALSE(records::readFields(row, written[0].substr(0, 40)));
    // A '/' or an A without a width ends what can be told.
    constexpr records::Format two(R"(I3/I3)");
    EXPECT_EQ(records::fieldColumns(two).size(), 1u);
}
