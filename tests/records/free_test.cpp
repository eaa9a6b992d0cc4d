// Free-form records: writing with the list-directed layout and reading
// numbers and text from answer records.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"

namespace {

using Lines = std::vector<std::string>;
using records::formatFree;
using records::ReadStatus;

std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(FreeFormOutput, FieldsOfEachKind) {
    struct Case {
        Lines got;
        Lines expected;
    };
    const Case cases[] = {
        {formatFree(2), {sp(11) + "2"}},
        {formatFree(-123456), {sp(5) + "-123456"}},
        {formatFree(25.0f), {sp(7) + "25.000000"}},
        {formatFree(-25.0f), {sp(6) + "-25.000000"}},
        {formatFree(0.5f), {sp(4) + "5.000000E-01"}},
        {formatFree(0.0f), {sp(4) + "0.000000E+00"}},
        {formatFree(12345678.0f), {sp(4) + "1.234568E+07"}},
        {formatFree(1.0f), {sp(8) + "1.000000"}},
        {formatFree(9999999.0f), {"  9999999.000000"}},
        {formatFree(10000000.0f), {sp(4) + "1.000000E+07"}},
        // 0.99999994f lies below 1, so it takes the exponent form.
        {formatFree(0.99999994f), {sp(4) + "9.999999E-01"}},
        {formatFree(true, false), {" T F"}},
        // Text gets no blank and does not count as the first number.
        {formatFree("TA > TS!!!  BUOY. FLUX SET = 0.0"), {" TA > TS!!!  BUOY. FLUX SET = 0.0"}},
        {formatFree("ERROR READING: ", "HTER  "), {" ERROR READING: HTER  "}},
        {formatFree("N=", 3, " X=", 1.5f), {" N=" + sp(10) + "3 X=" + sp(8) + "1.500000"}},
        {formatFree(1, 2), {sp(11) + "1" + sp(11) + "2"}},
        {formatFree(), {" "}},
        {formatFree(""), {" "}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FreeFormOutput, NumbersThatNoLongerFitStartANewRecord) {
    // Reals take 16 columns after the first: 1 + 15 + 4 * 16 = 80 fits exactly.
    const float five[] = {1, 2, 3, 4, 5};
    const Lines one = formatFree(five);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 80u);

    const float six[] = {1, 2, 3, 4, 5, 6};
    const Lines two = formatFree(six);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], one[0]);
    // The first number of the new record has no extra blank.
    EXPECT_EQ(two[1], sp(8) + "6.000000");

    // Integers take 12 columns after the first: six fit (72), the seventh does not.
    const std::int32_t ints[] = {1, 2, 3, 4, 5, 6, 7};
    const Lines i = formatFree(ints);
    ASSERT_EQ(i.size(), 2u);
    EXPECT_EQ(i[0].size(), 72u);
    EXPECT_EQ(i[1], sp(11) + "7");

    // Text before the first number counts for the room left: 1 + 64 + 15 fits.
    const std::string text(64, 'x');
    EXPECT_EQ(formatFree(text, 1.0f), (Lines{" " + text + sp(7) + "1.000000"}));
    // One more character and the first number starts the next record, where
    // the number after it gets its extra blank.
    EXPECT_EQ(formatFree(text + "y", 1.0f, 2.0f), (Lines{" " + text + "y", sp(8) + "1.000000" + sp(8) + "2.000000"}));
}

ReadStatus readInts(const std::string& input, std::vector<std::int32_t>& out, std::size_t n) {
    std::istringstream in(input);
    records::Reader r(in);
    out.assign(n, -99);
    return r.readFree(std::span<std::int32_t>(out));
}

TEST(FreeFormInput, NumbersInOrdinaryNotations) {
    struct Case {
        const char* input;
        float expected;
    };
    const Case cases[] = {
        {"1", 1.0f},
        {"-2.5", -2.5f},
        {".5", 0.5f},
        {"1E3", 1000.0f},
        {"1.0D+02", 100.0f},
        {"+7", 7.0f},
        {"5.", 5.0f},
        {"-.25e-1", -0.025f},
        {"2.5d0", 2.5f},
        {"  3.25  ", 3.25f},
        {"1e-50", 0.0f},
        {"5.E3", 5000.0f},
        {"-0", 0.0f},
        {"0.1", 0.1f},
        {"12,", 12.0f},
        {"\t4\r", 4.0f},
        {"7 garbage after", 7.0f},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        records::Reader r(in);
        float v = -1.0f;
        EXPECT_EQ(r.readFree(v), ReadStatus::Ok) << c.input;
        EXPECT_EQ(v, c.expected) << c.input;
    }
}

TEST(FreeFormInput, ValuesSpreadOverRecordsAndSeparators) {
    std::istringstream in("1, 2\n\n 3,4 5 6\n7\n8.5 9\n");
    records::Reader r(in);
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    // One read takes as many records as it needs...
    ASSERT_EQ(r.readFree(a, b, c, d), ReadStatus::Ok);
    EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d}), std::vector<std::int32_t>({1, 2, 3, 4}));
    // ...and the rest of its last record (5 6) is skipped.
    std::int32_t e = 0;
    ASSERT_EQ(r.readFree(e), ReadStatus::Ok);
    EXPECT_EQ(e, 7);
    float x = 0, y = 0;
    ASSERT_EQ(r.readFree(x, y), ReadStatus::Ok);
    EXPECT_EQ(x, 8.5f);
    EXPECT_EQ(y, 9.0f);
    EXPECT_EQ(r.readFree(x), ReadStatus::End);
}

