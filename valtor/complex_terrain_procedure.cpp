#include "valtor/complex_terrain_procedure.h"

#include <algorithm>
#include <array>

#include "records/records.h"
#include "valtor/context.h"
#include "valtor/dialogues.h"
#include "valtor/physics/complex_terrain.h"
#include "valtor/physics/metmax.h"

namespace valtor {

namespace {

constexpr int kNameWidth = 30;  // ERRNAM of this procedure is text(30)

// ZR, HB, HL and HW as the user gave them. The procedure works with a
// ground-level receptor and no building; every way out of it puts the
// user's values back, so none of them is lost.
class SavedReceptorAndBuilding {
public:
    explicit SavedReceptorAndBuilding(RunState& s) : s_(s), zr_(s.ZR), hb_(s.HB), hl_(s.HL), hw_(s.HW) {
        s.ZR = 0.0f;
        s.HB = 0.0f;
        s.HL = 0.0f;
        s.HW = 0.0f;
    }
    ~SavedReceptorAndBuilding() {
        s_.ZR = zr_;
        s_.HB = hb_;
        s_.HL = hl_;
        s_.HW = hw_;
    }
    SavedReceptorAndBuilding(const SavedReceptorAndBuilding&) = delete;
    SavedReceptorAndBuilding& operator=(const SavedReceptorAndBuilding&) = delete;

private:
    RunState& s_;
    float zr_, hb_, hl_, hw_;
};

void writeInputs(RunState& s, Units& u, const std::string& TITLE, bool flare) {
    std::string title = TITLE;
    title.resize(79, ' ');
    if (!flare) {
        records::write(u.ihdr,
                       R"f(" ", 1X, "*** VALTOR-1.2 MODEL RUN ***", /)f"
                       R"f(2X, "*** VERSION DATED  90XXX ***", /)f"
                       R"f(/)f"
                       R"f(1X, 79A1, /)f"
                       R"f(/)f"
                       R"f(1X, "COMPLEX TERRAIN INPUTS:", /)f"
                       R"f(1X, "   SOURCE TYPE         =    POINT", /)f"
                       R"f(1X, "   EMISSION RATE (G/S) = ", G12.4, /)f"
                       R"f(1X, "   STACK HT (M)        = ", F8.2, /)f"
                       R"f(1X, "   STACK DIAMETER (M)  = ", F8.2, /)f"
                       R"f(1X, "   STACK VELOCITY (M/S)= ", F8.2, /)f"
                       R"f(1X, "   STACK GAS TEMP (K)  = ", F8.2, /)f"
                       R"f(1X, "   AMBIENT AIR TEMP (K)= ", F8.2, /)f"
                       R"f(1X, "   RECEPTOR HEIGHT (M) = ", F8.2, /)f"
                       R"f(1X, "   IOPT (1=URB,2=RUR)  = ", 4X, I1, /)f",
                       records::chars(title), s.Q, s.HS, s.DS, s.VS, s.TS, s.TA, s.ZR, s.IOPT);
    } else {
        records::write(u.ihdr,
                       R"f(" ", 1X, "*** VALTOR-1.2 MODEL RUN ***", /)f"
                       R"f(2X, "*** VERSION DATED  90XXX ***", /)f"
                       R"f(/)f"
                       R"f(1X, 79A1, /)f"
                       R"f(/)f"
                       R"f(1X, "COMPLEX TERRAIN INPUTS:", /)f"
                       R"f(1X, "   SOURCE TYPE            =    FLARE", /)f"
                       R"f(1X, "   EMISSION RATE (G/S)    = ", G12.4, /)f"
                       R"f(1X, "   FLARE STACK HEIGHT (M) = ", F8.2, /)f"
                       R"f(1X, "   TOT HEAT RLS (CAL/S)   = ", G12.4, /)f"
                       R"f(1X, "   RECEPTOR HEIGHT (M)    = ", F8.2, /)f"
                       R"f(1X, "   IOPT (1=URB,2=RUR)     = ", 4X, I1, /)f"
                       R"f(1X, "   EFF RELEASE HEIGHT (M) = ", F8.2, /)f",
                       records::chars(title), s.Q, s.HSTK, s.H, s.ZR, s.IOPT, s.HS);
    }
}

// Heading of the terrain table in "VALTOR3.OUT", one record per line.
constexpr char kTableHeading[] =
    R"f(26X, "*GLENOR 24-HR CALCS*", 3X, "**SIMPLE TERRAIN 24-HR", " CALCS**", /)f"
    R"f(1X, " TERR", 9X, "MAX 24-HR", 14X, "PLUME HT", 13X, "PLUME HT", /)f"
    R"f(3X, "HT", 4X, "DIST", 2X, "  CONC", 8X, "CONC", 4X, "ABOVE STK", 4X, "CONC", 4X, "ABOVE STK", 4X, "U10M", 1X, "USTK", /)f"
    R"f(2X, "(M)", 4X, "(M)", 3X, "(UG/M**3)", 3X, "(UG/M**3)", 2X, "BASE (M)", 2X, "(UG/M**3)", 2X, "HGT (M)", 2X, "SC", 3X, "(M/S)", /)f"
    R"f(1X, "-----", 1X, "-------", 1X, "----------", 2X, "----------", 2X, "------", 3X, "----------", 2X, "------", 2X, "--", 1X, "----", 1X, "----")f";

}  // namespace

void COMPLEXTERR(RunState& s, Units& u, bool& LSTOP, const std::string& TITLE, char SOURCE,
                 std::vector<ComplexTerrainRecord>* rows) {
    const SavedReceptorAndBuilding saved(s);

    // The page header comes first, whatever the source type; only a point
    // or flare source has inputs to echo and terrain to compute.
    writePageHeader(s, u.ihdr);
    const bool point = isLetter(SOURCE, 'P');
    const bool flare = isLetter(SOURCE, 'F');
    if (!point && !flare) return;
    writeInputs(s, u, TITLE, flare);
    // A point source comes here before its dialogue floors VS and DS.
    if (s.VS < 1.0E-05f) s.VS = 1.0E-05f;
    if (s.DS < 1.0E-05f) s.DS = 1.0E-05f;
    setFluxes(s, u, FluxOrder::SquaresFirst);

    const ComplexStable met = complexStable(s);
    requireFinite(met.HEF, "FINAL STABLE PLUME HEIGHT");
    requireFinite(met.XFS, "DISTANCE TO FINAL RISE");
    records::write(u.idet,
                   R"f(/)f"
                   R"f(1X, "FINAL STABLE PLUME HEIGHT (M) = ", F6.1, /)f"
                   R"f(1X, "DISTANCE TO FINAL RISE (M)    = ", F6.1, /)f",
                   met.HEF, met.XFS);

    // Every class up to the stable one, with the full wind-speed lists, for
    // the simple-terrain maximum at terrain below the plume.
    const std::int32_t nstab = met.KST;
    std::array<std::int32_t, 6> istab = {1, 2, 3, 4, 5, 6};

    UnitNotes notes(u.idet);
    int N = 0;
    for (;;) {
        float HTER = 0.0f;
        float X = 0.0f;
        readReals(u, "HTER", kNameWidth, HTER, X);
        records::writeFree(u.idat, HTER, X);
        s.HTER = HTER;
        if (HTER == 0.0f || X == 0.0f) break;
        if (HTER <= s.HS || X > 100000.0f) continue;
        if (X < 1.0f || HTER < 1.0f) break;

        ++N;
        const GlenorPair g = glenorPair(s, X, HTER, met.KST);
        float CS = 0.0f, HES = 0.0f, U10S = 0.0f, USS = 0.0f;
        std::int32_t KSS = 0;
        if (g.below) {
            // METMAX reports the plume height above the stack top when the
            // terrain is set to the stack height.
            s.HTER = s.HS;
            const MetMaxResult m = METMAX(s, notes, X, nstab, istab, false, 1.0f, SOURCE, s.metmaxMemo);
            s.HTER = HTER;
            CS = 0.4f * m.CMAX;
            HES = m.HEMAX;
            KSS = m.KSTMAX;
            U10S = m.U10MAX;
            USS = m.USMAX;
        }
        // Every number of the row; a NaN in CS would not show in the
        // maximum, which takes CV when the comparison fails.
        requireFinite(g.CV, "COMPLEX TERRAIN CONCENTRATION");
        requireFinite(g.HV, "COMPLEX TERRAIN PLUME HEIGHT");
        requireFinite(CS, "SIMPLE TERRAIN 24-HR CONCENTRATION");
        requireFinite(HES, "SIMPLE TERRAIN PLUME HEIGHT");
        requireFinite(U10S, "10-M WIND SPEED");
        requireFinite(USS, "STACK-HEIGHT WIND SPEED");
        const float CM = std::max(g.CV, CS);
        if (CM > s.CCMPLX) {
            s.CCMPLX = CM;
            s.XCMPLX = X;
            s.HCMPLX = HTER;
        }
        if (N == 1) records::write(u.idet, kTableHeading);
        records::write(
            u.idet,
            R"f(1X, F5.0, 1X, F7.0, 1X, G10.4, 2X, G10.4, 2X, F6.1, 3X, G10.4, 2X, F6.1, 3X, I1, 1X, F4.1, 1X, F4.1)f",
            HTER, X, CM, g.CV, g.HV, CS, HES, KSS, U10S, USS);
        if (rows) rows->push_back({HTER, X, CM, g.CV, g.HV, CS, HES, KSS, U10S, USS});
    }

    LSTOP = !askYesNo(u, "SIMP TERRAIN IN GLENOR QUERY", kNameWidth);
    s.HTER = 0.0f;
}

}  // namespace valtor
