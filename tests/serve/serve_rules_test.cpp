// The web server's connection-free rules: Host values, cookies, download
// names, text that is not UTF-8, the inventory count that must agree with
// the sweep's CSV reader, and the forms' defaults from the templates.
#include "host/serve/serve_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "host/core/templates.h"
#include "host/serve/serve_form.h"
#include "host/sweep/sweep.h"

namespace plumehost {
namespace {

TEST(ServeRules, HostIsOnlyWhatABrowserSendsForThisServer) {
    const auto names = hostNames("127.0.0.1");
    struct Case {
        std::string host;
        bool ok;
    };
    const Case cases[] = {
        {"127.0.0.1:8470", true},
        {"localhost:8470", true},
        {"LocalHost", true},
        {"[::1]:8470", true},
        {"[::1]", true},
        {"", false},
        {"127.0.0.1:8471", false},
        {"127.0.0.1:08470", false},
        {"127.0.0.1:+8470", false},
        {"127.0.0.1:", false},
        {"[::1]evil.com", false},
        {"[::1].evil.com:8470", false},
        {"[::1]:8470evil", false},
        {"[::1", false},
        {"local%68ost", false},
        {"localhost%00.evil.com", false},
        {std::string("localhost\0.evil.com", 19), false},
        {"localhost:8470@evil.example", false},
        {"localhost.", false},
        {"127.0.0.1.evil.example", false},
        {" localhost", false},
        {"localhost :8470", false},
    };
    for (const auto& c : cases) EXPECT_EQ(browserHost(c.host, names, 8470), c.ok) << c.host;
    // The bound address is answered to as well, an IPv6 one in brackets.
    EXPECT_TRUE(browserHost("10.1.2.3:80", hostNames("10.1.2.3"), 80));
    EXPECT_FALSE(browserHost("10.1.2.3:80", hostNames("127.0.0.1"), 80));
    EXPECT_TRUE(browserHost("[fd00::5]:80", hostNames("fd00::5"), 80));
}

TEST(ServeRules, SecretsAndCookies) {
    const std::string a = randomSecret(), b = randomSecret();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(sameSecret(a, a));
    EXPECT_FALSE(sameSecret(a, b));
    EXPECT_FALSE(sameSecret(a, a.substr(1)));
    EXPECT_FALSE(sameSecret("", a));

    EXPECT_EQ(cookieValue("plume_session_80=abc", "plume_session_80"), "abc");
    EXPECT_EQ(cookieValue("x=1; plume_session_80=abc; y=2", "plume_session_80"), "abc");
    EXPECT_EQ(cookieValue("x=1;plume_session_80=", "plume_session_80"), "");
    EXPECT_EQ(cookieValue("plume_session_8=abc", "plume_session_80"), std::nullopt);
    EXPECT_EQ(cookieValue("xplume_session_80=abc", "plume_session_80"), std::nullopt);
    EXPECT_EQ(cookieValue("", "plume_session_80"), std::nullopt);
}

TEST(ServeRules, DownloadNamesCannotBreakTheHeader) {
    EXPECT_EQ(attachmentHeader("KTL.OUT"), "attachment; filename=\"KTL.OUT\"; filename*=UTF-8''KTL.OUT");
    EXPECT_EQ(attachmentHeader("a\"b.OUT"), "attachment; filename=\"a_b.OUT\"; filename*=UTF-8''a%22b.OUT");
    EXPECT_EQ(attachmentHeader("a\\b;c d"), "attachment; filename=\"a_b;c d\"; filename*=UTF-8''a%5Cb%3Bc%20d");
    EXPECT_EQ(attachmentHeader("x\r\ny"), "attachment; filename=\"x__y\"; filename*=UTF-8''x%0D%0Ay");
}

TEST(ServeRules, TextThatIsNotUtf8IsFoundAndEscaped) {
    struct Case {
        std::string text;
        std::optional<std::size_t> bad;
        std::string shown;
    };
    const Case cases[] = {
        {"USINE CAF\xC9", 9, "USINE CAF\\xC9"},
        {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
        {"\xE2\x82\xAC 5", std::nullopt, "\xE2\x82\xAC 5"},
        {"\xF0\x9F\x98\x80", std::nullopt, "\xF0\x9F\x98\x80"},
        {"\xC3", 0, "\\xC3"},
        {"\xC0\xAF", 0, "\\xC0\\xAF"},                    // an overlong '/'
        {"\xED\xA0\x80", 0, "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", 0, "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"ab\xFF", 2, "ab\\xFF"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalidUtf8At(c.text), c.bad) << c.shown;
        EXPECT_EQ(escapedUtf8(c.text), c.shown);
        EXPECT_EQ(invalidUtf8At(escapedUtf8(c.text)), std::nullopt);
    }
}

// The count agrees with the reader that parses the inventory afterwards.
TEST(ServeRules, InventoryCountAgreesWithTheCsvReader) {
    const std::string texts[] = {
        "id,model\nr1,valtor\nr2,puff\n",
        "id,model\r\nr1,valtor\r\n\r\n\r\nr2,puff",
        "id,model\n\n\nr1,valtor\n,\n",
        "id,title\nr1,\"a,b\nc\"\"d\"\nr2,x\n",
        "id,title\nr1,a\"b,c\"d\n",
        "\n\nid\nr1\n",
        "id,model\nr1,valtor,extra\nr2\n",
        "a,b,c\n1,2\n1,2,3,4\n",
        "id\n\r\n\r\r\nr1\n",
        "id,model\rr1,valtor\r\rr2,puff,x\r",
    };
    for (const auto& text : texts) {
        const CsvTable t = parseCsv(text);
        const CsvCount c = countCsv(text, SIZE_MAX);
        EXPECT_EQ(c.rows, t.rows.size()) << text;
        EXPECT_EQ(c.headerCells, t.header.size()) << text;
        std::size_t longRow = 0;
        for (std::size_t i = 0; i < t.rows.size() && !longRow; ++i)
            if (t.rows[i].size() > t.header.size()) longRow = i + 1;
        EXPECT_EQ(c.longRow, longRow) << text;
        if (longRow) {
            EXPECT_EQ(c.longRowCells, t.rows[longRow - 1].size()) << text;
        }
        EXPECT_FALSE(c.badUtf8);
    }
    // A spreadsheet's export, counted by its own separator after the mark.
    for (const std::string text : {"\xEF\xBB\xBFid;source.Q\nr1;1,5\nr2;2,5;x\n", "id\ttitle\nr1\ta,b\n"}) {
        const CsvDialect d = detectCsvDialect(text);
        const CsvTable t = parseInventory(text);
        const CsvCount c = countCsv(std::string_view(text).substr(d.bom), SIZE_MAX, d.separator);
        EXPECT_EQ(c.rows, t.rows.size()) << text;
        EXPECT_EQ(c.headerCells, t.header.size()) << text;
        EXPECT_EQ(c.badUtf8, false) << text;
    }
    EXPECT_EQ(countCsv("id;source.Q\nr1;1,5\nr2;2,5;x\n", SIZE_MAX, ';').longRow, 2u);
    // Past the limit counting stops one row on.
    EXPECT_EQ(countCsv("id\n1\n2\n3\n4\n", 2).rows, 3u);
    // The first byte that is not UTF-8, by record and cell.
    const CsvCount bad = countCsv("id,model,title\nr1,valtor,OK\nr2,valtor,USINE CAF\xC9\nr3,x,\xFF\n", SIZE_MAX);
    EXPECT_TRUE(bad.badUtf8);
    EXPECT_EQ(bad.badRecord, 2u);
    EXPECT_EQ(bad.badCell, 3u);
    EXPECT_EQ(bad.badByte, 0xC9);
    const CsvCount header = countCsv("id,t\xE9tle\n", SIZE_MAX);
    EXPECT_EQ(header.badRecord, 0u);
    EXPECT_EQ(header.badCell, 2u);
}

// The forms' defaults and help come from the templates' comments: the
// commented-out optional tables give their values, period keys ("1h")
// included, and the rule between the parts of a template is no help.
TEST(ServeForm, TemplatesGiveDefaultsAndHelpOfTheirOptionalTables) {
    const auto valtor = templateEntries(*scenarioTemplate("valtor"));
    const std::pair<const char*, const char*> values[] = {
        {"source.Q", "100.0"},        {"meteorology.IST", "4"}, {"averaging.3h", "0.9"},
        {"averaging.annual", "0.08"}, {"limits.1h", "1300.0"},  {"limits.24h", "365.0"},
    };
    for (const auto& [path, value] : values) {
        ASSERT_TRUE(valtor.count(path)) << path;
        EXPECT_EQ(valtor.at(path).value, value) << path;
    }
    EXPECT_EQ(valtor.at("averaging").help.rfind("Persistence ratios", 0), 0u) << valtor.at("averaging").help;
    EXPECT_EQ(valtor.at("averaging.annual").help.find("3h"), std::string::npos) << valtor.at("averaging.annual").help;
    EXPECT_EQ(valtor.at("limits").help.find("1h = "), std::string::npos) << valtor.at("limits").help;
    for (const char* model : {"puff", "ktl"}) {
        const auto entries = templateEntries(*scenarioTemplate(model));
        EXPECT_EQ(entries.at("concern").help.rfind("Levels of concern", 0), 0u) << model;
    }

    // Adding [limits] on the page starts from the template's periods.
    const auto form = checkForForm(*scenarioTemplate("valtor") + "\n[limits]\n");
    bool found = false;
    for (const auto& f : form["fields"])
        if (f["path"] == "limits") {
            found = true;
            EXPECT_EQ(f["defaults"], (nlohmann::json{{"1h", "1300.0"}, {"24h", "365.0"}}));
        }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace plumehost
