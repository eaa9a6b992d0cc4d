#include "ktl/input.h"

#include <gtest/gtest.h>

#include <string>

#include "ktl/failure.h"

namespace ktl {
namespace {

// The layout the package writes: one item per line, the lists on one line.
const std::string kPackageFile =
    "Chlorine tank vent\r\n10\r\n12.5\r\n0.5\r\n250\r\n10\r\n100\r\n70.9\r\n10\r\n70.9\r\n10\r\n15\r\n2\r\n"
    "3\r\n1 2.5 4E+00\r\n2\r\n100 2000\r\n293 293 292 291 290 289\r\n1\r\nKTL.OUT\r\n0\r\n";

int failureCode(const std::string& text) {
    try {
        parseInput(text);
    } catch (const Failure& f) {
        return f.code;
    }
    return 0;
}

TEST(KtlInput, ReadsThePackageLayout) {
    const KtlInput in = parseInput(kPackageFile);
    EXPECT_EQ(in.title, "Chlorine tank vent");
    EXPECT_EQ(in.emissionRate, 10.0f);
    EXPECT_EQ(in.exitVelocity, 12.5f);
    EXPECT_EQ(in.stackDiameter, 0.5f);
    EXPECT_EQ(in.exitTemperature, 250.0f);
    // The floats are compared exactly, so the parser has to give the same float as the compiler
    // does for the literal: 70.9 must become 70.9f.
    EXPECT_EQ(in.exhaustMolWeight, 70.9f);
    EXPECT_EQ(in.averagingTime, 15.0f);
    EXPECT_EQ(in.outputOption, 2.0f);
    ASSERT_EQ(in.winds(), 3);
    // The lists count from 1, so the six temperatures are in elements 1 to 6.
    EXPECT_EQ(in.windSpeeds[1], 1.0f);
    EXPECT_EQ(in.windSpeeds[2], 2.5f);
    EXPECT_EQ(in.windSpeeds[3], 4.0f);
    ASSERT_EQ(in.receptors(), 2);
    EXPECT_EQ(in.receptorDistances[2], 2000.0f);
    EXPECT_EQ(in.ambientTemps[1], 293.0f);
    EXPECT_EQ(in.ambientTemps[6], 289.0f);
    EXPECT_EQ(in.ruralFlag, 1.0f);
    EXPECT_EQ(in.outputFileName, "KTL.OUT");
}

TEST(KtlInput, SeparatorsAreLineEndsCommasOrBlanks) {
    // The same items run together with commas and blanks, Unix line ends,
    // and a text item that ends at a comma after leading blanks.
    const KtlInput in = parseInput(
        "   Tank 7,10, 12.5 ,0.5\n250 10 100 70.9 10 70.9 10 15 2 3 1,2.5,4 2 100 2000\n"
        "293 293 292 291 290 289 1\n  report.txt  ,0\n");
    EXPECT_EQ(in.title, "Tank 7");
    // The blank before the comma in "12.5 ,0.5" makes no empty item of its own; blanks around a
    // comma belong to that one separator.
    EXPECT_EQ(in.exitVelocity, 12.5f);
    EXPECT_EQ(in.windSpeeds[3], 4.0f);
    EXPECT_EQ(in.receptorDistances[2], 2000.0f);
    EXPECT_EQ(in.ambientTemps[6], 289.0f);
    EXPECT_EQ(in.outputFileName, "report.txt");
    EXPECT_EQ(in.plotFlag, 0.0f);
}

// The package file with the wind-count line (line 14) and the receptor-count
// line (line 16) replaced.
std::string withCounts(const std::string& winds, const std::string& receptors) {
    std::string text = kPackageFile;
    // The search text reaches into the list to find the right line, but only its first 5
    // characters, the count between its two line ends, are replaced. The list stays as it was,
    // with three speeds.
    text.replace(text.find("\r\n3\r\n1 2.5"), 5, "\r\n" + winds + "\r\n");
    text.replace(text.find("\r\n2\r\n100 2000"), 5, "\r\n" + receptors + "\r\n");
    return text;
}

Failure failureOf(const std::string& text) {
    try {
        parseInput(text);
    } catch (const Failure& f) {
        return f;
    }
    return Failure{0};
}

TEST(KtlInput, CountsAreWholeNumbersWrittenAsIntegersOrReals) {
    // A count with a fraction is refused before its list is read: the loops
    // would run over its whole part while the plot file and the neutral
    // test used the value.
    struct Refused {
        std::string winds, receptors, detail;
    };
    // The detail quotes the number as written, 25E-1 and not 2.5, and cuts a long one short with
    // dots.
    const Refused refused[] = {
        {"2.5", "2", "line 14: windCount 2.5 is not whole"},
        {"3", "3.7", "line 16: receptorCount 3.7 is not whole"},
        {"9.5", "2", "line 14: windCount 9.5 is not whole"},
        {"3", "29.999", "line 16: receptorCount 29.999 is not whole"},
        {"25E-1", "2", "line 14: windCount 25E-1 is not whole"},
        {"2.5000000000000000001", "2", "line 14: windCount 2.5000000000... is not whole"},
    };
    for (const auto& c : refused) {
        const Failure f = failureOf(withCounts(c.winds, c.receptors));
        EXPECT_EQ(f.code, code::kCountOutOfRange) << c.winds << " " << c.receptors;
        EXPECT_EQ(f.detail, c.detail) << c.winds << " " << c.receptors;
        EXPECT_EQ(failureLine("Wind or receptor count out of range", f.detail),
                  "Wind or receptor count out of range (" + c.detail + ")");
    }
    // Out of range stays the plain failure it was.
    EXPECT_EQ(failureOf(withCounts("0.5", "2")).detail, "");
    // 10.5 is not whole either, but here the range decides and the detail stays empty, while 9.5
    // above gets the text about the fraction.
    EXPECT_EQ(failureOf(withCounts("10.5", "2")).detail, "");

    // Wholeness is judged on the value after the exponent is applied: 30E-1 and 0.3E+01 are both
    // 3.
    for (const std::string whole : {"3", "3.", "3.0", "+3", "3E0", "30E-1", "0.3E+01", "003"}) {
        const KtlInput in = parseInput(withCounts(whole, "2"));
        EXPECT_EQ(in.windCount, 3.0f) << whole;
        EXPECT_EQ(in.winds(), 3) << whole;
        EXPECT_EQ(in.windSpeeds[3], 4.0f) << whole;
    }
    for (const std::string whole : {"2.", "2.0", "2E0", "2e+00"}) {
        const KtlInput in = parseInput(withCounts("3", whole));
        EXPECT_EQ(in.receptors(), 2) << whole;
        EXPECT_EQ(in.receptorDistances[2], 2000.0f) << whole;
    }

    // The line is counted over every kind of line end, with the items run
    // together on fewer lines.
    EXPECT_EQ(failureOf("T\n10,12.5 0.5\r250\r\n10 100 70.9 10 70.9 10 15 2\n2.5 1 2\n").detail,
              "line 5: windCount 2.5 is not whole");
}

// Only the ends are trimmed; blanks inside a name stay. A line of blanks is still an item, so it
// gives an empty name and the plot flag after it is read as usual.
TEST(KtlInput, OutputFileNameLosesItsBlanksAtBothEnds) {
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"DENSE.RPT   ", "DENSE.RPT"},
        {"DENSE.RPT\t \t", "DENSE.RPT"},
        {"   DENSE.RPT   ", "DENSE.RPT"},
        {"MY REPORT.TXT ", "MY REPORT.TXT"},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        std::string text = kPackageFile;
        text.replace(text.find("KTL.OUT"), 7, c.line);
        EXPECT_EQ(parseInput(text).outputFileName, c.name) << '"' << c.line << '"';
    }
    // Before a comma that ends the item, too.
    std::string text = kPackageFile;
    text.replace(text.find("KTL.OUT\r\n0"), 10, "DENSE.RPT  ,0");
    EXPECT_EQ(parseInput(text).outputFileName, "DENSE.RPT");
}