TEST(FreeFormInput, MalformedAndTruncatedInputFails) {
    struct Case {
        const char* input;
        std::size_t count;
        ReadStatus expected;
    };
    const Case cases[] = {
        {"2.5", 1, ReadStatus::Bad},
        {"1E3", 1, ReadStatus::Bad},
        {"2.", 1, ReadStatus::Bad},
        {"ABC", 1, ReadStatus::Bad},
        {"Y", 1, ReadStatus::Bad},
        {"12abc", 1, ReadStatus::Bad},
        {"-", 1, ReadStatus::Bad},
        {"+", 1, ReadStatus::Bad},
        {"1 2", 3, ReadStatus::End},
        {"", 1, ReadStatus::End},
        {"\n\n  \n", 1, ReadStatus::End},
        {"2147483647 -2147483648", 2, ReadStatus::Ok},
        {"2147483648", 1, ReadStatus::Bad},
        {"-2147483649", 1, ReadStatus::Bad},
        {"99999999999999999999", 1, ReadStatus::Bad},
        {"1 x 3", 3, ReadStatus::Bad},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> v;
        EXPECT_EQ(readInts(c.input, v, c.count), c.expected) << c.input;
    }
    std::vector<std::int32_t> v;
    ASSERT_EQ(readInts("2147483647 -2147483648", v, 2), ReadStatus::Ok);
    EXPECT_EQ(v[0], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(v[1], std::numeric_limits<std::int32_t>::min());

    const char* badReals[] = {".",    "E5",    "1E",   "1E+", "1.2.3", "1..2", "--1",
                              "1e50", "-1e39", "0x10", "inf", "nan",   "1,5e", "1 .e2"};
    for (const char* t : badReals) {
        std::istringstream in(t);
        records::Reader r(in);
        float a = 0, b = 0;
        EXPECT_EQ(r.readFree(a, b), ReadStatus::Bad) << t;
    }
}

TEST(TextInput, RecordsArePaddedOrCut) {
    std::istringstream in("P\r\nA LONG TITLE LINE\n\nabc");
    records::Reader r(in);
    std::string s;
    ASSERT_EQ(r.readText(s, 1), ReadStatus::Ok);
    EXPECT_EQ(s, "P");
    ASSERT_EQ(r.readText(s, 6), ReadStatus::Ok);
    EXPECT_EQ(s, "A LONG");
    ASSERT_EQ(r.readText(s, 79), ReadStatus::Ok);
    EXPECT_EQ(s, sp(79));
    // The last record needs no line end.
    ASSERT_EQ(r.readRecord(s), ReadStatus::Ok);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(r.readText(s, 1), ReadStatus::End);
    EXPECT_EQ(r.readRecord(s), ReadStatus::End);
}

// Lines from a text in memory come out as std::getline takes them from a
// stream of the same text: the LF removed, a CR kept for the reader to
// drop, a last line without LF, empty lines, and nothing after the end.
TEST(TextInput, TextLinesAreTheLinesOfAStream) {
    const std::string texts[] = {"",
                                 "\n",
                                 "\n\n",
                                 "a",
                                 "a\n",
                                 "a\nb",
                                 "P\r\nA LONG TITLE\n\n\nabc\n",
                                 std::string("x\0y\nz", 5),
                                 " 1, 2\r\n 3\r\n"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::istringstream stream(text);
        records::StreamLines fromStream(stream);
        records::TextLines fromText(text);
        std::string a, b;
        for (int line = 0; line < 8; ++line) {
            const bool gotA = fromStream.getline(a), gotB = fromText.getline(b);
            ASSERT_EQ(gotA, gotB) << "line " << line;
            if (gotA) {
                EXPECT_EQ(a, b) << "line " << line;
            }
        }
    }
    // And the reader takes its records from either alike.
    const std::string answers = "P\r\nA LONG TITLE LINE\n\nabc";
    records::TextLines lines(answers);
    records::Reader r(lines);
    std::string s;
    ASSERT_EQ(r.readText(s, 6), ReadStatus::Ok);
    EXPECT_EQ(s, "P     ");
    ASSERT_EQ(r.readRecord(s), ReadStatus::Ok);
    EXPECT_EQ(s, "A LONG TITLE LINE");
    ASSERT_EQ(r.readRecord(s), ReadStatus::Ok);
    EXPECT_EQ(s, "");
    ASSERT_EQ(r.readRecord(s), ReadStatus::Ok);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(r.readRecord(s), ReadStatus::End);
}

TEST(TextInput, TextThenNumbersFromTheNextRecord) {
    std::istringstream in("RUN TITLE 12 34\n5\n");
    records::Reader r(in);
    std::string title;
    ASSERT_EQ(r.readText(title, 79), ReadStatus::Ok);
    std::int32_t n = 0;
    ASSERT_EQ(r.readFree(n), ReadStatus::Ok);
    EXPECT_EQ(n, 5);
}

// The bytes written do not depend on the locale, even one with a decimal comma.
TEST(Locale, OutputAndInputIgnoreTheLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const char* cName = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
        if ((cName = std::setlocale(LC_ALL, name)) != nullptr) break;

    const Lines got = records::format("1X, F8.3, 1X, E10.3, 1X, G10.4", 1.5f, 0.25f, 12.5f);
    const Lines free = formatFree(1.5f);
    std::istringstream in("2.5");
    records::Reader r(in);
    float v = 0;
    const ReadStatus st = r.readFree(v);

    std::setlocale(LC_ALL, "C");
    std::locale::global(saved);
    EXPECT_EQ(got, (Lines{"    1.500   .250E+00  12.50    "}));
    EXPECT_EQ(free, (Lines{sp(8) + "1.500000"}));
    EXPECT_EQ(st, ReadStatus::Ok);
    EXPECT_EQ(v, 2.5f);
    if (cName == nullptr) std::printf("note: no C locale with a decimal comma is installed; C++ locale only\n");
}

}  // namespace
