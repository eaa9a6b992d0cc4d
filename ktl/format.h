// KTL's number output: the free-format number and the report templates.
//
// Free format: a blank (or "-"), the value rounded to 7 significant digits
// with trailing zeros and point dropped and no zero before the point, then a
// blank. Up to 7 digit positions are written plainly, otherwise one digit,
// the point, the other digits and a two-digit exponent:
//   freeNumber(1.5f)         -> " 1.5 "
//   freeNumber(0.5f)         -> " .5 "
//   freeNumber(12345678.f)   -> " 1.234568E+07 "
//   freeNumber(0.00000005f)  -> " 5E-08 "
//
// Templates lay values over a line: "#" a digit position, "." the decimal
// point, "^^^^" after the digits the exponent form, "!" the first character
// of a text; every other character is copied. A value too wide for its field
// is written in full after "%":
//   "######.#"    with -5       -> "    -5.0"
//   "####.##"     with 12345.6  -> "%12345.60"
//   "#.#####^^^^" with 12345.6  -> " .12346E+05"
//   "#.####^^^^"  with 0.0034   -> " .3400E-02"
// Templates are parsed once, at compile time; a malformed one does not build.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ktl {

std::string freeNumber(float value);

// The value rounded half away from zero to `fractionDigits` digits after the
// point, as printed in a field with `integerPositions` "#" before the point
// (no zero before the point when there are none). No padding; "-" for every
// negative value, also one whose digits round to zero (not for -0.0).
//   fixedNumber(2.25f, 2, 1)   -> "2.3"
//   fixedNumber(0.5f, 0, 2)    -> ".50"
//   fixedNumber(-0.04f, 3, 1)  -> "-0.0"
std::string fixedNumber(float value, int integerPositions, int fractionDigits, bool point = true);

// The exponent form of a field with `integerPositions` "#" before the point
// (the first one is the sign) and `fractionDigits` after it; always as wide
// as the field.
//   exponentNumber(12345.6f, 2, 2) -> " 1.23E+04"
//   exponentNumber(-0.5f, 1, 3)    -> "-.500E+00"
std::string exponentNumber(float value, int integerPositions, int fractionDigits);

class Template {
public:
    enum class Kind { Literal, Fixed, Exponent, FirstChar };
    struct Item {
        Kind kind = Kind::Literal;
        std::size_t begin = 0;  // literal text: position and length in the template
        std::size_t length = 0;
        int integerPositions = 0;  // "#" before the point
        int fractionDigits = 0;    // "#" after the point
        bool hasPoint = false;
    };
    static constexpr std::size_t kMaxItems = 24;

    consteval Template(const char* text) : text_(text) { parse(); }

    std::string_view text() const { return text_; }
    std::size_t valueCount() const { return valueCount_; }
    std::size_t itemCount() const { return itemCount_; }
    const Item& item(std::size_t i) const { return items_[i]; }

private:
    consteval void add(const Item& item) {
        if (itemCount_ == kMaxItems) throw "template has too many items";
        items_[itemCount_++] = item;
        if (item.kind != Kind::Literal) ++valueCount_;
    }

    consteval void parse() {
        const std::size_t n = text_.size();
        std::size_t i = 0;
        while (i < n) {
            const char c = text_[i];
            const bool startsNumber = c == '#' || (c == '.' && i + 1 < n && text_[i + 1] == '#');
            if (c == '!') {
                add(Item{Kind::FirstChar, i, 1, 0, 0, false});
                ++i;
            } else if (startsNumber) {
                Item field{Kind::Fixed, i, 0, 0, 0, false};
                while (i < n && text_[i] == '#') {
                    ++field.integerPositions;
                    ++i;
                }
                if (i < n && text_[i] == '.') {
                    field.hasPoint = true;
                    ++i;
                    while (i < n && text_[i] == '#') {
                        ++field.fractionDigits;
                        ++i;
                    }
                }
                if (text_.substr(i, 4) == "^^^^") {
                    field.kind = Kind::Exponent;
                    i += 4;
                    if (field.integerPositions < 1) throw "exponent field needs a sign position";
                    if (field.integerPositions - 1 + field.fractionDigits < 1) throw "exponent field needs a digit";
                } else if (i < n && text_[i] == '^') {
                    throw "an exponent field ends in exactly four ^";
                }
                field.length = i - field.begin;
                add(field);
            } else {
                if (c == '^') throw "^ outside an exponent field";
                std::size_t begin = i;
                while (i < n && text_[i] != '!' && text_[i] != '#' && text_[i] != '^' &&
                       !(text_[i] == '.' && i + 1 < n && text_[i + 1] == '#'))
                    ++i;
                add(Item{Kind::Literal, begin, i - begin, 0, 0, false});
            }
        }
    }

    std::string_view text_;
    std::array<Item, kMaxItems> items_{};
    std::size_t itemCount_ = 0;
    std::size_t valueCount_ = 0;
};

// One value for a template field: a number or a text.
struct FieldValue {
    FieldValue(float v) : number(v) {}
    FieldValue(std::string_view t) : text(t), isText(true) {}
    FieldValue(const char* t) : text(t), isText(true) {}
    float number = 0.0f;
    std::string_view text;
    bool isText = false;
};

// The line of `tmpl` filled with `values` from left to right. Throws
// std::logic_error when the values do not match the fields in count or kind.
std::string fill(const Template& tmpl, std::initializer_list<FieldValue> values);

}  // namespace ktl
