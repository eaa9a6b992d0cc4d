// Compiled by the test suite once per CASE: case 0 must compile; cases 1
// to 6 hold a malformed description and cases 7 to 10 values that do not
// suit their elements, each of which the compiler must reject.
#include <array>
#include <cstdint>
#include <vector>

#include "records/records.h"

void report(records::Unit& unit, float x, int k) {
    const float row[4] = {1, 2, 3, 4};
    const std::array<std::int32_t, 3> date = {1, 2, 3};
    const std::vector<float> list = {1, 2};
#if CASE == 0
    records::write(unit, R"(1X, F7.0, 2X, G10.4, 4X, I1, 2(I2.2, "-"), 1PE12.3, A, 79A1, /)", x, x, k, k, k, x, "T",
                   records::chars("ABC"));
    records::write(unit, "4(2X, F6.1), 2(I2.2, '-'), I2.2", row, date);
    records::write(unit, "G12.4", std::span<const float>(list));
    records::write(unit, "G12.4", k, x, row);
    records::write(unit, R"(1X, "HEADING")");
#elif CASE == 1
    records::write(unit, R"(1X, F7, I1)", x, k);
#elif CASE == 2
    records::write(unit, R"(1X, "UNTERMINATED, I1)", k);
#elif CASE == 3
    records::write(unit, R"(1X, 2(I2.2, "-", I1)", k);
#elif CASE == 4
    records::write(unit, R"(1X F7.0)", x);
#elif CASE == 5
    records::write(unit, R"(1X, Q7.0)", x);
#elif CASE == 6
    records::write(unit, R"(1X, E10.0)", x);
#elif CASE == 7
    records::write(unit, R"(1X, I3)", x);
#elif CASE == 8
    records::write(unit, R"(1X, "NO VALUES")", k);
#elif CASE == 9
    records::write(unit, "4(2X, F6.1), 2(I2.2, '-'), I2.2", row, row);
#elif CASE == 10
    records::write(unit, "1X, A2", k);
#endif
    (void)row;
    (void)date;
    (void)list;
    (void)x;
    (void)k;
}
