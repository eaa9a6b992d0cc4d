// Sweeps: the rows API in process (many threads against one), the reading
// of cells and numbers, ids, text shown on a terminal; and end to end, the
// built host's sweep in process against its sweep of the model programs,
// the out directory's marker and lock, results.csv replaced whole or not
// at all, and the resume from an interrupted sweep's partial file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/outdir.h"
#include "host/core/scenario.h"
#include "host/core/text.h"
#include "host/sweep/sweep.h"
#include "host_run.h"

namespace plumehost {
// Failures name a row's status by its word.
void PrintTo(RowStatus s, std::ostream* os) { *os << statusWord(s); }
}  // namespace plumehost

namespace fs = std::filesystem;
using plumehost::RowStatus;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// A mixed inventory over the bundled example scenarios: points (with and
// without the building, all meteorology options), an area, a flare over
// complex terrain, puff and KTL releases, rows that fail the checks, ids
// given and generated. Deterministic.
std::string mixedInventory(int rows) {
    // These columns belong to different models, so a row fills only the cells of its own scenario
    // and leaves the others empty. The order fixes the indexes used below: c[0] is id, c[3]
    // source.Q, c[9] the puff mass, c[13] windSpeeds.
    std::string csv =
        "id,scenario,title,source.Q,source.HS,building.HB,meteorology.IMET,meteorology.IST,meteorology.UINP,"
        "case.1.source.QMASS,case.1.meteorology.UWIND,emissionRate,stackHeight,windSpeeds\n";
    // A fixed seed makes the inventory the same in each run and makes a shorter one the beginning
    // of a longer one. The tests count on particular rows and ids, so an added, removed or
    // reordered draw changes the rows after it and can upset them.
    unsigned x = 12345;
    auto next = [&x](unsigned n) {
        // The unsigned product wraps around by definition, so the sequence does not rest on
        // undefined overflow.
        x = x * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after very few steps, so eight of them are
        // dropped before the remainder is taken. The result lies in 0 to n - 1, and n must not be
        // 0.
        return (x >> 8) % n;
    };
    for (int i = 0; i < rows; ++i) {
        // One cell for each of the 14 columns of the header above; a new column needs a larger
        // count here too.
        std::vector<std::string> c(14);
        // About one row in four has no id and gets a generated one. The number in a given id
        // counts from 0 while the rows of the results count from 1, so r7 stands in row 8.
        c[0] = next(4) == 0 ? "" : "r" + std::to_string(i);
        c[2] = "ROW " + std::to_string(i);
        // The kinds repeat every nine rows: three plain point rows, then one each of area, flare,
        // puff, KTL, a row meant to fail, and a point row with an asked class and speed. Tests use
        // this to know where a kind falls, for example i = 7, 16 and 25 for the failing one.
        switch (i % 9) {
            case 0:
            case 1:
            case 2:
                c[1] = "valtor-point.toml";
                c[3] = std::to_string(1 + next(1000));
                c[4] = std::to_string(5 + next(150)) + ".5";
                if (next(2)) c[5] = std::to_string(10 + next(40));
                // The comma operators join the three assignments into one statement, so the else
                // below still belongs to this if. They also run from left to right, which keeps
                // the order of the draws fixed.
                if (next(3) == 0) c[6] = "3", c[7] = std::to_string(1 + next(6)), c[8] = std::to_string(1 + next(5));
                else if (next(2)) c[6] = "2", c[7] = std::to_string(1 + next(6));
                break;
            case 3:
                c[1] = "valtor-area.toml";
                c[3] = std::to_string(1 + next(100)) + "e-1";
                break;
            case 4:
                c[1] = "valtor-flare-complex.toml";
                c[3] = std::to_string(1 + next(50));
                break;
            case 5:  // now and then a mass the model stops on
                c[1] = "puff-vessel.toml";
                // 3e38 is still a well-formed number, so the row gets past the reading of the cell
                // and is refused for its size; a later test looks for that refusal.
                c[9] = next(5) == 0 ? "3e38" : std::to_string(100 + next(10000));
                c[10] = std::to_string(1 + next(5));
                break;
            case 6:
                c[1] = "ktl-vent.toml";
                c[11] = std::to_string(1 + next(10)) + ".25";
                c[12] = std::to_string(5 + next(50));
                // A list in one cell is written once with semicolons and once with spaces, so both
                // separators are exercised.
                c[13] = next(2) ? "1;2;3" : "2 4 6 8";
                break;
            case 7:  // fails the checks: a bad value, a cell of another model, a word
                c[1] = "valtor-point.toml";
                // Two ways to fail: -5 reads as a number but is not acceptable as a source.Q,
                // while ten is not a number at all.
                c[3] = next(2) ? "-5" : "ten";
                if (next(2)) c[11] = "1";
                break;
            default:  // a class and a speed the model is asked for, possibly beyond its range
                c[1] = "valtor-point.toml";
                c[6] = "3", c[7] = std::to_string(1 + next(6)), c[8] = std::to_string(1 + next(30));
        }
        std::string line;
        // The comma goes before each cell but the first, and csvField does the quoting, so a
        // cell's text cannot break the line apart.
        for (std::size_t k = 0; k < c.size(); ++k) line += (k ? "," : "") + plumehost::csvField(c[k]);
        csv += line + "\n";
    }
    return csv;
}

void copyExamples(const fs::path& to) {
    for (const auto& e : fs::directory_iterator(PLUMEHOST_EXAMPLES))
        if (e.path().extension() == ".toml")
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
}

// Nothing is put between the lines because each already ends with its own line break; the header
// followed by this text must equal results.csv byte for byte.
std::string joined(const std::vector<plumehost::RowOutcome>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.line;
    return out;
}

// Gives each test a fresh folder holding the example scenarios, so that inventories can name them
// by bare file name. The tests of the rows API use it directly, and those that start the built
// host extend it.
class Dir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::freshTempDir("plumehost-sweep-");
        copyExamples(dir_);
    }
    // A failed test keeps its folder and prints where it is, so its files can be looked at;
    // otherwise the folder is removed.
    void TearDown() override {
        if (HasFailure()) std::cerr << "test folder kept: " << dir_ << "\n";
        else fs::remove_all(dir_);
    }
    fs::path dir_;
};

// ---- the rows API ---------------------------------------------------------

using Rows = Dir;

