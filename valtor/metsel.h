// The meteorology choice: turns IMET into the stability classes and wind
// speeds that every distance calculation examines, and reports the choice.
#pragma once

#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

// Largest single 10-m wind speed accepted per class A..F, m/s.
inline constexpr std::array<float, 6> kMaxSingleSpeed = {3.0f, 5.0f, 10.0f, 20.0f, 5.0f, 4.0f};

// IMET (1, 2 or 3) in s.IMET; fills NSTAB, ISTAB, UINP and LSINGLE, echoes
// the answers to "VALTOR.DAT" and writes the choice line to "VALTOR3.OUT".
// Rejected class or speed answers are read again and not echoed.
void METSEL(RunState& s, Units& u);

}  // namespace valtor
