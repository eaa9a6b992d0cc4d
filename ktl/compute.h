// The dense-gas computation of KTL (Hoot, Meroney and Peterka): for every
// wind-speed case and stability class, whether the release behaves as a
// dense gas, and for the dense cases the plume rise, touchdown distance and
// concentration and the concentrations at the receptors; then the maximum
// offsite concentration and the worst case per receptor.
//
// Every step works in single precision through ktl::Real, so a division by
// zero, an overflow or a negative base under a fractional power stops the
// run with Failure{11}, {6} or {5} where it happens. Concentrations are in
// ug/m3 before the averaging-time factor.
#pragma once

#include <functional>
#include <string_view>

#include "ktl/state.h"

namespace ktl {

// Shows one progress line ("10 % Complete") on the console.
using Progress = std::function<void(std::string_view)>;

// The steps in run order; compute() runs them all with the progress lines.
void preliminaries(KtlRun& run);           // averaging factor, densities, conc5000
void richardsonNumbers(KtlRun& run);       // stack wind, Richardson number, dense flag 1
void impossibleCombinations(KtlRun& run);  // dense flag 2
bool allNonDense(const KtlRun& run);       // no case flagged 1
void touchdown(KtlRun& run);               // rise, touchdown, dense end
void receptorConcentrations(KtlRun& run);  // receptors and the maximum
void worstCases(KtlRun& run);              // worst case per receptor

void compute(KtlRun& run, const Progress& progress);

}  // namespace ktl
