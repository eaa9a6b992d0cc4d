#include <cmath>

#include "valtor/io.h"

namespace valtor {

namespace {

// ERRNAM as the reading routine declares it: cut or blank-padded to `width`.
std::string padded(std::string_view errnam, int width) {
    std::string name(errnam.substr(0, static_cast<std::size_t>(width)));
    name.resize(static_cast<std::size_t>(width), ' ');
    return name;
}

[[noreturn]] void fail(std::string_view errnam, int width) { throw ReadError{padded(errnam, width)}; }

}  // namespace

char readA1(Units& u, std::string_view errnam, int width) {
    std::string text;
    if (u.ird.readText(text, 1) != records::ReadStatus::Ok) fail(errnam, width);
    return text.empty() ? ' ' : text[0];
}

std::string readText(Units& u, std::string_view errnam, int width, int w) {
    std::string text;
    if (u.ird.readText(text, w) != records::ReadStatus::Ok) fail(errnam, width);
    text.resize(static_cast<std::size_t>(w), ' ');
    return text;
}

// A value that overflows single precision (1.0E+39) or spells out a
// non-number is not a number the model can use: it is a read error.
float readReal(Units& u, std::string_view errnam, int width) {
    float v = 0.0f;
    if (u.ird.readFree(v) != records::ReadStatus::Ok || !std::isfinite(v)) fail(errnam, width);
    return v;
}

int readInt(Units& u, std::string_view errnam, int width) {
    std::int32_t v = 0;
    if (u.ird.readFree(v) != records::ReadStatus::Ok) fail(errnam, width);
    return v;
}

void echoA1(Units& u, char c) { records::write(u.idat, R"f(A1)f", std::string_view(&c, 1)); }

bool askYesNo(Units& u, std::string_view errnam, int width) {
    for (;;) {
        const char c = readA1(u, errnam, width);
        if (isLetter(c, 'Y') || isLetter(c, 'N')) {
            echoA1(u, c);
            return isLetter(c, 'Y');
        }
    }
}

void readReals(Units& u, std::string_view errnam, int width, float& a, float& b) {
    float x = 0.0f, y = 0.0f;
    if (u.ird.readFree(x, y) != records::ReadStatus::Ok || !std::isfinite(x) || !std::isfinite(y)) fail(errnam, width);
    a = x;
    b = y;
}

}  // namespace valtor