TEST_F(Rows, ManyThreadsGiveTheLinesOfOneThread) {
    // The stage under ThreadSanitizer runs this one: shared base scenarios,
    // the pool, the in-order hand-over and the progress callback.
    const plumehost::CsvTable t = plumehost::parseCsv(mixedInventory(120));
    plumehost::RowsOptions o;
    o.baseDir = dir_;
    o.source = "mixed.csv";
    o.jobs = 1;
    std::vector<std::string> models;
    const auto one = plumehost::runRows(t.header, t.rows, o, {}, &models);
    std::sort(models.begin(), models.end());
    EXPECT_EQ(models, (std::vector<std::string>{"ktl", "puff", "valtor"}));
    o.jobs = 8;
    std::size_t calls = 0, lastRow = 0;
    bool inOrder = true;
    const auto many = plumehost::runRows(t.header, t.rows, o,
                                         [&](const plumehost::RowOutcome& r, std::size_t done, std::size_t total) {
                                             ++calls;
                                             inOrder = inOrder && r.row == lastRow + 1 && done == r.row &&
                                                       total == t.rows.size();
                                             lastRow = r.row;
                                             return true;
                                         });
    EXPECT_EQ(calls, t.rows.size());
    EXPECT_TRUE(inOrder);
    ASSERT_EQ(many.size(), t.rows.size());
    EXPECT_EQ(joined(many), joined(one));
    std::map<std::string, int> statuses;
    for (const auto& r : many) ++statuses[std::string(statusWord(r.status))];
    EXPECT_GT(statuses["ok"], 60) << joined(many);
    EXPECT_GT(statuses["invalid"], 5);
    // The lines parse under their header, one record per row, and are
    // results.csv of the command line's sweep of the same inventory.
    std::string header;
    plumehost::runRows(t.header, {}, o, {}, nullptr, &header);
    EXPECT_EQ(header, plumehost::resultsHeader(t.header, {}));
    plumehost::runRows(
        t.header, t.rows, o, [](const plumehost::RowOutcome&, std::size_t, std::size_t) { return false; }, nullptr,
        &header);
    EXPECT_EQ(header, plumehost::resultsHeader(t.header, models));
    const auto back = plumehost::parseCsv(header + joined(many));
    EXPECT_EQ(back.rows.size(), t.rows.size());
    for (const auto& row : back.rows) EXPECT_EQ(row.size(), back.header.size());
}

TEST_F(Rows, AProgressCallbackThatSaysStopEndsTheRun) {
    const plumehost::CsvTable t = plumehost::parseCsv(mixedInventory(200));
    plumehost::RowsOptions o;
    o.baseDir = dir_;
    o.jobs = 4;
    const auto out = plumehost::runRows(t.header, t.rows, o,
                                        [](const plumehost::RowOutcome&, std::size_t done, std::size_t) {
                                            return done < 10;
                                        });
    ASSERT_GE(out.size(), 10u);
    EXPECT_LT(out.size(), 200u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].row, i + 1);
}

// Generated ids never take an id that a row gives, before or after it.
TEST_F(Rows, GeneratedIdsStepAsideForGivenOnes) {
    const std::vector<std::string> header = {"id", "scenario"};
    const std::vector<std::vector<std::string>> rows = {
        {"", "valtor-point.toml"}, {"row-0001", "valtor-point.toml"},   {"row-0003", "valtor-point.toml"},
        {"", "valtor-point.toml"}, {"row-0003-2", "valtor-point.toml"}, {"row-0003", "valtor-point.toml"}};
    plumehost::RowsOptions o;
    o.baseDir = dir_;
    const auto out = plumehost::runRows(header, rows, o);
    ASSERT_EQ(out.size(), rows.size());
    const std::vector<std::string> ids = {"row-0001-2", "row-0001", "row-0003", "row-0004", "row-0003-2", "row-0003"};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].id, ids[i]) << i;
        EXPECT_EQ(out[i].status, i == 5 ? RowStatus::Invalid : RowStatus::Ok) << i << " " << out[i].message;
    }
    EXPECT_EQ(out[5].message, "id row-0003 is used by an earlier row, row 3");
}

// ---- cells and numbers ------------------------------------------------------

TEST(Numbers, OneStrictReaderForCells) {
    using K = plumehost::NumberText::Kind;
    struct Case {
        const char* text;
        K kind;
        double value;
    };
    const Case cases[] = {
        {"12", K::Whole, 12},
        {"-7", K::Whole, -7},
        {"+3", K::Whole, 3},
        {"0.5", K::Real, 0.5},
        {".5", K::Real, 0.5},
        {"5.", K::Real, 5},
        {"2.5e3", K::Real, 2500},
        {"1E-2", K::Real, 0.01},
        {"9223372036854775807", K::Whole, 9223372036854775807.0},
        {"-9223372036854775808", K::Whole, -9223372036854775808.0},
        // Past 64 bits a whole number is the real number it is.
        {"9223372036854775808", K::Real, 9223372036854775808.0},
        {"-99999999999999999999999", K::Real, -1e23},
        {"1e999", K::OutOfRange, 0},
        {"-1e400", K::OutOfRange, 0},
        {"0x10", K::NotANumber, 0},
        {"inf", K::NotANumber, 0},
        {"nan", K::NotANumber, 0},
        {"1_000", K::NotANumber, 0},
        {"", K::NotANumber, 0},
        {"1e", K::NotANumber, 0},
        {".", K::NotANumber, 0},
        {"--1", K::NotANumber, 0},
        {"1.2.3", K::NotANumber, 0},
        {" 1", K::NotANumber, 0},
        {"1 ", K::NotANumber, 0},
        {"0b101", K::NotANumber, 0},
    };
    for (const auto& c : cases) {
        const auto n = plumehost::readNumberText(c.text);
        EXPECT_EQ(static_cast<int>(n.kind), static_cast<int>(c.kind)) << c.text;
        if (c.kind == K::Whole) {
            EXPECT_EQ(static_cast<double>(n.whole), c.value) << c.text;
        }
        if (c.kind == K::Real) {
            EXPECT_DOUBLE_EQ(n.real, c.value) << c.text;
        }
    }
}

// TOML itself allows these notations, so the refusal has to come from the scenario reader. All
// three spell the value 2, so only the notation varies.
TEST(Numbers, TomlIntegersInOtherBasesAreRefused) {
    for (const char* v : {"0x2", "0o2", "0b10"}) {
        std::string text = "model = \"ktl\"\ntitle = \"T\"\nruralFlag = " + std::string(v) + "\n";
        const auto p = plumehost::parseScenario(text, "t.toml");
        bool named = false;
        // The scenario text is nearly empty and may have other problems as well, so the test looks
        // for one that names ruralFlag instead of expecting exactly one.
        for (const auto& problem : p.problems)
            if (problem.field == "ruralFlag") named = true;
        EXPECT_TRUE(named) << v;
    }
}

