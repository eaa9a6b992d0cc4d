/*
 * Runs the cavity calculation for two wind directions across a building and prints the results
 * side by side. Each case is checked and copied to the caller's arrays before the next one starts.
 * Writing begins only after both have passed, so a RunStop from the loop leaves no part of the
 * block in u.idet.
 */
#include "valtor/cavity.h"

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
        // With HL = 10 and HW = 30, pass 0 hands over (10, 30) and pass 1 (30, 10); the first of
        // each pair is the alongwind dimension printed below.
        c[i] = cavityCase(s, dims[i], dims[i + 1]);
        // A failed search ends the run before its numbers are used; if the second case fails,
        // CAVCON[0] and CAVLEN[0] are already filled.
        if (c[i].status == CritwsStatus::BelowRange) {
            throw RunStop{{"ITERATION ERROR IN VALTOR CAVITY CALCS,  UNEW AND U1 < UMIN"}};
        }
        if (c[i].status == CritwsStatus::AboveRange) {
            throw RunStop{{"ITERATION ERROR IN VALTOR CAVITY CALCS, UNEW AND U1 > UMAX"}};
        }
        requireFinite(c[i].CAVCON, "CAVITY CONCENTRATION");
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
    // kCavityNotComputed is a marker value held in UC10, hence the exact comparison; one marked
    // case is enough to print the note.
    if (c[0].UC10 == kCavityNotComputed || c[1].UC10 == kCavityNotComputed) {
        records::write(out, R"f(/)f"
                            R"f(1X, "CAVITY CONC NOT CALCULATED FOR CRIT WS > 20.0 M/S", ".  CONC SET = 0.0")f");
    }
}

}  // namespace valtor
