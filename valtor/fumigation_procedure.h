// The fumigation procedures and their blocks in "VALTOR3.OUT". Both throw
// RunStop when the concentration overflows.
#pragma once

#include "valtor/io.h"
#include "valtor/state.h"

namespace valtor {

// Inversion break-up fumigation: returns CFUMI, XFUMI and writes its block.
void INVFUM(RunState& s, Units& u, float& CFUMI, float& XFUMI);

// Shoreline fumigation for the shoreline distance s.XS: returns CSHORE,
// XSHORE and writes its block.
void SHOREFUM(RunState& s, Units& u, float& CSHORE, float& XSHORE);

}  // namespace valtor
