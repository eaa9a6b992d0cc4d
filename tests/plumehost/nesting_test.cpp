// The depth check every reader of nested text makes before it parses.
#include "host/core/nesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/core/files.h"

namespace plumehost {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// "a.a. ... .a" with n parts.
std::string dotted(std::size_t n) {
    std::string out = "a";
    for (std::size_t i = 1; i < n; ++i) out += ".a";
    return out;
}

struct TomlCase {
    const char* what;
    std::string text;
    bool deep;
};

TEST(Nesting, TomlDepthIsBoundedByEveryKindOfNesting) {
    const std::string scenario = "model = \"valtor\"\n[source]\nQ = 1\n";
    const TomlCase cases[] = {
        {"a plain scenario", scenario, false},
        {"a header of 40,000 parts", "model = \"valtor\"\n[" + dotted(40000) + "]\nx=1\n", true},
        {"a header of 63 parts and its key", "[" + dotted(63) + "]\nx = 1\n", false},
        {"a header of 64 parts and its key", "[" + dotted(64) + "]\nx = 1\n", true},
        {"a dotted key under a header", "[a.b]\n" + dotted(62) + " = 1\n", false},
        {"a dotted key one level past", "[a.b]\n" + dotted(63) + " = 1\n", true},
        {"an array of tables counts its array", "[[" + dotted(63) + "]]\nx = 1\n", true},
        {"a dotted key in an inline table", "x = {" + dotted(70) + " = 1}\n", true},
        {"nested arrays", "x = " + repeat("[", 100) + repeat("]", 100) + "\n", true},
        {"nested arrays across lines", "x = [\n" + repeat("[\n", 100) + repeat("]\n", 101), true},
        {"nested inline tables", "x = " + repeat("{a = ", 40) + "1" + repeat("}", 40) + "\n", true},
        {"many flat arrays side by side", "x = [" + repeat("[1.5, 2.5], ", 500) + "]\n", false},
        {"many dotted values beside each other",
         repeat("[t]\n" + dotted(30) + " = 1\n" + dotted(30) + " = {" + dotted(20) + " = 2}\n", 50), false},
        {"an array of many numbers", "x = [" + repeat("1.5, ", 5000) + "2.5]\n", false},
        {"dots and brackets in a quoted key", "\"" + repeat("a.[{", 500) + "\" = 1\n", false},
        {"dots and brackets in strings",
         "x = \"" + repeat("[.{", 500) + "\"\ny = '" + repeat("[.", 500) + "'\nz = \"\\\"[[[[\"\n", false},
        {"brackets in multi-line strings",
         "x = \"\"\"\n" + repeat("[[[\n", 100) + "\"\"\"\ny = '''\n" + repeat("{{{\n", 100) + "'''\n", false},
        {"brackets in comments", "# " + repeat("[", 500) + "\nx = 1 # " + repeat("{", 500) + "\n", false},
        {"a quoted header part with dots", "[a.\"" + repeat(".", 500) + "\".b]\nx = 1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tomlTooDeep(c.text).has_value(), c.deep);
    }
}

TEST(Nesting, EveryExampleScenarioPassesAndDeepTextNamesItsLine) {
    for (const auto& e : std::filesystem::directory_iterator(PLUMEHOST_EXAMPLES))
        if (e.path().extension() == ".toml") {
            SCOPED_TRACE(e.path().string());
            EXPECT_FALSE(tomlTooDeep(*readFile(e.path())));
        }
    const auto deep = tomlTooDeep("model = \"valtor\"\n\n[" + dotted(1000) + "]\n");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->line, 3u);
    EXPECT_EQ(deep->message, "nests deeper than 64 levels");
}

TEST(Nesting, ParseTomlRefusesDeepTextAsAParseError) {
    try {
        parseToml("model = \"valtor\"\n[" + dotted(40000) + "]\nx=1\n", "deep.toml");
        FAIL() << "a header of 40,000 parts was parsed";
    } catch (const toml::parse_error& e) {
        EXPECT_EQ(e.source().begin.line, 2u);
        EXPECT_EQ(std::string(e.description()), "nests deeper than 64 levels");
        ASSERT_TRUE(e.source().path);
        EXPECT_EQ(*e.source().path, "deep.toml");
    }
    const toml::table t = parseToml("[a.b]\nc = [1, {d = 2}]\n");
    EXPECT_EQ(t["a"]["b"]["c"][1]["d"].value<int>(), 2);
    EXPECT_THROW(parseToml("x = ["), toml::parse_error);  // other faults: the parser's
}

TEST(Nesting, JsonDepthCountsArraysAndObjectsOutsideStrings) {
    const struct {
        const char* what;
        std::string text;
        bool deep;
    } cases[] = {
        {"a result", R"({"maxima": {"a": {"c": [1, 2]}}, "warnings": []})", false},
        {"64 arrays", repeat("[", 64) + repeat("]", 64), false},
        {"65 arrays", repeat("[", 65) + repeat("]", 65), true},
        {"100,000 objects", repeat("{\"a\":", 100000) + "1" + repeat("}", 100000), true},
        {"many side by side", "[" + repeat("[[1]],", 1000) + "[]]", false},
        {"brackets in strings", "[\"" + repeat("[{", 500) + "\", \"\\\"[[[\"]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(jsonTooDeep(c.text).has_value(), c.deep);
    }
    EXPECT_THROW(parseJson(repeat("[", 100000)), nlohmann::json::parse_error);
    EXPECT_THROW(parseOrderedJson(repeat("{\"a\":", 100000)), nlohmann::json::parse_error);
    EXPECT_EQ(parseOrderedJson(R"({"b": [1, {"c": 2}]})")["b"][1]["c"], 2);
    EXPECT_EQ(dottedDepth("location.latitude"), 2u);
    EXPECT_EQ(dottedDepth(dotted(200000)), 200000u);
}

}  // namespace
}  // namespace plumehost