TEST(KtlInput, ReportNameMustNotBeEmptyControlOrOneOfTheRunsFiles) {
    // The list holds the names a report may not take. The check sees through the path, so
    // ./ERROR.OUT and a/../KTLIN.DAT count as listed names, yet it keeps upper and lower case
    // apart.
    const auto usable = [](std::string_view name) {
        return isUsableReportName(name, {"KTLIN.DAT", "graph.fil", "ERROR.OUT", "ErMsg.Dat"});
    };
    using namespace std::string_view_literals;
    const struct {
        // A string_view carries its length, so the name with a zero byte reaches the check whole;
        // as a plain char pointer it would end at DENSE and pass.
        std::string_view name;
        bool usable;
    } cases[] = {
        {"KTL.OUT", true},
        {"out/KTL.OUT", true},
        {"MY REPORT.TXT", true},
        {"graph.fil.bak", true},
        {"GRAPH.FIL", true},  // another file than graph.fil here
        {"", false},
        {"graph.fil", false},
        {"ERROR.OUT", false},  // deleted at the end of a complete run
        {"./ERROR.OUT", false},
        {"a/../KTLIN.DAT", false},
        {"ErMsg.Dat", false},
        {"DENSE\0X"sv, false},  // would be opened as "DENSE"
        {"A\x1b[2JB", false},
        {"A\x7f", false},
        {"TAB\tIN", false},
    };
    for (const auto& c : cases) EXPECT_EQ(usable(c.name), c.usable) << '"' << c.name << '"';
}

