// The complex-terrain procedure run in process on memory units.
#include "valtor/complex_terrain_procedure.h"

#include <sstream>

#include <gtest/gtest.h>

#include "records/records.h"

namespace valtor {
namespace {

TEST(ComplexTerrainProcedure, OtherSourceTypeGetsThePageHeaderOnly) {
    std::istringstream in("300 1000\r\nY\r\n");
    records::Reader ird(in);
    records::MemoryUnit icon, idat, igrf, ihdr, isum, idet;
    Units u{ird, icon, idat, igrf, ihdr, isum, idet};
    RunState s;
    s.IMON = 3, s.IDAY = 15, s.IYR = 26, s.IHR = 9, s.IMIN = 5, s.ISEC = 7;
    s.HS = 50.0f;
    s.ZR = 1.5f;
    s.HB = 20.0f;
    bool LSTOP = true;

    COMPLEXTERR(s, u, LSTOP, "AREA SOURCE", 'A');

    ASSERT_EQ(ihdr.lines.size(), 2u);
    EXPECT_EQ(ihdr.lines[0], "1" + std::string(67, ' ') + "03-15-26");
    EXPECT_EQ(ihdr.lines[1], std::string(68, ' ') + "09:05:07");
    // No input echo, no fluxes, no answers read, nothing else changed.
    EXPECT_TRUE(idet.lines.empty());
    EXPECT_TRUE(idat.lines.empty());
    std::string next;
    EXPECT_EQ(ird.readRecord(next), records::ReadStatus::Ok);
    EXPECT_EQ(next, "300 1000");
    EXPECT_TRUE(LSTOP);
    EXPECT_EQ(s.ZR, 1.5f);
    EXPECT_EQ(s.HB, 20.0f);
}

}  // namespace
}  // namespace valtor