TEST_F(Dir, CellsThatWouldBeIgnoredOrClampedAreErrorsOfTheirRow) {
    struct Case {
        std::vector<std::string> header, cells;
        std::string message;  // a part of the row's message
    };
    const std::vector<Case> cases = {
        {{"scenario", "source.Q"},
         {"valtor-point.toml", "99999999999999999999999"},
         "source.Q = 1e+23: is too large for the model's single-precision arithmetic (at most 1e+15 g/s)"},
        {{"scenario", "source.Q"},
         {"valtor-point.toml", "1e999"},
         "source.Q = 1e999: is out of range: beyond the numbers the host reads"},
        {{"scenario", "source.Q"}, {"valtor-point.toml", "0x10"}, "source.Q = \"0x10\": must be a number"},
        {{"scenario", "discrete.1.distances"},
         {"valtor-point.toml", "500;1e400"},
         "discrete.1.distances[2] = 1e400: is out of range"},
        {{"scenario", "source.Q"},
         {"valtor-point.toml", "10", "7"},
         "has a cell beyond the 2 columns of the header (cell 3 = 7)"},
        {{"scenario", ""}, {"valtor-point.toml", "7"}, "cell 2 = 7: its column has no name"},
        {{"scenario", "automated.3.XMIN"},
         {"valtor-point.toml", "10"},
         "automated.3.XMIN is beyond the end of the list: automated.2 is not given"},
        {{"scenario", "source.Q.low"}, {"valtor-point.toml", "10"}, "source.Q.low source.Q is not a table"},
        {{"scenario", "discrete.1.distances.x"}, {"valtor-point.toml", "10"}, "discrete.1.distances is not a table"},
        {{"scenario", "source.1.Q"}, {"valtor-point.toml", "10"}, "source.1.Q source is not a list of tables"},
        {{"scenario", "source.Qx"}, {"valtor-point.toml", "10"}, "source.Qx is not a field of this scenario"},
        {{"scenario", "automated.1.XMINN"}, {"valtor-point.toml", "10"}, "XMINN is not a field"},
        {{"scenario", "meteorology.IMETT"}, {"valtor-point.toml", "1"}, "IMETT is not a field"},
        {{"scenario", "case.1.source.QMAS"}, {"puff-vessel.toml", "1"}, "QMAS is not a field"},
        {{"scenario", "windSpeedz"}, {"ktl-vent.toml", "1"}, "windSpeedz is not a field"},
    };
    for (const auto& c : cases) {
        plumehost::RowsOptions o;
        o.baseDir = dir_;
        o.source = "inv.csv";
        const auto out = plumehost::runRows(c.header, {c.cells}, o);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].status, RowStatus::Invalid) << c.message;
        EXPECT_NE(out[0].message.find(c.message), std::string::npos) << c.message << "\n" << out[0].message;
        EXPECT_NE(out[0].message.find("inv.csv row 1:"), std::string::npos) << out[0].message;
    }
    // Entries of a list may be given in any column order.
    plumehost::RowsOptions o;
    o.baseDir = dir_;
    const auto good = plumehost::runRows({"scenario", "automated.3.XMIN", "automated.2.XMIN"},
                                         {{"valtor-point.toml", "3000", "100"}}, o);
    EXPECT_EQ(good.at(0).message.find("beyond the end"), std::string::npos) << good.at(0).message;
}

