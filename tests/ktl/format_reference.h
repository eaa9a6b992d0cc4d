// The KTL number output as first written, for the equivalence test.
#pragma once

#include <initializer_list>
#include <string>

#include "ktl/format.h"

namespace ktl_reference {

std::string freeNumber(float value);
std::string fixedNumber(float value, int integerPositions, int fractionDigits, bool point = true);
std::string exponentNumber(float value, int integerPositions, int fractionDigits);
std::string fill(const ktl::Template& tmpl, std::initializer_list<ktl::FieldValue> values);

}  // namespace ktl_reference
