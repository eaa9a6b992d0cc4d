#include "valtor/physics/plume_conc.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace valtor {
namespace {

using testing::closeTo;

SourceBlock source(float ZR) {
    SourceBlock st;
    st.Q = 100.0f;
    st.ZR = ZR;
    return st;
}

struct ConcCase {
    const char* name;
    float ZR, US, HE, ZI, X;
    int KST;
    float SY, SZ;
    double expected;  // ug/m**3, worked by hand
};

TEST(PlumeConc, ReflectionFormsAgainstHandValues) {
    const ConcCase cases[] = {
        // Q / (2.5066 * US * SY * ZI) * 1e6, whatever HE and ZR
        {"well mixed", 0, 5, 100, 1000, 5000, 4, 300, 1700, 26.59645203},
        {"well mixed, other HE and ZR", 10, 5, 10, 1000, 5000, 4, 300, 1700, 26.59645203},
        // lid at 500 m: ground and lid reflections summed until a term < 0.01
        {"ground receptor under a lid", 0, 3, 200, 500, 3000, 3, 200, 300, 146.71240104},
        {"flagpole under a lid", 50, 3, 200, 500, 3000, 3, 200, 300, 146.06540446},
        {"receptor at the lid", 500, 3, 200, 500, 3000, 3, 200, 300, 118.89643693},
        // ZI = 5000 still reflects from the lid; 5000.1 does not
        {"lid at 5000", 0, 5, 3000, 5000, 20000, 4, 800, 2500, 1.61254236},
        {"lid above 5000", 0, 5, 3000, 5000.1f, 20000, 4, 800, 2500, 1.54938186},
        // plume far below the lid: reflections vanish, the value is the
        // single-reflection one
        {"far below a high lid", 0, 5, 50, 2000, 1000, 4, 70, 30, 755.91752607},
        {"stable, ground", 0, 2, 80, 5000, 2000, 6, 60, 25, 63.40762581},
        {"stable, flagpole", 30, 2, 80, 5000, 2000, 6, 60, 25, 718.30827034},
        // exponent just under the 50 cut-off still counts
        {"exponent 49.9", 0, 2, 99.9f, 5000, 2000, 6, 60, 10, 5.65396201e-18},
    };
    for (const auto& c : cases) {
        const SourceBlock st = source(c.ZR);
        EXPECT_TRUE(closeTo(PLUMECONC(st, c.X, c.HE, c.ZI, c.US, c.KST, c.SY, c.SZ), c.expected, 1e-4)) << c.name;
    }
}

TEST(PlumeConc, ZeroOutsideTheModelRange) {
    const ConcCase cases[] = {
        {"X below 1 m", 0, 3, 50, 500, 0.5f, 3, 20, 10, 0},
        {"plume above the lid", 0, 3, 500.1f, 500, 1000, 3, 20, 10, 0},
        {"receptor above the lid", 500.1f, 3, 50, 500, 1000, 3, 20, 10, 0},
        {"receptor below ground", -1, 3, 50, 500, 1000, 3, 20, 10, 0},
        {"exponent reaches 50", 0, 2, 100, 5000, 2000, 6, 60, 10, 0},
        {"huge HE / SZ", 0, 2, 1000, 5000, 2000, 6, 60, 10, 0},
    };
    for (const auto& c : cases) {
        const SourceBlock st = source(c.ZR);
        EXPECT_EQ(PLUMECONC(st, c.X, c.HE, c.ZI, c.US, c.KST, c.SY, c.SZ), 0.0f) << c.name;
    }
    // The same inputs inside the range give a positive value.
    EXPECT_GT(PLUMECONC(source(0), 1.0f, 50, 500, 3, 3, 20, 10), 0.0f);
    EXPECT_GT(PLUMECONC(source(500), 1000, 50, 500, 3, 3, 20, 300), 0.0f);  // ZR = ZI is allowed
}

TEST(PlumeConc, UndefinedInputEndsTheReflectionSeries) {
    // A NaN plume height slips past the range tests; the series must still
    // end although its terms are NaN, never below the tolerance.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(PLUMECONC(source(0), 1000, nan, 500, 3, 3, 20, 10)));
    EXPECT_TRUE(std::isnan(PLUMECONC(source(2), 1000, nan, 500, 3, 3, 20, 10)));
}

}  // namespace
}  // namespace valtor