// A faulty header would spoil every row alike, so it is reported once for the file: headerProblems
// lists what is wrong, and runRows throws instead of giving row outcomes.
TEST(Header, ProblemsOfTheHeaderAreErrorsOfTheFile) {
    struct Case {
        std::vector<std::string> header;
        std::string message;  // empty: no problem
    };
    const std::vector<Case> cases = {
        {{"id", "scenario", "source.Q", "automated.1.XMIN"}, ""},
        {{"id", "source.Q", "source.Q"}, "column source.Q appears twice (columns 2 and 3)"},
        {{"id", "id"}, "column id appears twice"},
        {{"automated.0.XMIN"}, "column automated.0.XMIN: list entries are counted from 1 to 999"},
        {{"automated.1000.XMIN"}, "list entries are counted from 1 to 999"},
        {{"automated.1"}, "column automated.1: an entry number must stand between a list and a field"},
        {{"1.XMIN"}, "an entry number must stand between a list and a field"},
        {{"source..Q"}, "column source..Q: a part of the name between dots is empty"},
        {{"source.Q."}, "a part of the name between dots is empty"},
    };
    for (const auto& c : cases) {
        const auto problems = plumehost::headerProblems(c.header);
        if (c.message.empty()) {
            // The text after the check is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.message;
        EXPECT_NE(problems[0].find(c.message), std::string::npos) << problems[0];
        // There are no rows and the options are the defaults, so the exception can only come from
        // the header.
        EXPECT_THROW(plumehost::runRows(c.header, {}, {}), std::runtime_error) << c.message;
    }
}

TEST(Terminal, C1ControlsAreEscapedToo) {
    // CSI as one UTF-8 character acts on a terminal as ESC [ does.
    EXPECT_EQ(plumehost::shownText("\xc2\x9b"
                                   "31m red"),
              "\\u009B31m red");
    EXPECT_EQ(plumehost::shownText("caf\xc3\xa9 \xc2\xa0nbsp"), "caf\xc3\xa9 \xc2\xa0nbsp");
}

TEST(Csv, TheStreamingReaderReadsAsTheWholeFileParser) {
    // Packs the awkward cases into one text: a CRLF ending, a quoted comma, doubled quotes, an
    // empty line that gives no record, a line break inside quotes, a row of empty cells, and a
    // last record without a line break. That makes a header and four rows.
    const std::string text = "a,b,c\r\n1,\"x,y\",\"say \"\"hi\"\"\"\n\n2,\"two\nlines\",\n,,\n3,last";
    const fs::path dir = testsupport::freshTempDir("plumehost-csv-");
    writeBytes(dir / "t.csv", text);
    plumehost::CsvReader reader(dir / "t.csv");
    std::vector<std::vector<std::string>> records;
    std::vector<bool> complete;
    // The same vector is filled again for each record, so a copy is stored. complete() speaks of
    // the record just read and has to be asked before the next one.
    for (std::vector<std::string> r; reader.next(r);) records.push_back(r), complete.push_back(reader.complete());
    const auto t = plumehost::parseCsv(text);
    ASSERT_EQ(records.size(), t.rows.size() + 1);
    EXPECT_EQ(records[0], t.header);
    for (std::size_t i = 0; i < t.rows.size(); ++i) EXPECT_EQ(records[i + 1], t.rows[i]) << i;
    EXPECT_EQ(records[2], (std::vector<std::string>{"2", "two\nlines", ""}));
    // Only the last record is not complete, since the text ends without a line break. This flag is
    // what tells a finished line from one that may have been cut.
    EXPECT_EQ(complete, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(reader.offset(), text.size());
    writeBytes(dir / "open.csv", "a\n\"never closed\n");
    plumehost::CsvReader open(dir / "open.csv");
    std::vector<std::string> r;
    EXPECT_TRUE(open.next(r));
    // An unclosed quote is an error, not a short last record; the header before it can still be
    // read.
    EXPECT_THROW(open.next(r), std::runtime_error);
    // This test has no fixture to clean up after it, so it removes its folder itself.
    fs::remove_all(dir);
}

TEST(Csv, OldMacLineEndsAreLineEndsAndUtf16IsNamed) {
    // The same records from LF, CR LF and CR alone, in text and in a file;
    // a CR inside quotes stays in its cell.
    const std::string lf = "id,title\nr1,\"a\rb\"\n\nr2,x\n";
    std::string cr = lf, crlf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const plumehost::CsvTable want = plumehost::parseInventory(lf);
    ASSERT_EQ(want.rows.size(), 2u);
    EXPECT_EQ(want.rows[0][1], "a\rb");
    const fs::path dir = testsupport::freshTempDir("plumehost-csv-");
    for (const std::string& text : {cr, crlf}) {
        const plumehost::CsvTable t = plumehost::parseInventory(text);
        EXPECT_EQ(t.header, want.header);
        EXPECT_EQ(t.rows, want.rows);
        writeBytes(dir / "t.csv", text);
        plumehost::CsvReader reader(dir / "t.csv");
        std::vector<std::string> r;
        std::vector<std::uint64_t> lines;
        while (reader.next(r)) lines.push_back(reader.line());
        // Physical lines: a CR LF counts once, a CR alone (in quotes too) once.
        EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 5}));
    }
    // UTF-16, with or without its mark, is named; UTF-8 with accents is not.
    struct Case {
        std::string bytes, kind;
    };
    auto utf16 = [](std::string_view ascii, bool little) {
        std::string out;
        for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    const std::vector<Case> cases = {
        {"\xFF\xFE" + utf16("id,title\r\nr1,a\r\n", true), "UTF-16 text (little-endian, with a byte-order mark)"},
        {"\xFE\xFF" + utf16("id,title\nr1,a\n", false), "UTF-16 text (big-endian, with a byte-order mark)"},
        {utf16("id,source.Q\nr1,5\n", true), "UTF-16 text (little-endian, without a byte-order mark)"},
        {utf16("id,source.Q\nr1,5\n", false), "UTF-16 text (big-endian, without a byte-order mark)"},
        {"\xEF\xBB\xBFid,title\nr1,USINE CAF\xC3\x89\n", ""},
        {"id\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plumehost::utf16Kind(c.bytes), c.kind) << plumehost::shownText(c.bytes);
        if (c.kind.empty()) continue;
        writeBytes(dir / "u.csv", c.bytes);
        try {
            plumehost::CsvReader reader(dir / "u.csv");
            ADD_FAILURE() << "read: " << c.kind;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      (dir / "u.csv").string() + " is " + c.kind + ": save it as CSV in UTF-8 and give that file");
        }
        EXPECT_THROW(plumehost::parseInventory(c.bytes), std::runtime_error);
    }
    fs::remove_all(dir);
}

TEST(Csv, CellsThatWouldStartAFormulaAreLedByAQuoteForSpreadsheets) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http://x.invalid\",\"click\")", "'=HYPERLINK(\"http://x.invalid\",\"click\")"},
        {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"-", "'-"},
        {"-1e", "'-1e"},
        {"-inf", "'-inf"},
        {"-1;2", "'-1;2"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "'\rCR"},
        // Numbers stay numbers, and other text stays as it is.
        {"-1.5", "-1.5"},
        {"+2e-3", "+2e-3"},
        {"-.5", "-.5"},
        {"-7", "-7"},
        {"-1.25E+10", "-1.25E+10"},
        {"1.5", "1.5"},
        {"STACK = 1", "STACK = 1"},
        {"", ""},
    };
    for (const auto& [cell, want] : cases)
        EXPECT_EQ(plumehost::spreadsheetCell(cell), want) << plumehost::shownText(cell);
}

// ---- the built host, end to end ---------------------------------------------

using testsupport::HostRun;

