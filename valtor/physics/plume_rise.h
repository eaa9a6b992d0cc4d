// Plume rise above the stack top: final (Briggs) rise, momentum rise at a
// distance, gradual rise, and the stack height after stack-tip downwash.
//
// Source values come from the source block: HS, DS, VS, TS, TA, FB, FM.
// Preconditions for all four: US > 0, VS > 0, DS > 0, TS > 0, FB >= 0,
// FM >= 0 (the dialogues floor VS and DS at 1.0E-05).
// Classes 4 and below take the unstable/neutral forms; 5 and above the stable
// forms, 7 and above with the class-F temperature gradient.
#pragma once

#include <array>

#include "valtor/physics/source.h"

namespace valtor {

// Potential temperature gradient by class A..F, K/m.
inline constexpr std::array<float, 6> DTHDZ = {0.0f, 0.0f, 0.0f, 0.0f, 0.02f, 0.035f};

// Stability parameter S = DTHDZ * g / TA (1/s**2) of a stable class (5, 6;
// larger values count as 6).
float stableS(const SourceBlock& st, int KST);

// Final plume rise (m). FB < 55 selects the low-flux forms.
float FINALRISE(const SourceBlock& st, float US, int KST);

// Momentum rise reached at X (m), capped at 3 * DS * VS / US. Here FB = 55
// counts as low flux (only FB > 55 takes the high-flux distance).
float MOMRISE(const SourceBlock& st, float X, float US, int KST);

// Plume rise at X (m): max(min(transitional buoyant rise, FINALRISE), MOMRISE).
float GRADRISE(const SourceBlock& st, float X, float US, int KST);

// Stack height after stack-tip downwash (m), never negative; HS itself when
// VS >= 1.5 * US.
float TIPDOWNWASH(const SourceBlock& st, float US);

}  // namespace valtor
