// Regression cases of the fuzzing findings, end to end against the built
// programs. The reproducer of each lies in fuzz/findings/<component>/.
// A case stays DISABLED_ while its fix has not landed in the component.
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

// Finding puff/nan_for_huge_dmin: a DMIN of 1E20 km or more made every
// table-1 maximum NaN, and the run still ended as a success.
TEST(Findings, DISABLED_PuffHugeDminIsNoSuccessWithNaN) {
    const Model m = model("puff");
    if (m.program.empty()) GTEST_SKIP() << "puff is not built yet";
    const std::string input = finding("puff/nan_for_huge_dmin.input");
    ASSERT_FALSE(input.empty());
    Sandbox box;
    box.put("IPUF.DAT", input);
    const Outcome o = box.run(m.program);
    ASSERT_FALSE(o.timedOut);
    for (const std::string f : {"PUFF.OUT", "GRAPH.FIL"}) {
        const std::string text = box.exists(f) ? box.read(f) : "";
        if (o.exitStatus == 0) {
            EXPECT_EQ(text.find("NaN"), std::string::npos) << f << " of a successful run holds NaN";
        }
    }
    if (o.exitStatus != 0) {
        EXPECT_TRUE(box.isFile(kMarker));
        EXPECT_TRUE(failureMessageProblem(m, o).empty()) << o.console;
    } else {
        EXPECT_FALSE(box.exists(kMarker));
    }
}

}  // namespace
}  // namespace robust
