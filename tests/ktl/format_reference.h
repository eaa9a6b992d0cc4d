// The KTL number output as first written, for the equivalence test.
#pragma once

#include <string>

namespace ktl_reference {

std::string freeNumber(float value);
std::string fixedNumber(float value, int integerPositions, int fractionDigits, bool point = true);
std::string exponentNumber(float value, int integerPositions, int fractionDigits);

}  // namespace ktl_reference
