// Small source blocks for the physics tests.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "valtor/physics/notes.h"
#include "valtor/physics/source.h"

namespace valtor::testing {

struct Stack {
    float HS = 50.0f, DS = 2.0f, VS = 15.0f, TS = 400.0f, TA = 293.0f;
};

// A source block that only names the land use (2 rural, 1 urban).
inline SourceBlock landUse(int IOPT) {
    SourceBlock st;
    st.IOPT = IOPT;
    return st;
}

// A rural point source with the fluxes the main program derives from the
// stack values.
inline SourceBlock pointSource(Stack s = {}, int IOPT = 2) {
    SourceBlock st;
    st.IOPT = IOPT;
    st.Q = 100.0f;
    st.HS = s.HS;
    st.DS = s.DS;
    st.VS = s.VS;
    st.TS = s.TS;
    st.TA = s.TA;
    const Fluxes f = stackFluxes(st, FluxOrder::Sequential);
    st.FB = f.FB;
    st.FM = f.FM;
    return st;
}

// Adds a building of height HB and horizontal dimensions HL <= HW.
inline void addBuilding(SourceBlock& st, float HB, float HL, float HW) {
    st.HB = HB;
    st.HL = HL;
    st.HW = HW;
    st.HWP = std::sqrt(HL * HL + HW * HW);
}

// Relative closeness for single-precision results checked against values
// worked out by hand in double precision.
inline ::testing::AssertionResult closeTo(double actual, double expected, double rel = 2e-5) {
    const double tol = rel * std::fabs(expected) + 1e-12;
    if (std::fabs(actual - expected) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected << " by more than " << tol;
}

}  // namespace valtor::testing
