// Regression cases of the fuzzing findings, end to end against the built
// programs. The reproducer of each lies in fuzz/findings/<component>/.
// A case stays DISABLED_ while its fix has not landed in the component;
// the fixes of every finding so far are in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "models.h"
#include "sandbox.h"

namespace robust {
namespace {

std::string finding(const std::string& path) {
    std::ifstream in(fs::path(ROBUST_FINDINGS) / path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Findings puff/nan_for_huge_dmin, puff/nan_for_huge_sr0 and
// puff/nan_for_huge_qmass: a DMIN of 1E20 km, an SR0 of 1E25 m or a QMASS
// of 3E38 g made maxima NaN or Inf, and the run still ended as a success.
// The sound end is either a report of finite numbers or the failure path
// (fixed: the summary now ends the run as an input error).
TEST(Findings, PuffNonFiniteMaximaAreNoSuccess) {
    const Model m = model("puff");
    if (m.program.empty()) GTEST_SKIP() << "puff is not built yet";
    for (const std::string name : {"nan_for_huge_dmin", "nan_for_huge_sr0", "nan_for_huge_qmass"}) {
        SCOPED_TRACE(name);
        const std::string input = finding("puff/" + name + ".input");
        ASSERT_FALSE(input.empty());
        Sandbox box;
        box.put("IPUF.DAT", input);
        const Outcome o = box.run(m.program);
        ASSERT_FALSE(o.timedOut);
        if (o.exitStatus == 0) {
            EXPECT_FALSE(box.exists(kMarker));
            for (const std::string f : {"PUFF.OUT", "GRAPH.FIL"}) {
                const std::string text = box.read(f);
                EXPECT_EQ(text.find("NaN"), std::string::npos) << f << " of a successful run holds NaN";
                EXPECT_EQ(text.find("Inf"), std::string::npos) << f << " of a successful run holds Inf";
            }
        } else {
            EXPECT_TRUE(box.isFile(kMarker));
            EXPECT_TRUE(failureMessageProblem(m, o).empty()) << o.console;
        }
    }
}

// Finding valtor/inf_flux_in_complex_terrain: the complex-terrain
// procedure wrote an infinite buoyancy and momentum flux into the report of
// a run that then ended as a success (fixed: the overflow now ends the run
// through the failure path).
TEST(Findings, ValtorComplexTerrainInfiniteFluxIsNoSuccess) {
    const Model m = model("valtor");
    if (m.program.empty()) GTEST_SKIP() << "valtor is not built yet";
    const std::string input = finding("valtor/inf_flux_in_complex_terrain.input");
    const std::size_t split = input.find('\n');
    ASSERT_NE(split, std::string::npos);
    Sandbox box;
    box.put("DISTNUM", input.substr(0, split + 1));
    box.put("VALTOR.IN", input.substr(split + 1));
    RunOptions options;
    options.stdinFile = "VALTOR.IN";
    const Outcome o = box.run(m.program, options);
    ASSERT_FALSE(o.timedOut);
    if (o.exitStatus == 0) {
        EXPECT_FALSE(box.exists(kMarker));
        const std::string report = box.read("VALTOR.OUT");
        EXPECT_EQ(report.find("Inf"), std::string::npos) << "VALTOR.OUT of a successful run holds Inf";
        EXPECT_EQ(report.find("NaN"), std::string::npos) << "VALTOR.OUT of a successful run holds NaN";
    } else {
        EXPECT_TRUE(box.isFile(kMarker));
        EXPECT_TRUE(failureMessageProblem(m, o).empty()) << o.console;
    }
}

// Finding valtor/inf_cavity_height: a building height of 2E+38 m made the
// cavity height infinite; the report showed "CAVITY HT (M) = Inf" and the
// run ended as a success (fixed: every number of the cavity block ends the
// run through the failure path when it is not finite).
TEST(Findings, ValtorInfiniteCavityHeightIsNoSuccess) {
    const Model m = model("valtor");
    if (m.program.empty()) GTEST_SKIP() << "valtor is not built yet";
    const std::string input = finding("valtor/inf_cavity_height.input");
    const std::size_t split = input.find('\n');
    ASSERT_NE(split, std::string::npos);
    Sandbox box;
    box.put("DISTNUM", input.substr(0, split + 1));
    box.put("VALTOR.IN", input.substr(split + 1));
    RunOptions options;
    options.stdinFile = "VALTOR.IN";
    const Outcome o = box.run(m.program, options);
    ASSERT_FALSE(o.timedOut);
    EXPECT_NE(o.exitStatus, 0);
    EXPECT_TRUE(box.isFile(kMarker));
    EXPECT_TRUE(failureMessageProblem(m, o).empty()) << o.console;
    EXPECT_NE(o.console.find("ARITHMETIC FAULT: CAVITY HEIGHT IS NOT A FINITE NUMBER"), std::string::npos) << o.console;
    if (box.exists("VALTOR.OUT")) {
        EXPECT_EQ(box.read("VALTOR.OUT").find("Inf"), std::string::npos);
    }
}

}  // namespace
}  // namespace robust
