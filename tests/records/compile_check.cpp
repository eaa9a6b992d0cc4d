// Compiled by the test suite once per CASE: case 0 must compile, every
// other case holds a malformed description that must be rejected by the
// compiler at the description itself.
#include "records/records.h"

void report(records::Unit& unit, float x, int k) {
#if CASE == 0
    records::write(unit, R"(1X, F7.0, 2X, G10.4, 4X, I1, 2(I2.2, "-"), 1PE12.3, A, 79A1, /)", x, x, k, k, x);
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
#endif
    (void)x;
    (void)k;
}
