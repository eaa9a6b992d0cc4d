// Depth of nested text before it is parsed.
#include "host/core/nesting.h"

#include <memory>
#include <vector>

#include <fmt/format.h>

namespace plumehost {

namespace {

// Walks the bytes keeping the line and column of the byte at hand.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool done() const { return at_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    bool startsWith(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
    void step(std::size_t n = 1) {
        for (; n > 0 && at_ < text_.size(); --n, ++at_) {
            if (text_[at_] == '\n') ++line_, column_ = 1;
            else ++column_;
        }
    }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    std::size_t offset() const { return at_; }

    // Past a string that starts here with `quote` (one or three of them);
    // a backslash escapes the next byte when `escapes`. An unclosed string
    // runs to the end (the parser names it).
    void skipString(char quote, bool escapes) {
        const bool triple = peek(1) == quote && peek(2) == quote;
        step(triple ? 3 : 1);
        while (!done()) {
            const char c = peek();
            if (escapes && c == '\\') {
                step(2);
                continue;
            }
            if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) {
                step(triple ? 3 : 1);
                return;
            }
            if (c == '\n' && !triple) return;  // a one-line string ends with its line
            step();
        }
    }
    void skipLine() {
        while (!done() && peek() != '\n') step();
    }

private:
    std::string_view text_;
    std::size_t at_ = 0, line_ = 1, column_ = 1;
};

TooDeep tooDeep(const Cursor& c, std::size_t most) {
    return {c.line(), c.column(), fmt::format("nests deeper than {} levels", most)};
}

}  // namespace

std::optional<TooDeep> tomlTooDeep(std::string_view text, std::size_t most) {
    // Each open array or inline table, with the level its values start at.
    struct Frame {
        char kind;  // '[' or '{'
        std::size_t base;
    };
    std::vector<Frame> frames;
    enum class State { Statement, Header, Key, Value } state = State::Statement;
    std::size_t headerLevel = 0, level = 0;
    Cursor c(text);
    auto deeper = [&](std::size_t by) {
        level += by;
        return level > most;
    };
    while (!c.done()) {
        const char ch = c.peek();
        switch (state) {
            case State::Statement:
                if (ch == '#') c.skipLine();
                else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') c.step();
                else if (ch == '[') {
                    // A table header; one of an array of tables adds the
                    // array's level.
                    const bool array = c.peek(1) == '[';
                    c.step(array ? 2 : 1);
                    level = 0;
                    if (deeper(array ? 2 : 1)) return tooDeep(c, most);
                    state = State::Header;
                } else {
                    level = headerLevel;
                    if (deeper(1)) return tooDeep(c, most);
                    state = State::Key;
                }
                break;
            case State::Header:
            case State::Key:
                if (ch == '"' || ch == '\'') c.skipString(ch, ch == '"');
                else if (ch == '.') {
                    c.step();
                    if (deeper(1)) return tooDeep(c, most);
                } else if (state == State::Header && ch == ']') {
                    headerLevel = level;
                    c.skipLine();  // a second ']', a comment
                    state = State::Statement;
                } else if (state == State::Key && ch == '=') {
                    c.step();
                    state = State::Value;
                } else if (frames.empty() && (ch == '\n' || ch == '#')) {
                    // Not a key: the parser says so.
                    state = State::Statement;
                } else c.step();
                break;
            case State::Value:
                if (ch == '"' || ch == '\'') c.skipString(ch, ch == '"');
                else if (ch == '#') c.skipLine();
                else if (ch == '[' || ch == '{') {
                    c.step();
                    if (deeper(1)) return tooDeep(c, most);
                    frames.push_back({ch, level});
                    if (ch == '{') {
                        if (deeper(1)) return tooDeep(c, most);
                        state = State::Key;
                    }
                } else if (ch == ']' || ch == '}') {
                    c.step();
                    if (!frames.empty()) {
                        level = frames.back().base - 1;
                        frames.pop_back();
                    }
                } else if (ch == ',') {
                    c.step();
                    if (!frames.empty()) {
                        level = frames.back().base;
                        if (frames.back().kind == '{') {
                            if (deeper(1)) return tooDeep(c, most);
                            state = State::Key;
                        }
                    }
                } else if (ch == '\n' && frames.empty()) {
                    c.step();
                    state = State::Statement;
                } else c.step();
                break;
        }
    }
    return std::nullopt;
}

std::optional<TooDeep> jsonTooDeep(std::string_view text, std::size_t most) {
    std::size_t level = 0;
    Cursor c(text);
    while (!c.done()) {
        const char ch = c.peek();
        if (ch == '"') {
            c.skipString('"', true);
            continue;
        }
        c.step();
        if (ch == '[' || ch == '{') {
            if (++level > most) return tooDeep(c, most);
        } else if ((ch == ']' || ch == '}') && level > 0) --level;
    }
    return std::nullopt;
}

std::size_t dottedDepth(std::string_view name) {
    std::size_t n = 1;
    for (char ch : name) n += ch == '.';
    return n;
}

toml::table parseToml(std::string_view text, std::string_view source) {
    if (auto deep = tomlTooDeep(text)) {
        const toml::source_position at{static_cast<toml::source_index>(deep->line),
                                       static_cast<toml::source_index>(deep->column)};
        throw toml::parse_error(deep->message.c_str(), at,
                                source.empty() ? nullptr : std::make_shared<const std::string>(source));
    }
    return toml::parse(text, source);
}

namespace {

template <class Json>
Json parseChecked(std::string_view text) {
    if (auto deep = jsonTooDeep(text))
        throw nlohmann::json::parse_error::create(
            101, deep->column, fmt::format("line {} column {}: {}", deep->line, deep->column, deep->message), nullptr);
    return Json::parse(text);
}

}  // namespace

nlohmann::ordered_json parseOrderedJson(std::string_view text) { return parseChecked<nlohmann::ordered_json>(text); }
nlohmann::json parseJson(std::string_view text) { return parseChecked<nlohmann::json>(text); }

}  // namespace plumehost