class Sweep : public Dir {
protected:
    // The host with `args` in the test folder; a file-size limit in bytes
    // when `fileLimit` is not 0.
    HostRun host(const std::vector<std::string>& args, std::uintmax_t fileLimit = 0) {
        std::vector<std::string> all = {PLUMEHOST_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        testsupport::HostOptions options;
        options.fileLimit = fileLimit;
        return testsupport::runHost(all, dir_, options);
    }

    // The names in a folder, sorted.
    std::vector<std::string> names(const fs::path& d) {
        // A directory is listed in no particular order, hence the sort. Names beginning with a dot
        // are included, so the marker, the lock and leftover partial files count in the
        // comparisons.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Sweep, InProcessResultsEqualThoseOfTheModelProgramsByteForByte) {
    writeBytes(dir_ / "mixed.csv", mixedInventory(300));
    const HostRun a = host({"sweep", "mixed.csv", "--out", "inproc", "--jobs", "4"});
    const HostRun b = host({"sweep", "mixed.csv", "--out", "programs", "--jobs", "8", "--processes"});
    const HostRun c = host({"sweep", "mixed.csv", "--out", "one", "--jobs", "1"});
    EXPECT_EQ(a.status, 1) << a.err;  // some rows fail the checks
    EXPECT_EQ(b.status, 1) << b.err;
    const std::string results = readBytes(dir_ / "inproc" / "results.csv");
    EXPECT_EQ(results, readBytes(dir_ / "programs" / "results.csv"));
    EXPECT_EQ(results, readBytes(dir_ / "one" / "results.csv"));
    // The rows API gives the same lines under the same header.
    const auto inv = plumehost::parseCsv(readBytes(dir_ / "mixed.csv"));
    plumehost::RowsOptions o;
    o.baseDir = dir_;
    o.source = "mixed.csv";
    std::string header;
    const auto rows = plumehost::runRows(inv.header, inv.rows, o, {}, nullptr, &header);
    EXPECT_EQ(header + joined(rows), results);
    auto named = [](std::string out, const std::string& dir) {
        for (std::size_t at; (at = out.find(dir + "/")) != std::string::npos;) out.replace(at, dir.size(), "OUT");
        return out;
    };
    EXPECT_EQ(named(a.out, "inproc"), named(b.out, "programs"));
    const auto t = plumehost::parseCsv(results);
    ASSERT_EQ(t.rows.size(), 300u);
    std::map<std::string, int> statuses;
    for (const auto& row : t.rows) ++statuses[row[2]];
    EXPECT_GT(statuses["ok"], 150);
    EXPECT_GT(statuses["invalid"], 20);
    // A mass the model would overflow on is refused by the checks, naming
    // the field.
    std::size_t refusedMass = 0;
    for (const auto& row : t.rows)
        if (row[2] == "invalid" && row[3].find("case[1].source.QMASS = 3e+38: is too large") != std::string::npos)
            ++refusedMass;
    EXPECT_GT(refusedMass, 3u);
    // By default only the results, their copy for spreadsheets, the failure
    // log and the folder's own marker and lock are left.
    const std::vector<std::string> left = {".plumehost", ".plumehost.lock", "failures.log",
                                           "results-for-spreadsheets.csv", "results.csv"};
    EXPECT_EQ(names(dir_ / "inproc"), left);
    EXPECT_EQ(names(dir_ / "programs"), left);
    EXPECT_EQ(readBytes(dir_ / "inproc" / "failures.log"), readBytes(dir_ / "programs" / "failures.log"));
    // With the run directories kept, the same results.
    const HostRun k = host({"sweep", "mixed.csv", "--out", "kept", "--keep-files"});
    EXPECT_EQ(readBytes(dir_ / "kept" / "results.csv"), results);
    EXPECT_TRUE(fs::exists(dir_ / "kept" / "r1" / "result.json"));
    EXPECT_TRUE(fs::exists(dir_ / "kept" / "r1" / ".plumehost"));
}

TEST_F(Sweep, AnInterruptedSweepIsTakenUpFromItsCompleteLines) {
    writeBytes(dir_ / "mixed.csv", mixedInventory(100));
    ASSERT_EQ(host({"sweep", "mixed.csv", "--out", "ref"}).status, 1);
    const std::string full = readBytes(dir_ / "ref" / "results.csv");
    const std::string log = readBytes(dir_ / "ref" / "failures.log");
    // Interrupted by a file-size limit in the middle of a line.
    const HostRun cut = host({"sweep", "mixed.csv", "--out", "out"}, full.size() / 2);
    ASSERT_EQ(cut.status, 1) << cut.err;
    const std::string partial = readBytes(dir_ / "out" / ".results.csv.partial");
    ASSERT_EQ(partial.size(), full.size() / 2);
    ASSERT_EQ(full.substr(0, partial.size()), partial);
    auto okIn = [](const std::string& lines) {
        std::size_t ok = 0;
        for (const auto& row : plumehost::parseCsv(lines).rows) ok += row[2] == "ok";
        return ok;
    };
    const std::string complete = partial.substr(0, partial.rfind('\n') + 1);
    fs::copy(dir_ / "out", dir_ / "out2");
    fs::copy(dir_ / "out", dir_ / "out3");

    // Taken up: the complete lines are kept, the cut one and the rest run.
    const HostRun r = host({"sweep", "mixed.csv", "--out", "out"});
    EXPECT_EQ(readBytes(dir_ / "out" / "results.csv"), full);
    EXPECT_EQ(readBytes(dir_ / "out" / "failures.log"), log);
    EXPECT_NE(r.out.find("(" + std::to_string(okIn(complete)) + " kept from an earlier run)"), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "out" / ".results.csv.partial"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / ".results.csv.digests"));

    // A row whose cells changed ends what is kept.
    const std::string inventory = readBytes(dir_ / "mixed.csv");
    std::string changed = inventory;
    changed.replace(changed.find(",ROW 20,"), 8, ",ROW XX,");
    writeBytes(dir_ / "mixed.csv", changed);
    ASSERT_EQ(host({"sweep", "mixed.csv", "--out", "changed-ref"}).status, 1);
    const HostRun c = host({"sweep", "mixed.csv", "--out", "out2"});
    EXPECT_EQ(readBytes(dir_ / "out2" / "results.csv"), readBytes(dir_ / "changed-ref" / "results.csv"));
    const std::string to20 = full.substr(0, full.find("\n21,") + 1);
    EXPECT_NE(c.out.find("(" + std::to_string(okIn(to20)) + " kept from an earlier run)"), std::string::npos) << c.out;
    writeBytes(dir_ / "mixed.csv", inventory);

    // So does a changed scenario file under the same cells: the first row
    // names it, so nothing is kept.
    std::string base = readBytes(dir_ / "valtor-point.toml");
    base.replace(base.find("DS   = 3.0"), 10, "DS   = 3.5");
    writeBytes(dir_ / "valtor-point.toml", base);
    ASSERT_EQ(host({"sweep", "mixed.csv", "--out", "base-ref"}).status, 1);
    const HostRun b = host({"sweep", "mixed.csv", "--out", "out3"});
    EXPECT_NE(b.out.find("(0 kept from an earlier run)"), std::string::npos) << b.out;
    EXPECT_EQ(readBytes(dir_ / "out3" / "results.csv"), readBytes(dir_ / "base-ref" / "results.csv"));
    EXPECT_NE(readBytes(dir_ / "out3" / "results.csv"), full);
}

// Makes the writing of results fail or meet a symbolic link, and checks each time that the earlier
// results.csv or the file behind the link is unharmed.
TEST_F(Sweep, ResultsAreReplacedWholeOrNotAtAll) {
    writeBytes(dir_ / "small.csv", mixedInventory(20));
    writeBytes(dir_ / "big.csv", mixedInventory(200));
    ASSERT_EQ(host({"sweep", "small.csv", "--out", "out"}).status, 1);
    const std::string before = readBytes(dir_ / "out" / "results.csv");
    ASSERT_GT(before.size(), 2000u);

    // A file-size limit below the new results: the write fails, the sweep
    // says so with exit status 1 and the rows' outcomes, and the earlier
    // results.csv is left whole.
    const HostRun r = host({"sweep", "big.csv", "--out", "out"}, 8192);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("200 rows: "), std::string::npos) << r.out;
    // Row 8 is i = 7, the first row of the kind meant to fail, so it must be listed even though
    // the results could not be written.
    EXPECT_NE(r.out.find("  row 8 ("), std::string::npos) << "the rows that are not ok are listed\n" << r.out;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("results.csv is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir_ / "out" / "results.csv"), before);
    // With the run directories kept, a run file that cannot be written
    // fails its row; no result.json is left empty or cut.
    const HostRun k = host({"sweep", "small.csv", "--out", "kept", "--keep-files"}, 8192);
    EXPECT_EQ(k.status, 1);
    std::size_t results = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "kept"))
        if (e.path().filename() == "result.json") {
            ++results;
            // The last argument turns exceptions off, so an empty or cut file gives a discarded
            // value and a failed check instead of ending the test.
            const auto json = nlohmann::json::parse(readBytes(e.path()), nullptr, false);
            EXPECT_FALSE(json.is_discarded()) << e.path();
            EXPECT_TRUE(json.contains("status")) << e.path();
        }
    // Without at least one result.json the loop above would have checked nothing.
    EXPECT_GT(results, 0u);

    // A results.csv that is a symbolic link is replaced by a file; what
    // it points at is not written.
    writeBytes(dir_ / "elsewhere.csv", "precious\n");
    fs::remove(dir_ / "out" / "results.csv");
    fs::create_symlink(dir_ / "elsewhere.csv", dir_ / "out" / "results.csv");
    EXPECT_EQ(host({"sweep", "small.csv", "--out", "out"}).status, 1);
    EXPECT_EQ(readBytes(dir_ / "elsewhere.csv"), "precious\n");
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "results.csv"));
    EXPECT_EQ(readBytes(dir_ / "out" / "results.csv"), before);
    // So is a partial file planted as a link: the sweep fails to write
    // rather than write through it.
    fs::create_symlink(dir_ / "elsewhere.csv", dir_ / "out" / ".results.csv.partial");
    // The link now stands where the sweep writes its unfinished results, so unlike the linked
    // results.csv this ends in an error.
    const HostRun l = host({"sweep", "small.csv", "--out", "out"});
    EXPECT_EQ(l.status, 1);
    EXPECT_NE(l.err.find("cannot write"), std::string::npos) << l.err;
    EXPECT_EQ(readBytes(dir_ / "elsewhere.csv"), "precious\n");
}

