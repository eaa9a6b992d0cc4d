// The depth check made before TOML and JSON are parsed, against the
// parsers themselves.
//
// Input: byte 0 picks the form; even: the rest is TOML, odd: JSON.
// Invariants:
//   - the check returns on any bytes (deep text included, up to the
//     fuzzer's length);
//   - text it passes under a bound (2, 5 or the readers' limit) parses, if
//     it parses at all, into a tree no deeper than that bound: the check
//     never lets through text nested deeper than it says;
//   - the checked parsers refuse what the check refuses, with the
//     parser's own exception.
#include <stdexcept>
#include <utility>
#include <vector>

#include "check.h"
#include "host/core/nesting.h"

namespace {

// Depth of a parsed TOML tree, walked without recursion: a document of
// one value is 1 deep, each table or array adds a level below it.
std::size_t depthOf(const toml::node& root) {
    std::size_t most = 0;
    std::vector<std::pair<const toml::node*, std::size_t>> todo{{&root, 0}};
    while (!todo.empty()) {
        auto [n, d] = todo.back();
        todo.pop_back();
        most = std::max(most, d);
        if (const auto* t = n->as_table())
            for (const auto& [k, v] : *t) todo.push_back({&v, d + 1});
        else if (const auto* a = n->as_array())
            for (const auto& v : *a) todo.push_back({&v, d + 1});
    }
    return most;
}

std::size_t depthOf(const nlohmann::json& root) {
    std::size_t most = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&root, 0}};
    while (!todo.empty()) {
        auto [n, d] = todo.back();
        todo.pop_back();
        if (n->is_structured()) {
            most = std::max(most, d + 1);
            for (const auto& v : *n) todo.push_back({&v, d + 1});
        }
    }
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text = fuzz::bytes(data + 1, size - 1);
    const std::size_t bounds[] = {2, 5, plumehost::kMaxNesting};
    if (data[0] % 2 == 0) {
        const bool deep = plumehost::tomlTooDeep(text).has_value();
        try {
            const toml::table t = plumehost::parseToml(text);
            FUZZ_CHECK(!deep, "parseToml took text the check refuses");
            for (std::size_t bound : bounds)
                if (!plumehost::tomlTooDeep(text, bound))
                    FUZZ_CHECK(depthOf(t) <= bound, "TOML nested " + std::to_string(depthOf(t)) +
                                                        " deep passed the check at " + std::to_string(bound));
        } catch (const toml::parse_error&) {
        }
    } else {
        const bool deep = plumehost::jsonTooDeep(text).has_value();
        try {
            const nlohmann::json j = plumehost::parseJson(text);
            FUZZ_CHECK(!deep, "parseJson took text the check refuses");
            for (std::size_t bound : bounds)
                if (!plumehost::jsonTooDeep(text, bound))
                    FUZZ_CHECK(depthOf(j) <= bound, "JSON nested " + std::to_string(depthOf(j)) +
                                                        " deep passed the check at " + std::to_string(bound));
        } catch (const nlohmann::json::exception&) {
            // A fault of the text (a number past a double is out_of_range).
        }
    }
    return 0;
}
