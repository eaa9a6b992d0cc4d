#include "valtor/cavity_procedure.h"

#include "records/records.h"
#include "valtor/context.h"
#include "valtor/physics/cavity.h"

namespace valtor {

void CAVITY(RunState& s, Units& u, std::array<float, 2>& CAVCON, std::array<float, 2>& CAVLEN) {
    // Calculation 1 has the wind along the lesser dimension, calculation 2
    // along the greater: the dimensions are read pairwise from (HL, HW, HL).
    const std::array<float, 3> dims = {s.HL, s.HW, s.HL};
    std::array<CavityCase, 2> c;
    for (int i = 0; i < 2; ++i) {
        c[i] = cavityCase(s, dims[i], dims[i + 1]);
        // A building height near the largest float makes the cavity height
        // infinite; the speed search then ends at once and all that shows
        // is the height, so it is checked before the search's outcome.
        requireFinite(c[i].HC, "CAVITY HEIGHT");
        if (c[i].status == CritwsStatus::BelowRange) {
            throw RunStop{{"ITERATION ERROR IN VALTOR CAVITY CALCS,  UNEW AND U1 < UMIN"}};
        }
        if (c[i].status == CritwsStatus::AboveRange) {
            throw RunStop{{"ITERATION ERROR IN VALTOR CAVITY CALCS, UNEW AND U1 > UMAX"}};
        }
        // Every number of the block below.
        requireFinite(c[i].CAVCON, "CAVITY CONCENTRATION");
        requireFinite(c[i].UC10, "CRITICAL WIND SPEED AT 10 M");
        requireFinite(c[i].UCS, "CRITICAL WIND SPEED AT STACK HEIGHT");
        requireFinite(c[i].UD, "DILUTION WIND SPEED");
        requireFinite(c[i].CAVLEN, "CAVITY LENGTH");
        CAVCON[i] = c[i].CAVCON;
        CAVLEN[i] = c[i].CAVLEN;
    }

    records::Unit& out = u.idet;
    records::write(out,
                   R"f(/)f"
                   R"f(1X, " *** CAVITY CALCULATION - 1 ***", 6X, " *** CAVITY CALCULATION - 2 ***", /)f"
                   R"f("   CONC (UG/M**3)     = ", G12.4, 4X, "CONC (UG/M**3)     = ", G12.4)f",
                   CAVCON[0], CAVCON[1]);
    records::write(out, R"(3X, "CRIT WS @10M (M/S) = ", F8.2, 8X, "CRIT WS @10M (M/S) = ", F8.2, 8X)", c[0].UC10,
                   c[1].UC10);
    records::write(out, R"(3X, "CRIT WS @ HS (M/S) = ", F8.2, 8X, "CRIT WS @ HS (M/S) = ", F8.2, 8X)", c[0].UCS,
                   c[1].UCS);
    records::write(out, R"(3X, "DILUTION WS (M/S)  = ", F8.2, 8X, "DILUTION WS (M/S)  = ", F8.2, 8X)", c[0].UD,
                   c[1].UD);
    records::write(out, R"(3X, "CAVITY HT (M)      = ", F8.2, 8X, "CAVITY HT (M)      = ", F8.2, 8X)", c[0].HC,
                   c[1].HC);
    records::write(out, R"(3X, "CAVITY LENGTH (M)  = ", F8.2, 8X, "CAVITY LENGTH (M)  = ", F8.2, 8X)", CAVLEN[0],
                   CAVLEN[1]);
    records::write(out, R"(3X, "ALONGWIND DIM (M)  = ", F8.2, 8X, "ALONGWIND DIM (M)  = ", F8.2, 8X)", s.HL, s.HW);
    if (c[0].UC10 == kCavityNotComputed || c[1].UC10 == kCavityNotComputed) {
        records::write(out, R"f(/)f"
                            R"f(1X, "CAVITY CONC NOT CALCULATED FOR CRIT WS > 20.0 M/S", ".  CONC SET = 0.0")f");
    }
}

}  // namespace valtor
