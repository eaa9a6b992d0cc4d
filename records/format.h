// Record descriptions: the parsed form of a FORMAT text such as
//
//     1X, F7.0, 2X, G10.4, 4X, I1
//
// Elements (letters in either case, blanks outside literals ignored):
//
//     "text" 'text'   literal; a doubled quote inside stands for one quote
//     nX              n blanks
//     Tn              continue at column n
//     Iw  Iw.m        integer, at least m digits
//     Fw.d Ew.d Gw.d  fixed, exponent and general number forms
//     kP              scale factor k for the following exponent fields
//     Aw  A           text in w columns, or in its own length
//     r(...)          group repeated r times (groups nest)
//     /               end of record
//
// I, F, E, G, A and groups take a repeat count (79A1, 4(2X, F6.1)).
// Elements are separated by commas; the comma may be left out before and
// after '/' and after kP (1PE12.3). The outer parentheses of the text are
// optional: "(1X, I3)" and "1X, I3" describe the same record.
//
// A `Format` is built from a string literal at compile time, so a malformed
// description does not compile. Descriptions only known at run time go
// through Format::fromText, which throws FormatError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace records {

// A malformed description, or a value list that does not suit its
// description (a real for an I field, a value for which no data element
// remains). Both are faults of the calling program, not of its input.
class FormatError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

enum class ItemKind : std::uint8_t {
    Literal,  // off, len: the text between the quotes; doubled: holds "" or ''
    Skip,     // a = n blanks
    Tab,      // a = column (1-based)
    Int,      // a = w, b = m (-1 when absent)
    Fixed,    // a = w, b = d
    Exp,      // a = w, b = d
    General,  // a = w, b = d
    Scale,    // a = k
    Text,     // a = w (-1: the text's own length)
    Slash,
    Open,   // repeat = group count, b = index of the matching Close
    Close,  // b = index of the matching Open
};

struct Item {
    ItemKind kind = ItemKind::Literal;
    bool doubled = false;
    std::int16_t repeat = 1;
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::uint16_t off = 0;
    std::uint16_t len = 0;
};

constexpr bool isDataItem(ItemKind k) {
    return k == ItemKind::Int || k == ItemKind::Fixed || k == ItemKind::Exp || k == ItemKind::General ||
           k == ItemKind::Text;
}

// What one value of a value list is, as far as the description cares.
// `Unknown` stands for a list whose length is only known at run time (a
// span, a vector, the characters of a text): checking stops there.
enum class ValueKind : std::uint8_t { Integer, Real, Text, Logical, Unknown };

// Whether a value of kind `value` suits the data element `item`: nullptr
// when it does (I takes an integer, F and E a real, G a real or an integer,
// A a text), else the reason.
constexpr const char* unsuitableValue(ItemKind item, ValueKind value) {
    switch (item) {
        case ItemKind::Int: return value == ValueKind::Integer ? nullptr : "an I element takes an integer";
        case ItemKind::Fixed:
        case ItemKind::Exp: return value == ValueKind::Real ? nullptr : "F and E elements take a real";
        case ItemKind::General:
            return value == ValueKind::Real || value == ValueKind::Integer ? nullptr
                                                                           : "a G element takes a real or an integer";
        default: return value == ValueKind::Text ? nullptr : "an A element takes a text";
    }
}

namespace detail {
// Called only when a description checked at compile time is malformed, or
// does not suit the values written with it: they are not constexpr, so the
// compiler rejects the description at this call, naming the reason.
void malformedRecordDescription(const char* why);
void valueDoesNotSuitItsElement(const char* why);
}  // namespace detail

// How deeply groups may nest.
inline constexpr int kMaxGroupDepth = 8;

// The groups open at one point of a walk through the items, each with the
// passes it has left. Reversion starts again with none open.
struct FormatGroups {
    struct Level {
        std::size_t open;
        int left;
    };
    Level levels[kMaxGroupDepth] = {};
    int depth = 0;
};