// Exit status 2 means that the whole command was refused before any row ran, while 1 means that it
// ran and something in it failed. The test meets both: a foreign out folder gives 2, a foreign row
// folder inside a marked one gives 1.
TEST_F(Sweep, TheOutDirectoryIsTheToolsOwnOrLeftAlone) {
    // With --keep-files each row gets a folder named by its id, so the id important is bound to
    // meet the user's folder of that name.
    writeBytes(dir_ / "inv.csv", "id,scenario\nimportant,valtor-point.toml\nother,valtor-point.toml\n");
    // A folder of the user's: refused, nothing in it touched.
    fs::create_directories(dir_ / "home" / "important");
    writeBytes(dir_ / "home" / "important" / "thesis.txt", "years of work\n");
    writeBytes(dir_ / "home" / "results.csv", "mine\n");
    const HostRun r = host({"sweep", "inv.csv", "--out", "home", "--keep-files"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("home is not empty and was not made by plumehost"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir_ / "home" / "important" / "thesis.txt"), "years of work\n");
    EXPECT_EQ(readBytes(dir_ / "home" / "results.csv"), "mine\n");
    // A refusal must not leave a marker behind either, since the marker would make the folder pass
    // for the tool's own next time.
    EXPECT_EQ(names(dir_ / "home"), (std::vector<std::string>{"important", "results.csv"}));

    // An empty folder is taken and marked; a row folder the tool did not
    // make is left alone and that row fails, saying why.
    fs::create_directories(dir_ / "empty");
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "empty", "--keep-files"}).status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "empty" / ".plumehost"));
    // Swaps the row folder that the first sweep made and marked for one of the same name without a
    // marker.
    fs::remove_all(dir_ / "empty" / "important");
    fs::create_directories(dir_ / "empty" / "important");
    writeBytes(dir_ / "empty" / "important" / "thesis.txt", "years of work\n");
    const HostRun again = host({"sweep", "inv.csv", "--out", "empty", "--keep-files"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("row 1 (important) failed: "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("important exists and was not made by plumehost"), std::string::npos) << again.out;
    EXPECT_EQ(readBytes(dir_ / "empty" / "important" / "thesis.txt"), "years of work\n");
    EXPECT_EQ(names(dir_ / "empty" / "important"), (std::vector<std::string>{"thesis.txt"}));
    EXPECT_TRUE(fs::exists(dir_ / "empty" / "other" / "result.json"));
}

TEST_F(Sweep, ASecondSweepOrRunIntoALockedDirectoryIsTurnedAway) {
    writeBytes(dir_ / "inv.csv", "id,scenario\na,valtor-point.toml\n");
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "out"}).status, 0);
    const std::string before = readBytes(dir_ / "out" / "results.csv");
    fs::create_directories(dir_ / "run");
    // Both commands that write into an out folder are tried, once on a folder with earlier results
    // and once on an empty one.
    for (const fs::path& d : {dir_ / "out", dir_ / "run"}) {
        // Another plumehost at work: it holds the lock.
        const int fd = ::open((d / plumehost::kLockFile).c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The lock is taken without waiting, so this also shows that the finished sweep has let go
        // of it. It belongs to this opening of the file: the host opens the file anew and is
        // turned away, although its process inherits this descriptor. As host waits for the
        // process to end, closing the descriptor afterwards frees the lock.
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const HostRun r = d.filename() == "out" ? host({"sweep", "inv.csv", "--out", "out"})
                                                : host({"run", "valtor-point.toml", "--out", "run"});
        EXPECT_EQ(r.status, 2) << d;
        EXPECT_NE(r.err.find("another plumehost is writing into"), std::string::npos) << r.err;
        ::close(fd);
    }
    EXPECT_EQ(readBytes(dir_ / "out" / "results.csv"), before);
    // The lock file was created by the test itself, so the refused run has added nothing.
    EXPECT_EQ(names(dir_ / "run"), (std::vector<std::string>{".plumehost.lock"}));
    // Once it has ended, the run goes ahead.
    EXPECT_EQ(host({"run", "valtor-point.toml", "--out", "run", "--no-plots"}).status, 0);
}

