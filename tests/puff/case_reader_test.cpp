// Reading the case file: groups, the case table, kept values and errors.
#include "puff/case_reader.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "puff/state.h"

namespace puff {
namespace {

// Reads one case from `text` (the lines after the title) into `st`.
bool readOne(const std::string& text, PuffState& st) {
    std::istringstream in("TITLE\n" + text);
    CaseReader r(in);
    st.TITLE = r.readTitle(kTitleLength);
    return readCase(r, st);
}

// The InputError message of reading one case from `text`, or "" if none.
std::string errorOf(const std::string& text) {
    PuffState st;
    try {
        // The result is dropped, so a stop code also gives "". An exception of a type other than
        // InputError passes through and fails the calling test.
        readOne(text, st);
    } catch (const InputError& e) {
        return e.what();
    }
    return "";
}

TEST(CaseReaderTest, GroupsRunOverLinesAndIgnoreLeftovers) {
    PuffState st;
    // Source group over three lines, a comma-separated meteorology group
    // with two numbers too many, receptors whose triples start on the NREC
    // line, and ISEL with a trailing remark.
    ASSERT_TRUE(
        readOne("1\n"
                "1 0 1 1 9 9\n"
                "1000.\n  2.5E1,\n 3 4.0D0\n"
                "1.5, 400, 60 ,3, 7 8\n"
                "2 0.5 0 1.5\n 1.0 -2 3 99\n"
                "2.5E-3\n"
                "3 selected\n"
                "0.25 km\n",
                st));
    EXPECT_EQ(st.ICASE, 1);
    EXPECT_EQ(st.QMASS, 1000.0f);
    EXPECT_EQ(st.HREL, 25.0f);
    EXPECT_EQ(st.SR0, 3.0f);
    EXPECT_EQ(st.SZ0, 4.0f);
    EXPECT_EQ(st.UWIND, 1.5f);
    EXPECT_EQ(st.ZMIX, 400.0f);
    EXPECT_EQ(st.TSAMP, 60.0f);
    EXPECT_EQ(st.KCAT, 3);
    EXPECT_EQ(st.NREC, 2);
    EXPECT_EQ(st.XREC[1], 1.0f);
    EXPECT_EQ(st.YREC[1], -2.0f);
    EXPECT_EQ(st.ZREC[1], 3.0f);
    EXPECT_EQ(st.CCRIT, 2.5e-3f);
    EXPECT_EQ(st.ISEL, 3);
    EXPECT_EQ(st.DMIN, 0.25f);
    EXPECT_EQ(st.IOPTN, (std::array<std::int32_t, 4>{1, 2, 1, 1}));
}

TEST(CaseReaderTest, CaseTableChoosesTheGroups) {
    struct Row {
        std::int32_t ICASE;
        bool source, meteorology, receptors;
    };
    const Row rows[] = {
        {1, true, true, true},   {2, false, false, false}, {3, true, false, false}, {4, false, true, false},
        {5, false, false, true}, {6, false, true, true},   {0, true, true, true},   {7, true, true, true},
        {99, true, true, true},  {-4, true, true, true},
    };
    for (const Row& r : rows) {
        PuffState st;
        st.QMASS = -1.0f;
        st.UWIND = -1.0f;
        st.NREC = -1;
        std::string text = std::to_string(r.ICASE) + "\n0 0 0 0\n";
        if (r.source) text += "10 20 30 40\n";
        if (r.meteorology) text += "2 300 60 1\n";
        if (r.receptors) text += "1 5 0 0\n";
        text += "1\n";
        ASSERT_TRUE(readOne(text, st)) << "ICASE " << r.ICASE;
        EXPECT_EQ(st.QMASS, r.source ? 10.0f : -1.0f) << "ICASE " << r.ICASE;
        EXPECT_EQ(st.UWIND, r.meteorology ? 2.0f : -1.0f) << "ICASE " << r.ICASE;
        EXPECT_EQ(st.NREC, r.receptors ? 1 : -1) << "ICASE " << r.ICASE;
        EXPECT_EQ(st.ISEL, 1);
    }
}

TEST(CaseReaderTest, StopCodeReadsNothingMore) {
    // 100 is the lowest stop code; 99 still runs as a case in the table above. Nothing follows the
    // code in the text, so trying to read flags would throw an end of file error.
    for (std::int32_t code : {100, 101, 5000}) {
        PuffState st;
        EXPECT_FALSE(readOne(std::to_string(code) + "\n", st));
        EXPECT_EQ(st.ICASE, code);
    }
}

TEST(CaseReaderTest, FlagsOtherThanOneSkipTheirFieldsAndBecomeTwo) {
    // Flags 0, 3 and -1: no CCRIT and no DMIN are read, the next group is
    // ISEL, and DMIN takes its least value.
    PuffState st;
    ASSERT_TRUE(readOne("2\n0 3 -1 2\n4\n", st));
    EXPECT_EQ(st.IOPTN, (std::array<std::int32_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ(st.ISEL, 4);
    EXPECT_EQ(st.CCRIT, 0.0f);
    EXPECT_EQ(st.DMIN, 0.01f);
}

TEST(CaseReaderTest, DminBelowTheLeastDistanceBecomesIt) {
    struct Row {
        const char* dmin;
        float want;
    };
    const Row rows[] = {{"0", 0.01f}, {"-3", 0.01f}, {"0.005", 0.01f}, {"0.01", 0.01f}, {"2", 2.0f}};
    for (const Row& r : rows) {
        PuffState st;
        ASSERT_TRUE(readOne(std::string("2\n0 0 0 1\n1\n") + r.dmin + "\n", st));
        EXPECT_EQ(st.DMIN, r.want) << r.dmin;
    }
}

TEST(CaseReaderTest, ValuesOfGroupsNotReadAreKept) {
    std::istringstream in(
        "T\n"
        "1\n0 0 0 0\n1000 100 5 6\n1 320 60 2\n0\n2\n"
        "3\n0 0 1 1\n500 50 0 0\n1E-4\n5\n3.0\n");
    CaseReader r(in);
    PuffState st;
    st.TITLE = r.readTitle(kTitleLength);
    ASSERT_TRUE(readCase(r, st));
    EXPECT_EQ(st.ISEL, 2);
    ASSERT_TRUE(readCase(r, st));
    EXPECT_EQ(st.QMASS, 500.0f);
    EXPECT_EQ(st.SR0, 0.0f);
    EXPECT_EQ(st.ZMIX, 320.0f);  // meteorology kept from the first case
    EXPECT_EQ(st.KCAT, 2);
    EXPECT_EQ(st.CCRIT, 1e-4f);
    EXPECT_EQ(st.ISEL, 5);
    EXPECT_EQ(st.DMIN, 3.0f);
}

TEST(CaseReaderTest, OnlyTheSummaryCaseNeedsAnAveragingTimeOfOneToFive) {
    // A case without flag 4 does not use its ISEL: the next case reads its
    // own, so an out-of-range value there must not end the run.
    std::istringstream in(
        "T\n"
        "2\n0 0 0 0\n7\n"
        "2\n0 0 0 1\n3\n0.5\n");
    CaseReader r(in);
    PuffState st;
    st.TITLE = r.readTitle(kTitleLength);
    ASSERT_TRUE(readCase(r, st));
    EXPECT_EQ(st.ISEL, 7);
    ASSERT_TRUE(readCase(r, st));
    EXPECT_EQ(st.ISEL, 3);
    EXPECT_EQ(st.DMIN, 0.5f);
}

TEST(CaseReaderTest, TitleIsCutOrPaddedTo79Characters) {
    const std::string longLine(100, 'x');
    for (const std::string& line : {std::string("SHORT TITLE"), longLine, std::string()}) {
        std::istringstream in(line + "\r\n1\n");
        CaseReader r(in);
        const std::string title = r.readTitle(kTitleLength);
        ASSERT_EQ(title.size(), 79u);
        EXPECT_EQ(title.substr(0, std::min<std::size_t>(line.size(), 79)), line.substr(0, 79));
        EXPECT_EQ(title.find_first_not_of(' ', std::min<std::size_t>(line.size(), 79)), std::string::npos);
    }
}

TEST(CaseReaderTest, ReceptorTablesTakeAtMost100) {
    std::string triples;
    for (int i = 0; i < 100; ++i) triples += "1 2 3\n";
    PuffState st;
    ASSERT_TRUE(readOne("5\n0 0 0 0\n100\n" + triples + "1\n", st));
    EXPECT_EQ(st.NREC, 100);
    EXPECT_EQ(st.ZREC[99], 3.0f);
    EXPECT_NE(errorOf("5\n0 0 0 0\n101\n" + triples + "1 2 3\n1\n").find("NREC 101"), std::string::npos);
}

TEST(CaseReaderTest, FaultsNameTheFileTheLineAndTheField) {
    struct Row {
        const char* text;
        const char* want;
    };
    // End of file messages give the last line that was read, the others the line holding the
    // field. ISEL 0 has no DMIN line after it and must still be reported as out of range, so the
    // check has to come before DMIN is read. 1E99 would fit a double but not a float, whose limit
    // is about 3.4E38.
    const Row rows[] = {
        {"", "end of file after line 1 while reading ICASE"},
        {"1\n0 0 0 1\n1000 100\n", "end of file after line 4 while reading SR0"},
        {"2\n0 0 0 1\n1\n", "end of file after line 4 while reading DMIN"},
        {"1.0\n", "line 2, ICASE must be an integer: 1.0"},
        {"2\n0 0 0 1E0\n", "line 3, IOPTN(4) must be an integer: 1E0"},
        {"3\n0 0 0 0\n1000 abc 0 0\n", "line 4, HREL is not a number: abc"},
        {"3\n0 0 0 0\n1000 1.5.5 0 0\n", "line 4, HREL is not a number: 1.5.5"},
        {"3\n0 0 0 0\n1000,,0 0\n", "line 4, HREL is empty"},
        {"3\n0 0 0 0\n1E99 0 0 0\n", "line 4, QMASS is out of range: 1E99"},
        {"2\n0 0 0 1\n0\n", "line 4, ISEL 0 is not 1 to 5"},
        {"2\n0 0 0 1\n6\n0.1\n", "line 4, ISEL 6 is not 1 to 5"},
        {"99999999999\n", "line 2, ICASE is out of range"},
        {"5\n0 0 0 0\n2\n1 2 3\n", "end of file after line 5 while reading XREC"},
    };
    for (const Row& r : rows) {
        const std::string msg = errorOf(r.text);
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(msg.rfind("ERROR READING IPUF.DAT: ", 0), 0u) << msg;
        EXPECT_NE(msg.find(r.want), std::string::npos) << "got: " << msg;
    }
}

TEST(CaseReaderTest, EmptyFileIsAnError) {
    std::istringstream in("");
    CaseReader r(in);
    EXPECT_THROW(
        {
            try {
                r.readTitle(kTitleLength);
            } catch (const InputError& e) {
                EXPECT_STREQ(e.what(), "ERROR READING IPUF.DAT: the file is empty");
                // EXPECT_THROW checks only the type, so the text is compared in here. Without the
                // rethrow it would see no exception and fail.
                throw;
            }
        },
        InputError);
}

TEST(CaseReaderTest, OffendingTextIsShownSafely) {
    // The field starts with an escape sequence that clears a terminal screen, and is 30 characters
    // long.
    const std::string msg = errorOf("3\n0 0 0 0\n\x1b[2Jabcdefghijklmnopqrstuvwxyz 0 0 0\n");
    EXPECT_EQ(msg.find('\x1b'), std::string::npos);
    // With the wording used for other bad numbers, the message takes 55 characters before the
    // field, and the whole field would make it 85. It stays below 79 only if the field is
    // shortened.
    EXPECT_LT(msg.size(), 79u);
}

}  // namespace
}  // namespace puff