// Takes the item at `ip` when it opens or closes a group: moves `ip` to the
// item that comes next as writing goes (back to the group's start while
// passes remain) and returns true. Any other item is left to the caller:
// false.
constexpr bool stepOverGroup(std::span<const Item> items, std::size_t& ip, FormatGroups& groups) {
    const Item& it = items[ip];
    if (it.kind == ItemKind::Open) {
        groups.levels[groups.depth++] = {ip, it.repeat};
        ++ip;
        return true;
    }
    if (it.kind != ItemKind::Close) return false;
    FormatGroups::Level& inner = groups.levels[groups.depth - 1];
    if (--inner.left > 0) {
        ip = inner.open + 1;
    } else {
        --groups.depth;
        ++ip;
    }
    return true;
}

// A parsed description as writing reads it: its text (which literals point
// into), its items and its reversion point, owned elsewhere (by a Format,
// or by the compact copy a FormatOf keeps).
class FormatView {
public:
    constexpr FormatView(std::string_view text, std::span<const Item> items, std::size_t revert, bool revertData)
        : text_(text), items_(items), revert_(revert), revertData_(revertData) {}

    constexpr std::string_view text() const { return text_; }
    constexpr std::span<const Item> items() const { return items_; }
    constexpr std::size_t revertIndex() const { return revert_; }
    constexpr bool revertTakesValues() const { return revertData_; }

    using Groups = FormatGroups;
    constexpr bool stepOverGroup(std::size_t& ip, Groups& groups) const {
        return records::stepOverGroup(items_, ip, groups);
    }

private:
    std::string_view text_;
    std::span<const Item> items_;
    std::size_t revert_;
    bool revertData_;
};

class Format {
public:
    static constexpr std::size_t kMaxItems = 160;
    static constexpr int kMaxDepth = kMaxGroupDepth;
    static constexpr int kMaxWidth = 255;

    // Checked when the program is compiled.
    template <std::size_t N>
    consteval Format(const char (&text)[N]) : text_(text, N - 1) {
        build(true);
    }

    // A description assembled at run time; `text` must outlive the Format.
    // Throws FormatError with the reason and the column of the fault.
    static Format fromText(std::string_view text);

    // What the compiling constructor makes of a literal, for callers that
    // are themselves evaluated at compile time (FormatOf): a faulty
    // description stops the compilation there. Clang does not accept the
    // constructor itself on a function parameter inside such a caller.
    static constexpr Format checkedLiteral(std::string_view text) {
        Format f;
        f.text_ = text;
        f.build(true);
        return f;
    }

    // nullptr when `text` is a well-formed description, else the reason.
    static constexpr const char* check(std::string_view text) {
        Format f;
        f.text_ = text;
        return f.build(false);
    }

    constexpr std::string_view text() const { return text_; }
    constexpr std::span<const Item> items() const { return {items_.data(), count_}; }
    // Where the description starts again when values remain at its end:
    // the last top-level group, or the beginning.
    constexpr std::size_t revertIndex() const { return revert_; }
    // Whether the part that is repeated on reversion holds a data element.
    constexpr bool revertTakesValues() const { return revertData_; }
    // The 0-based column at which build() stopped with an error.
    constexpr std::size_t errorColumn() const { return errorAt_; }

    using Groups = FormatGroups;

    constexpr bool stepOverGroup(std::size_t& ip, Groups& groups) const {
        return records::stepOverGroup(items(), ip, groups);
    }

    // What writing needs of the description, without a copy of its items.
    constexpr FormatView view() const { return FormatView(text_, items(), revert_, revertData_); }

    // Walks the description as writing would, with values of the given
    // kinds: nullptr when each suits the data element that takes it, else
    // the reason. Checking ends at the first Unknown kind.
    constexpr const char* checkValues(const ValueKind* kinds, std::size_t count, bool diagnose = false) const {
        Groups groups;
        std::size_t next = 0;
        std::size_t ip = 0;
        for (;;) {
            if (next == count || kinds[next] == ValueKind::Unknown) return nullptr;
            if (ip == count_) {
                if (!revertData_) return unsuitable(diagnose, "values are left over and no data element can take them");
                ip = revert_;
                groups = Groups{};
                continue;
            }
            if (stepOverGroup(ip, groups)) continue;
            const Item& it = items_[ip];
            if (isDataItem(it.kind)) {
                for (int r = 0; r < it.repeat; ++r) {
                    if (next == count || kinds[next] == ValueKind::Unknown) return nullptr;
                    if (const char* why = unsuitableValue(it.kind, kinds[next++])) return unsuitable(diagnose, why);
                }
            }
            ++ip;
        }
    }

private:
    constexpr Format() = default;