TEST_F(Sweep, TextFromTheInventoryReachesTheTerminalEscaped) {
    const std::string title = "\x1b[2J\x1b]0;owned\a" + std::string(1000, 'T');
    writeBytes(dir_ / "inv.csv",
               "id,scenario,title\n\"bad\nid\",valtor-point.toml,x\nt,valtor-point.toml,\"" + title + "\"\n");
    const HostRun r = host({"sweep", "inv.csv", "--out", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos);
    EXPECT_NE(r.out.find("row 1 (bad\\nid) invalid"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\e[2J\\e]0;owned\\x07"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" more characters)"), std::string::npos) << r.out;
    EXPECT_LT(r.out.size(), 1500u);
    EXPECT_EQ(readBytes(dir_ / "out" / "failures.log").find('\x1b'), std::string::npos);
}

// ---- what a resume keeps, row folders and names ----------------------------

TEST_F(Sweep, AResumeKeepsOnlyLinesShapedByTheSameFilesAndOptions) {
    // Rows over a base with a limit: a line's verdict comes from the base
    // file, not from the row's cells or model input.
    std::string base = readBytes(dir_ / "valtor-point.toml") + "\n[limits]\n1h = 5000\n";
    writeBytes(dir_ / "base.toml", base);
    std::string csv = "id,scenario,source.Q\n";
    for (int i = 0; i < 40; ++i) csv += "s" + std::to_string(i) + ",base.toml," + std::to_string(1 + i * 7) + "\n";
    writeBytes(dir_ / "inv.csv", csv);
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "ref"}).status, 0);
    const std::string full = readBytes(dir_ / "ref" / "results.csv");
    auto interrupted = [&](const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"sweep", "inv.csv", "--out", out};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(host(args, full.size() / 2).status, 1);
        ASSERT_TRUE(fs::exists(dir_ / out / ".results.csv.partial"));
    };
    interrupted("same", {});
    fs::copy(dir_ / "same", dir_ / "limit");
    fs::copy(dir_ / "same", dir_ / "processes");
    fs::copy(dir_ / "same", dir_ / "timeout");
    // As a sweep of the model programs with a time limit of 30 s leaves
    // its digests (the limit on file sizes would stop the programs too).
    const fs::path sums = dir_ / "timeout" / ".results.csv.digests";
    std::string text = readBytes(sums);
    const auto at = text.find(" in-process\n");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 100);
    text.replace(at, 11, " --processes --timeout=30 --bin-dir=cbf29ce484222325");
    writeBytes(sums, text);

    // Nothing changed: the complete lines are kept.
    const HostRun same = host({"sweep", "inv.csv", "--out", "same"});
    EXPECT_EQ(readBytes(dir_ / "same" / "results.csv"), full);
    EXPECT_EQ(same.out.find("(0 kept"), std::string::npos) << same.out;
    EXPECT_EQ(same.out.find("run again"), std::string::npos) << same.out;

    // The limit changed in the base file: no line is kept, and the sweep
    // says how many were run again and why.
    base.replace(base.find("1h = 5000"), 9, "1h = 100");
    writeBytes(dir_ / "base.toml", base);
    ASSERT_EQ(host({"sweep", "inv.csv", "--out", "limit-ref"}).status, 0);
    const HostRun limit = host({"sweep", "inv.csv", "--out", "limit"});
    EXPECT_EQ(readBytes(dir_ / "limit" / "results.csv"), readBytes(dir_ / "limit-ref" / "results.csv"));
    EXPECT_NE(readBytes(dir_ / "limit" / "results.csv"), full);
    EXPECT_NE(limit.out.find("(0 kept from an earlier run)"), std::string::npos) << limit.out;
    EXPECT_NE(limit.out.find("not kept but run again: the scenario file base.toml the row reads changed"),
              std::string::npos)
        << limit.out;

    // Sweep-wide options that shape a line: the model programs against in
    // process, their time limit.
    const HostRun processes = host({"sweep", "inv.csv", "--out", "processes", "--processes"});
    EXPECT_NE(processes.out.find("run again: --processes is given now, not before"), std::string::npos)
        << processes.out;
    const HostRun timeout = host({"sweep", "inv.csv", "--out", "timeout", "--processes", "--timeout", "300"});
    EXPECT_NE(timeout.out.find("(0 kept from an earlier run)"), std::string::npos) << timeout.out;
    EXPECT_NE(timeout.out.find("run again: --timeout changed from 30 to 300"), std::string::npos) << timeout.out;
    EXPECT_EQ(readBytes(dir_ / "timeout" / "results.csv"), readBytes(dir_ / "limit-ref" / "results.csv"));
}

TEST_F(Sweep, RowFoldersOfAStoppedSweepAndIdsOfItsOwnFiles) {
    // A sweep stopped between making a row's folder and marking it leaves
    // an empty folder: the next sweep takes it.
    writeBytes(dir_ / "inv.csv", "id,scenario\na,valtor-point.toml\nb,valtor-point.toml\n");
    fs::create_directories(dir_ / "kept");
    plumehost::markAsMade(dir_ / "kept");
    fs::create_directories(dir_ / "kept" / "a");
    const HostRun r = host({"sweep", "inv.csv", "--out", "kept", "--keep-files"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "kept" / "a" / "result.json"));
    EXPECT_TRUE(fs::exists(dir_ / "kept" / "a" / plumehost::kMarkerFile));

    // Ids that name the sweep's own files are refused with --keep-files,
    // where they would be folders beside them; results.csv is written.
    std::string csv = "id,scenario\n";
    for (const char* id :
         {"results.csv", "failures.log", "results-for-spreadsheets.csv", "report.pdf", "report.html", "fine"})
        csv += std::string(id) + ",valtor-point.toml\n";
    writeBytes(dir_ / "own.csv", csv);
    const HostRun own = host({"sweep", "own.csv", "--out", "own", "--keep-files", "--report"});
    EXPECT_EQ(own.status, 1) << own.err;
    EXPECT_EQ(own.err.find("Is a directory"), std::string::npos) << own.err;
    const auto t = plumehost::parseCsv(readBytes(dir_ / "own" / "results.csv"));
    ASSERT_EQ(t.rows.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.rows[i][2], "invalid") << t.rows[i][1];
        EXPECT_NE(t.rows[i][3].find("is the name of a file of the sweep itself"), std::string::npos) << t.rows[i][3];
    }
    EXPECT_EQ(t.rows[5][2], "ok");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "own" / "report.pdf"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "own" / "failures.log"));
    // Without row folders the same ids are only names.
    EXPECT_EQ(host({"sweep", "own.csv", "--out", "plain"}).status, 0);
}

