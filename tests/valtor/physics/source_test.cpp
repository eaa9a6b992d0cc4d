#include "valtor/physics/source.h"

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::closeTo;

SourceBlock stack(float TS, float TA, float VS, float DS) {
    SourceBlock s;
    s.TS = TS;
    s.TA = TA;
    s.VS = VS;
    s.DS = DS;
    return s;
}

TEST(StackFluxes, BothOrdersGiveTheFluxesOfTheStack) {
    // FB = (TS - TA) * VS * DS**2 * g / (4 TS), FM = TA * VS**2 * DS**2 / (4 TS),
    // worked out in double precision.
    const SourceBlock s = stack(400, 293, 15, 2);
    for (FluxOrder order : {FluxOrder::Sequential, FluxOrder::SquaresFirst}) {
        const Fluxes f = stackFluxes(s, order);
        EXPECT_TRUE(closeTo(f.FB, 107.0 * 15 * 4 * 9.806 / 1600, 1e-6));
        EXPECT_TRUE(closeTo(f.FM, 293.0 * 225 * 4 / 1600, 1e-6));
        EXPECT_FALSE(f.buoyancySetToZero);
    }
}

TEST(StackFluxes, TheOrdersRoundDifferentlyAndEachKeepsItsOwnBits) {
    // Every downstream result of a run follows from the last bit of FB and
    // FM: the two orders must stay two. Each value lies within two units in
    // the last place of the exact 0.27220055 and 14.5236811.
    const SourceBlock s = stack(300, 293, 12.5f, 0.617f);
    const Fluxes main = stackFluxes(s, FluxOrder::Sequential);
    const Fluxes complex = stackFluxes(s, FluxOrder::SquaresFirst);
    EXPECT_EQ(main.FB, 0.272200584f);
    EXPECT_EQ(main.FM, 14.5236816f);
    EXPECT_EQ(complex.FB, 0.272200525f);
    EXPECT_EQ(complex.FM, 14.5236797f);
    EXPECT_NE(main.FB, complex.FB);
    EXPECT_NE(main.FM, complex.FM);
}

TEST(StackFluxes, ColderGasThanAirHasNoBuoyancyButKeepsItsMomentum) {
    for (FluxOrder order : {FluxOrder::Sequential, FluxOrder::SquaresFirst}) {
        const Fluxes f = stackFluxes(stack(280, 293, 10, 1), order);
        EXPECT_EQ(f.FB, 0.0f);
        EXPECT_TRUE(f.buoyancySetToZero);
        EXPECT_TRUE(closeTo(f.FM, 293.0 * 100 / (4 * 280.0), 1e-6));
    }
    // Equal temperatures: FB is exactly 0 without the flag.
    const Fluxes equal = stackFluxes(stack(293, 293, 10, 1), FluxOrder::Sequential);
    EXPECT_EQ(equal.FB, 0.0f);
    EXPECT_FALSE(equal.buoyancySetToZero);
}

}  // namespace
}  // namespace valtor