    static constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

    static constexpr const char* unsuitable(bool diagnose, const char* why) {
        if (diagnose) detail::valueDoesNotSuitItsElement(why);
        return why;
    }

    // Records where parsing stopped. When `diagnose` is set (the compile-time
    // constructor), the reason appears in the compiler's message.
    constexpr const char* fail(bool diagnose, const char* why, std::size_t at) {
        if (diagnose) detail::malformedRecordDescription(why);
        errorAt_ = static_cast<std::uint16_t>(at);
        return why;
    }

    // Where build() stands in text_, and what may follow the element read
    // last: Start (a description or group begins), Comma, Item (an element
    // that needs a comma or ')' after it), Optional (after '/' or kP, where
    // the comma may be left out).
    enum class After : std::uint8_t { Start, Comma, Item, Optional };
    struct Cursor {
        bool diagnose = false;
        std::size_t p = 0;
        After state = After::Start;
        std::size_t open[kMaxDepth] = {};  // items_ index of each open group's Open
        int depth = 0;
        std::size_t lastTopClose = static_cast<std::size_t>(-1);
    };

    // Parses text_ into items_. Returns nullptr on success, else the reason
    // (and errorAt_ holds the column). One member below per element kind;
    // each starts at the element's first character (column `at`), moves
    // the cursor past it and returns nullptr, or the reason it fails.
    constexpr const char* build(bool diagnose) {
        Cursor c;
        c.diagnose = diagnose;
        count_ = 0;
        if (text_.size() > 65535) return fail(diagnose, "description too long", 0);
        for (;;) {
            skipBlanks(c);
            const std::size_t at = c.p;
            if (c.p >= text_.size()) {
                if (c.depth > 0) return fail(diagnose, "unclosed group", at);
                if (c.state == After::Comma) return fail(diagnose, "comma at the end", at);
                break;
            }
            const char ch = text_[c.p];
            const char* why = nullptr;
            if (ch == ',') why = comma(c, at);
            else if (ch == ')') why = closeGroup(c, at);
            else if (ch == '/') why = slash(c, at);
            else if (c.state == After::Item) why = fail(diagnose, "missing comma", at);
            else if (ch == '"' || ch == '\'') why = literal(c, at);
            else why = counted(c, at);
            if (why) return why;
        }
        setReversion(c.lastTopClose);
        return nullptr;
    }

    constexpr void skipBlanks(Cursor& c) const {
        while (c.p < text_.size() && isBlank(text_[c.p])) ++c.p;
    }

    // Reads an unsigned number (blanks between its digits ignored, values
    // above 32767 kept as 32768); -1 when no digit stands at the cursor.
    constexpr long number(Cursor& c) const {
        skipBlanks(c);
        if (c.p >= text_.size() || !isDigit(text_[c.p])) return -1;
        long v = 0;
        while (c.p < text_.size() && (isDigit(text_[c.p]) || isBlank(text_[c.p]))) {
            if (isDigit(text_[c.p])) {
                v = v * 10 + (text_[c.p] - '0');
                if (v > 32767) v = 32767 + 1;
            }
            ++c.p;
        }
        return v;
    }

    // Appends an item and sets what may follow it; fails when items_ is full.
    constexpr const char* add(Cursor& c, const Item& it, After next, std::size_t at) {
        if (count_ >= kMaxItems) return fail(c.diagnose, "too many elements", at);
        items_[count_++] = it;
        c.state = next;
        return nullptr;
    }

    constexpr const char* comma(Cursor& c, std::size_t at) {
        if (c.state == After::Start || c.state == After::Comma) return fail(c.diagnose, "empty element", at);
        ++c.p;
        c.state = After::Comma;
        return nullptr;
    }