TEST(KtlInput, RejectsShortFilesBadNumbersAndCountsOutOfRange) {
    struct Case {
        const char* what;
        std::string from, to;
        int code;
    };
    const Case cases[] = {
        {"no plot flag", "KTL.OUT\r\n0\r\n", "KTL.OUT\r\n", code::kInputPastEnd},
        {"no file name", "1\r\nKTL.OUT\r\n0\r\n", "1\r\n", code::kInputPastEnd},
        {"five temperatures", "293 293 292 291 290 289\r\n1\r\nKTL.OUT\r\n0\r\n", "293 293 292 291 290",
         code::kInputPastEnd},
        {"ten wind speeds", "\r\n3\r\n1 2.5 4E+00", "\r\n10\r\n1 2 3 4 5 6 7 8 9 10", code::kCountOutOfRange},
        {"no wind speed", "\r\n3\r\n1 2.5 4E+00", "\r\n0\r\n", code::kCountOutOfRange},
        {"half a wind speed", "\r\n3\r\n1 2.5 4E+00", "\r\n0.5\r\n", code::kCountOutOfRange},
        {"31 receptors", "2\r\n100 2000", "31\r\n100 2000", code::kCountOutOfRange},
        {"negative receptor count", "2\r\n100 2000", "-2\r\n100 2000", code::kCountOutOfRange},
        {"word for a number", "12.5", "fast", code::kBadNumber},
        {"two points", "12.5", "12.5.1", code::kBadNumber},
        {"not a number", "12.5", "nan", code::kBadNumber},
        {"exponent without digits", "12.5", "1E", code::kBadNumber},
        {"empty item", "\r\n12.5\r\n0.5", "\r\n12.5,,0.5", code::kBadNumber},
        {"beyond a float", "12.5", "1E+39", code::kOverflow},
    };
    for (const auto& c : cases) {
        std::string text = kPackageFile;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        EXPECT_EQ(failureCode(text), c.code) << c.what;
    }
    EXPECT_EQ(failureCode(""), code::kInputPastEnd);
    // A DOS end-of-file mark ends the file, right after the last item or
    // before it.
    std::string marked = kPackageFile;
    marked.replace(marked.size() - 2, 2, "\x1a");
    EXPECT_EQ(parseInput(marked).plotFlag, 0.0f);
    EXPECT_EQ(failureCode(kPackageFile.substr(0, kPackageFile.size() - 3) + "\x1a"
                                                                            "0\r\n"),
              code::kInputPastEnd);
    EXPECT_EQ(parseInput(kPackageFile + "ignored extra\r\n").plotFlag, 0.0f);
}

}  // namespace
}  // namespace ktl