// results.csv keeps every cell as written (programs read it); its copy
// for spreadsheets leads formula cells with a quote, whether the sweep ran
// whole, was taken up after a stop, or was gathered from Slurm blocks.
TEST_F(Sweep, TheSpreadsheetCopyGuardsFormulaCellsOfEveryResultsCsv) {
    const std::vector<std::string> titles = {"=HYPERLINK(\"http://x.invalid\",\"x\")",
                                             "=cmd|' /C calc'!A0",
                                             "@SUM(1)",
                                             "+1+1",
                                             "-2+3",
                                             "\tTAB",
                                             "plain",
                                             "-1.5"};
    std::string csv = "id,scenario,title,source.Q\n";
    for (std::size_t i = 0; i < titles.size(); ++i)
        csv += "r" + std::to_string(i) + ",valtor-point.toml," + plumehost::csvField(titles[i]) + "," +
               (i == 4 ? "-5" : "10") + "\n";
    writeBytes(dir_ / "inv.csv", csv);
    // Each cell of the copy is the cell of results.csv, guarded.
    auto checkCopy = [](const fs::path& out) {
        const auto results = plumehost::parseCsv(readBytes(out / "results.csv"));
        const auto copy = plumehost::parseCsv(readBytes(out / "results-for-spreadsheets.csv"));
        ASSERT_EQ(copy.header, results.header);
        ASSERT_EQ(copy.rows.size(), results.rows.size());
        std::size_t guarded = 0;
        for (std::size_t r = 0; r < results.rows.size(); ++r) {
            ASSERT_EQ(copy.rows[r].size(), results.rows[r].size());
            for (std::size_t c = 0; c < results.rows[r].size(); ++c) {
                EXPECT_EQ(copy.rows[r][c], plumehost::spreadsheetCell(results.rows[r][c])) << r << " " << c;
                guarded += copy.rows[r][c] != results.rows[r][c];
            }
        }
        EXPECT_GE(guarded, 6u) << out;
    };
    const HostRun whole = host({"sweep", "inv.csv", "--out", "whole", "--jobs", "2"});
    EXPECT_EQ(whole.status, 1) << whole.err;  // the row with source.Q = -5
    const auto results = plumehost::parseCsv(readBytes(dir_ / "whole" / "results.csv"));
    ASSERT_EQ(results.rows.size(), titles.size());
    const auto copy = plumehost::parseCsv(readBytes(dir_ / "whole" / "results-for-spreadsheets.csv"));
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(results.rows[i][5], titles[i]) << "results.csv keeps the cell";
        EXPECT_EQ(copy.rows[i][5], i < 6 ? "'" + titles[i] : titles[i]);
    }
    EXPECT_EQ(copy.rows[4][6], "-5") << "a number is left bare";
    EXPECT_EQ(copy.rows[4][2], "invalid");
    checkCopy(dir_ / "whole");

    // Taken up after a stop (a file-size limit in the middle of a line):
    // the copy is of the whole results.csv.
    const std::string full = readBytes(dir_ / "whole" / "results.csv");
    const HostRun cut = host({"sweep", "inv.csv", "--out", "taken", "--jobs", "1"}, full.size() / 2);
    ASSERT_EQ(cut.status, 1) << cut.err;
    EXPECT_FALSE(fs::exists(dir_ / "taken" / "results-for-spreadsheets.csv"));
    const HostRun taken = host({"sweep", "inv.csv", "--out", "taken"});
    EXPECT_NE(taken.out.find("kept from an earlier run"), std::string::npos) << taken.out;
    EXPECT_EQ(taken.out.find("(0 kept from an earlier run)"), std::string::npos) << taken.out;
    EXPECT_EQ(readBytes(dir_ / "taken" / "results.csv"), full);
    checkCopy(dir_ / "taken");

    // Gathered from blocks.
    const HostRun split = host({"sweep", "inv.csv", "--slurm", "--tasks", "3", "--dry-run", "--out", "blocks"});
    ASSERT_EQ(split.status, 0) << split.err;
    for (const char* b : {"1", "2", "3"}) EXPECT_EQ(host({"block", "blocks", b}).status, 0) << b;
    const HostRun gather = host({"gather", "blocks"});
    EXPECT_EQ(gather.status, 1) << gather.err;
    EXPECT_EQ(readBytes(dir_ / "blocks" / "results.csv"), full);
    checkCopy(dir_ / "blocks");
}

// An inventory saved with old Mac line ends runs as its LF twin; UTF-16
// is refused by name, with what to do.
TEST_F(Sweep, CrOnlyInventoriesRunAndUtf16OnesAreRefusedByName) {
    const std::string lf = "id,scenario,source.Q\na,valtor-point.toml,10\nb,puff-vessel.toml,\n";
    std::string cr = lf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    writeBytes(dir_ / "lf.csv", lf);
    writeBytes(dir_ / "cr.csv", cr);
    EXPECT_EQ(host({"sweep", "lf.csv", "--out", "lf"}).status, 0);
    const HostRun r = host({"sweep", "cr.csv", "--out", "cr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir_ / "cr" / "results.csv"), readBytes(dir_ / "lf" / "results.csv"));
    std::string utf16 = "\xFF\xFE";
    for (char c : lf) utf16 += std::string{c, '\0'};
    writeBytes(dir_ / "wide.csv", utf16);
    const HostRun w = host({"sweep", "wide.csv", "--out", "wide"});
    EXPECT_EQ(w.status, 2) << w.out << w.err;
    EXPECT_NE(w.err.find("wide.csv is UTF-16 text (little-endian, with a byte-order mark): save it as CSV in UTF-8"),
              std::string::npos)
        << w.err;
    EXPECT_FALSE(fs::exists(dir_ / "wide" / "results.csv"));
}

}  // namespace