    // ')': closes the innermost group and links its Open and Close items.
    constexpr const char* closeGroup(Cursor& c, std::size_t at) {
        if (c.depth == 0) return fail(c.diagnose, "unbalanced ')'", at);
        if (c.state == After::Start) return fail(c.diagnose, "empty group", at);
        if (c.state == After::Comma) return fail(c.diagnose, "comma before ')'", at);
        ++c.p;
        --c.depth;
        const std::size_t o = c.open[c.depth];
        Item close;
        close.kind = ItemKind::Close;
        close.b = static_cast<std::int16_t>(o);
        if (const char* why = add(c, close, After::Item, at)) return why;
        items_[o].b = static_cast<std::int16_t>(count_ - 1);
        if (c.depth == 0) c.lastTopClose = count_ - 1;
        return nullptr;
    }

    constexpr const char* slash(Cursor& c, std::size_t at) {
        ++c.p;
        Item it;
        it.kind = ItemKind::Slash;
        return add(c, it, After::Optional, at);
    }

    // "text" or 'text'; a doubled quote inside stands for one.
    constexpr const char* literal(Cursor& c, std::size_t at) {
        const char q = text_[c.p];
        ++c.p;
        const std::size_t start = c.p;
        bool doubled = false;
        for (;;) {
            if (c.p >= text_.size()) return fail(c.diagnose, "unterminated literal", at);
            if (text_[c.p] == q) {
                if (c.p + 1 < text_.size() && text_[c.p + 1] == q) {
                    doubled = true;
                    c.p += 2;
                    continue;
                }
                break;
            }
            ++c.p;
        }
        Item it;
        it.kind = ItemKind::Literal;
        it.off = static_cast<std::uint16_t>(start);
        it.len = static_cast<std::uint16_t>(c.p - start);
        it.doubled = doubled;
        ++c.p;  // closing quote
        return add(c, it, After::Item, at);
    }

    // An element named by a letter, with an optional leading count (or a
    // signed scale factor before P).
    constexpr const char* counted(Cursor& c, std::size_t at) {
        bool negative = false;
        bool sign = false;
        if (text_[c.p] == '+' || text_[c.p] == '-') {
            sign = true;
            negative = text_[c.p] == '-';
            ++c.p;
        }
        const long count = number(c);
        if (sign && count < 0) return fail(c.diagnose, "sign without a number", at);
        skipBlanks(c);
        if (c.p >= text_.size()) return fail(c.diagnose, "number without an element", at);
        const char letter = upper(text_[c.p]);
        if (sign && letter != 'P') return fail(c.diagnose, "sign before an element other than P", at);
        ++c.p;
        if (count > 32767) return fail(c.diagnose, "number too large", at);

        if (letter == 'P') return scale(c, count, negative, at);
        if (letter == 'X') return skip(c, count, at);
        if (letter == 'T') return tab(c, count, at);
        if (count == 0) return fail(c.diagnose, "repeat count of 0", at);
        const auto repeat = static_cast<std::int16_t>(count < 0 ? 1 : count);
        if (letter == '(') return openGroup(c, repeat, at);
        if (letter == 'A') return textField(c, repeat, at);
        if (letter == 'I' || letter == 'F' || letter == 'E' || letter == 'G') return numberField(c, letter, repeat, at);
        return fail(c.diagnose, "unknown element", at);
    }

    // kP; `count` is -1 when no number came before the P.
    constexpr const char* scale(Cursor& c, long count, bool negative, std::size_t at) {
        if (count < 0) return fail(c.diagnose, "P without a scale factor", at);
        Item it;
        it.kind = ItemKind::Scale;
        it.a = static_cast<std::int16_t>(negative ? -count : count);
        return add(c, it, After::Optional, at);
    }

    constexpr const char* skip(Cursor& c, long count, std::size_t at) {
        if (count < 1) return fail(c.diagnose, "X needs a count of at least 1", at);
        Item it;
        it.kind = ItemKind::Skip;
        it.a = static_cast<std::int16_t>(count);
        return add(c, it, After::Item, at);
    }

