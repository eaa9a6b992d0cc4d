/*
 * Runs the inversion break-up and shoreline fumigation calculations and reports them on the
 * detailed results unit u.idet. Both procedures keep one order: compute from the run state, pass
 * concentration and distance through requireFinite, hand them to the caller through the
 * references, then write. A stop for a non-finite value therefore comes before the caller's values
 * change or a line of the block is written.
 */
#include "valtor/fumigation_procedure.h"

#include "records/records.h"
#include "valtor/context.h"
#include "valtor/physics/fumigation.h"

namespace valtor {

void INVFUM(RunState& s, Units& u, float& CFUMI, float& XFUMI) {
    const InversionFumigation r = inversionFumigation(s);
    requireFinite(r.CFUMI, "FUMIGATION CONCENTRATION");
    requireFinite(r.XFUMI, "FUMIGATION DISTANCE");
    CFUMI = r.CFUMI;
    XFUMI = r.XFUMI;

    records::write(u.idet, R"f(/)f"
                           R"f(1X, " *** INVERSION BREAK-UP FUMIGATION CALC. ***")f");
    records::write(u.idet, R"("   CONC (UG/M**3)   = ", G12.4)", CFUMI);
    records::write(u.idet, R"("   DIST TO MAX (M)  =", F9.2)", XFUMI);
    // This test only adds a line after the figures; CFUMI keeps the value already printed. The
    // limit is strict, so 1999.9 gets the line and 2000 does not.
    if (XFUMI < 2000.0f) {
        records::write(u.idet, R"f(/)f"
                               R"f(1X, "DIST TO MAX IS < 2000. M.  CONC SET = 0.0")f");
    }
}

void SHOREFUM(RunState& s, Units& u, float& CSHORE, float& XSHORE) {
    const ShorelineFumigation r = shorelineFumigation(s);
    requireFinite(r.CSHORE, "SHORELINE FUMIGATION CONCENTRATION");
    requireFinite(r.XSHORE, "SHORELINE FUMIGATION DISTANCE");
    CSHORE = r.CSHORE;
    XSHORE = r.XSHORE;

    // CSHORE and XSHORE are already set here, so the caller receives the values from r even though
    // this branch prints neither of them.
    if (r.belowTibl) {
        records::write(u.idet,
                       R"f(/)f"
                       R"f(1X, "***", /)f"
                       R"f(1X, " PLUME HEIGHT IS BELOW TIBL HEIGHT", /)f"
                       R"f(1X, " FOR DISTANCE TO SHORELINE OF ", F8.2, " M.", /)f"
                       R"f(1X, " NO SHORELINE FUMIGATION CALCULATION MADE.", /)f"
                       R"f(1X, "***", /)f",
                       s.XS);
        return;
    }
    records::write(u.idet, R"f(/)f"
                           R"f(1X, " *** SHORELINE FUMIGATION CALC. ***")f");
    records::write(u.idet, R"("   CONC (UG/M**3)   = ", G12.4)", CSHORE);
    records::write(u.idet, R"("   DIST TO MAX (M)  = ", F8.2)", XSHORE);
    records::write(u.idet, R"("   DIST TO SHORE (M)= ", F8.2)", s.XS);
    if (XSHORE < 200.0f) {
        records::write(u.idet, R"f(/)f"
                               R"f(1X, "DIST TO MAX IS < 200. M.  CONC SET = 0.0")f");
    }
}

}  // namespace valtor
