/*
 * Fills the run state's constants: friction ratios and date first, then the wind exponents, which
 * depend on a flag of the input.
 */
#include "ktl/state.h"

#include <cstdio>

namespace ktl {

void setUp(KtlRun& run, int year, int month, int day) {
    for (int s = 1; s <= kClasses; ++s) run.frictionRatio[s] = 0.06f;
    char date[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", month, day, year);
    run.runDate = date;
}

void chooseWindExponents(KtlRun& run) {
    // Entry 0 is padding, as classes count from 1.
    static constexpr PerClass<float> kUrban = {0.0f, 0.15f, 0.15f, 0.20f, 0.25f, 0.30f, 0.30f};
    static constexpr PerClass<float> kRural = {0.0f, 0.07f, 0.07f, 0.10f, 0.15f, 0.35f, 0.55f};
    run.windExponent = run.input.ruralFlag == 0.0f ? kUrban : kRural;
}

}  // namespace ktl