    constexpr const char* tab(Cursor& c, long count, std::size_t at) {
        if (count >= 0) return fail(c.diagnose, "T takes no repeat count", at);
        const long col = number(c);
        if (col < 1 || col > kMaxWidth) return fail(c.diagnose, "T needs a column from 1 to 255", at);
        Item it;
        it.kind = ItemKind::Tab;
        it.a = static_cast<std::int16_t>(col);
        return add(c, it, After::Item, at);
    }

    // r(: opens a group; its Close links back when ')' comes.
    constexpr const char* openGroup(Cursor& c, std::int16_t repeat, std::size_t at) {
        if (c.depth >= kMaxDepth) return fail(c.diagnose, "groups nested too deeply", at);
        Item it;
        it.kind = ItemKind::Open;
        it.repeat = repeat;
        if (const char* why = add(c, it, After::Start, at)) return why;
        c.open[c.depth++] = count_ - 1;
        return nullptr;
    }

    // rAw or rA (the text's own length).
    constexpr const char* textField(Cursor& c, std::int16_t repeat, std::size_t at) {
        const long w = number(c);
        if (w == 0 || w > kMaxWidth) return fail(c.diagnose, "A width out of range", at);
        Item it;
        it.kind = ItemKind::Text;
        it.repeat = repeat;
        it.a = static_cast<std::int16_t>(w);
        return add(c, it, After::Item, at);
    }

    // rIw, rIw.m, rFw.d, rEw.d, rGw.d.
    constexpr const char* numberField(Cursor& c, char letter, std::int16_t repeat, std::size_t at) {
        const long w = number(c);
        if (w < 1 || w > kMaxWidth) return fail(c.diagnose, "field width missing or out of range", at);
        skipBlanks(c);
        const bool dot = c.p < text_.size() && text_[c.p] == '.';
        if (dot) ++c.p;
        long d = -1;
        if (dot) {
            d = number(c);
            if (d < 0) return fail(c.diagnose, "digits missing after '.'", at);
            if (d > kMaxWidth) return fail(c.diagnose, "digit count out of range", at);
        }
        Item it;
        it.repeat = repeat;
        it.a = static_cast<std::int16_t>(w);
        if (letter == 'I') {
            if (d > w) return fail(c.diagnose, "minimum digits exceed the width", at);
            it.kind = ItemKind::Int;
        } else {
            if (!dot) return fail(c.diagnose, "F, E and G need w.d", at);
            if (letter != 'F' && d < 1) return fail(c.diagnose, "E and G need at least one digit", at);
            it.kind = letter == 'F' ? ItemKind::Fixed : letter == 'E' ? ItemKind::Exp : ItemKind::General;
        }
        it.b = static_cast<std::int16_t>(d);
        return add(c, it, After::Item, at);
    }

    // Reversion restarts at the last top-level group, or at the start.
    constexpr void setReversion(std::size_t lastTopClose) {
        revert_ = 0;
        if (lastTopClose != static_cast<std::size_t>(-1)) revert_ = static_cast<std::uint16_t>(items_[lastTopClose].b);
        revertData_ = false;
        for (std::size_t i = revert_; i < count_; ++i)
            if (isDataItem(items_[i].kind)) revertData_ = true;
    }

    std::string_view text_;
    std::array<Item, kMaxItems> items_{};
    std::uint16_t count_ = 0;
    std::uint16_t revert_ = 0;
    std::uint16_t errorAt_ = 0;
    bool revertData_ = false;
};

namespace detail {

// The kind of a single value of type T.
template <class T>
inline constexpr ValueKind kScalarKind = ValueKind::Unknown;
template <>
inline constexpr ValueKind kScalarKind<std::int32_t> = ValueKind::Integer;
template <>
inline constexpr ValueKind kScalarKind<float> = ValueKind::Real;
template <>
inline constexpr ValueKind kScalarKind<bool> = ValueKind::Logical;
template <>
inline constexpr ValueKind kScalarKind<const char*> = ValueKind::Text;
template <>
inline constexpr ValueKind kScalarKind<char*> = ValueKind::Text;
template <>
inline constexpr ValueKind kScalarKind<std::string> = ValueKind::Text;
template <>
inline constexpr ValueKind kScalarKind<std::string_view> = ValueKind::Text;

// The element types whose fixed-size arrays are written element by element.
template <class T>
concept ArrayElement = std::is_same_v<T, float> || std::is_same_v<T, std::int32_t>;

// The kinds of the values that one argument of a writer contributes: one
// value, or each element of a fixed-size array of numbers.
template <class T>
struct ArgKinds {
    static constexpr std::size_t count = 1;
    static constexpr ValueKind kind = kScalarKind<T>;
};
template <std::size_t N>
struct ArgKinds<char[N]> {  // a string literal
    static constexpr std::size_t count = 1;
    static constexpr ValueKind kind = ValueKind::Text;
};
template <ArrayElement T, std::size_t N>
struct ArgKinds<T[N]> {
    static constexpr std::size_t count = N;
    static constexpr ValueKind kind = kScalarKind<T>;
};
template <ArrayElement T, std::size_t N>
struct ArgKinds<std::array<T, N>> {
    static constexpr std::size_t count = N;
    static constexpr ValueKind kind = kScalarKind<T>;
};

template <class... Args>
struct KindList {
    static constexpr std::size_t size = (std::size_t{0} + ... + ArgKinds<std::remove_cv_t<Args>>::count);
    ValueKind kinds[size + 1] = {};
    std::size_t count = 0;
};

template <class... Args>
consteval KindList<Args...> kindsOf() {
    KindList<Args...> list;
    [[maybe_unused]] auto add = [&list]<class T>() {
        using K = ArgKinds<std::remove_cv_t<T>>;
        for (std::size_t k = 0; k < K::count; ++k) list.kinds[list.count++] = K::kind;
    };
    (add.template operator()<Args>(), ...);
    return list;
}

}  // namespace detail

// A description for a writer called with values of types Args. Built from
// a string literal, it is checked at compile time both for its form and for
// whether the values suit their elements (an integer for I, a real for F);
// built from a Format, it is taken as it stands and checked as it is used.
//
// A FormatOf is made anew at every call of a writer, so it keeps no whole
// Format (some 2 KB, mostly room for items a record never has): it keeps a
// description of up to kKeptItems items as a compact copy of them, and
// parses a longer one again when it is written (a long heading, written
// once); one built from a Format refers to it.
template <class... Args>
class FormatOf {
public:
    static constexpr std::size_t kKeptItems = 32;

    template <std::size_t N>
    consteval FormatOf(const char (&text)[N]) : kept_(keep(Format::checkedLiteral(std::string_view(text, N - 1)))) {}
    FormatOf(const Format& fmt) : given_(&fmt) {}

    // Calls `use` with the description as a FormatView, and returns what it
    // returns.
    template <class Use>
    decltype(auto) with(Use&& use) const {
        if (given_ != nullptr) return use(given_->view());
        if (kept_.count <= kKeptItems)
            return use(FormatView(kept_.text, {kept_.items.data(), kept_.count}, kept_.revert, kept_.revertData));
        const Format parsed = Format::fromText(kept_.text);
        return use(parsed.view());
    }

private:
    // The compact copy of a description parsed when the program is compiled,
    // made whole by one consteval function and taken as the member's
    // initial value: clang 14 emits the items of a FormatOf argument as
    // zeros when a constructor's body assigns them (the count and text come
    // out right).
    struct Kept {
        std::string_view text;
        std::size_t count = 0;
        std::size_t revert = 0;
        bool revertData = false;
        std::array<Item, kKeptItems> items{};
    };
    static consteval Kept keep(const Format& fmt) {
        constexpr detail::KindList<Args...> list = detail::kindsOf<Args...>();
        fmt.checkValues(list.kinds, list.count, true);
        Kept k;
        k.text = fmt.text();
        const std::span<const Item> items = fmt.items();
        k.count = items.size();
        if (k.count <= kKeptItems)
            for (std::size_t i = 0; i < k.count; ++i) k.items[i] = items[i];
        k.revert = fmt.revertIndex();
        k.revertData = fmt.revertTakesValues();
        return k;
    }

    const Format* given_ = nullptr;
    Kept kept_;
};

}  // namespace records
