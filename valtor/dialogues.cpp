/*
 * Asks for the values of a point, flare or area source, stores them in the run state and prints
 * them as an input block. Each dialogue repeats its questions until one full round passes the
 * range tests, then takes the run date that the page headers need. Point and flare next offer the
 * complex-terrain procedure, which may end the dialogue before its own page is written. The flux
 * line is produced separately, from stack values that must already be in the run state.
 */
#include <cmath>
#include <string_view>

#include "valtor/complex_terrain_procedure.h"
#include "valtor/dialogues.h"

namespace valtor {

namespace {

constexpr int kWidth = 30;  // ERRNAM is text(30) in the dialogues

// Which echo layout a dialogue uses for its numeric fields.
enum class Echo { Point, Indented };

float readNumber(Units& u, std::string_view errnam, Echo echo) {
    float v = readReal(u, errnam, kWidth);
    if (echo == Echo::Point) records::write(u.idat, R"f(G11.4)f", v);
    else records::write(u.idat, R"f(1X, G11.4)f", v);
    return v;
}

// IOPT: a negative value restarts the dialogue at Q (false); 0 or a value
// above 2 asks for IOPT again.
bool readIopt(RunState& s, Units& u) {
    for (;;) {
        s.IOPT = readInt(u, "IOPT", kWidth);
        // Comes before both tests, so answers of 3 and then 2 leave two records in the echo file.
        records::writeFree(u.idat, s.IOPT);
        if (s.IOPT < 0) return false;
        if (s.IOPT >= 1 && s.IOPT <= 2) return true;
    }
}

// The building question of POINT and FLARE. False when a building answer
// fails its range test (the dialogue then restarts at Q).
bool readBuilding(RunState& s, Units& u, std::string_view errnam, Echo echo) {
    if (!askYesNo(u, errnam, kWidth)) {
        // Values left by an earlier, rejected building answer must not
        // survive as a building the user declined.
        s.HB = s.HL = s.HW = s.HWP = 0.0f;
        return true;
    }
    s.HB = readNumber(u, "HB", echo);
    // A comparison with NaN is false, so the negated form rejects NaN along with negative values.
    // The range tests in the dialogues below are built the same way.
    if (!(s.HB >= 0.0f)) return false;
    s.HL = readNumber(u, "HL", echo);
    if (!(s.HL >= 0.0f)) return false;
    s.HW = readNumber(u, "HW", echo);
    if (!(s.HW >= 0.0f)) return false;
    // The input blocks print HL as the minimum and HW as the maximum horizontal dimension, so the
    // two may be answered in either order.
    if (s.HL > s.HW) std::swap(s.HL, s.HW);
    // Diagonal of the building's footprint: answers of 40 and 30 become HL = 30 and HW = 40, which
    // gives HWP = 50.
    s.HWP = std::sqrt(s.HL * s.HL + s.HW * s.HW);
    return true;
}

// The complex-terrain question of POINT and FLARE; runs the procedure on "Y".
void askComplexTerrain(RunState& s, Units& u, RunContext& ctx, std::string_view errnam) {
    // On "N" LSTOP keeps the false set at the start of the dialogue; on "Y" the procedure's own
    // continuation question decides it.
    if (askYesNo(u, errnam, kWidth))
        COMPLEXTERR(s, u, s.LSTOP, s.TITLE, s.SOURCE, ctx.keepRows ? &ctx.complexRows : nullptr);
}

}  // namespace

void readRunDate(RunState& s, const RunContext& ctx) {
    // One call supplies all six fields, so they belong to the same instant even when a minute or a
    // day turns over.
    platform::LocalTime t = ctx.clock();
    s.IMON = t.month;
    s.IDAY = t.day;
    s.IYR = t.year % 100;
    s.IHR = t.hour;
    s.IMIN = t.minute;
    s.ISEC = t.second;
}

void writePageHeader(const RunState& s, records::Unit& ihdr) {
    // The leading "1" is the carriage-control character for a new page. With 67 blanks after it
    // the date fills columns 69 to 76, and 68 blanks bring the time to the same columns. The date
    // fields must have been filled by readRunDate first.
    records::write(ihdr,
                   R"f("1", 67X, 2(I2.2, "-"), I2.2, /)f"
                   R"f(68X, 2(I2.2, ":"), I2.2)f",
                   s.IMON, s.IDAY, s.IYR, s.IHR, s.IMIN, s.ISEC);
}

void setFluxes(RunState& s, Units& u, FluxOrder order) {
    const Fluxes f = stackFluxes(s, order);
    s.FB = f.FB;
    s.FM = f.FM;
    if (f.buoyancySetToZero) records::writeFree(u.idet, "TA > TS!!!  BUOY. FLUX SET = 0.0");
    // Both tests stand ahead of the flux line, so an infinity or a NaN ends the run before it is
    // printed.
    requireFinite(s.FB, "BUOYANCY FLUX");
    requireFinite(s.FM, "MOMENTUM FLUX");
    records::write(u.idet,
                   R"f(/)f"
                   R"f(1X, "BUOY. FLUX =", F8.2, " M**4/S**3;  MOM. FLUX =", F8.2, " M**4/S**2.", /)f",
                   s.FB, s.FM);
}

void POINT(RunState& s, Units& u, RunContext& ctx) {
    s.LSTOP = false;
    echoA1(u, s.SOURCE);
    // A continue goes back to Q even from the last questions: a negative HW means that every value
    // from Q on is asked for and overwritten again. Only a complete round reaches the break.
    for (;;) {
        s.Q = readNumber(u, "Q", Echo::Point);
        if (!(s.Q > 0.0f)) continue;
        s.HS = readNumber(u, "HS", Echo::Point);
        if (!(s.HS >= 0.0f)) continue;
        s.DS = readNumber(u, "DS", Echo::Point);
        if (!(s.DS >= 0.0f)) continue;
        s.VS = readNumber(u, "VS", Echo::Point);
        if (!(s.VS >= 0.0f)) continue;
        // The fluxes divide by TS and the stable rise by TA: a temperature
        // of 0 K is rejected like any other out-of-range value.
        s.TS = readNumber(u, "TS", Echo::Point);
        if (!(s.TS > 0.0f)) continue;
        s.TA = readNumber(u, "TA", Echo::Point);
        if (!(s.TA > 0.0f)) continue;
        s.ZR = readNumber(u, "ZR", Echo::Point);
        if (!(s.ZR >= 0.0f)) continue;
        if (!readIopt(s, u)) continue;
        if (!readBuilding(s, u, "BUILD DOWNWASH IN POINT QUERY", Echo::Point)) continue;
        break;
    }
    // Must come before the complex-terrain question, because COMPLEXTERR writes a page header from
    // the date fields in `s`.
    readRunDate(s, ctx);
    askComplexTerrain(s, u, ctx, "COMPLEX TERRAIN IN POINT QUERY");
    if (s.LSTOP) return;

    writePageHeader(s, u.ihdr);
    // ZR and the building values appear as entered even after a complex-terrain run, since the
    // procedure restores what it sets to 0. One digit is enough for IOPT because readIopt lets
    // only 1 or 2 through.
    records::write(u.ihdr,
                   R"f(" ", 1X, "*** VALTOR-1.2 MODEL RUN ***", /)f"
                   R"f(2X, "*** VERSION DATED  91/10 ***", /)f"
                   R"f(/)f"
                   R"f(1X, 79A1, /)f"
                   R"f(/)f"
                   R"f(1X, "SIMPLE TERRAIN INPUTS:", /)f"
                   R"f(1X, "   SOURCE TYPE            =    POINT", /)f"
                   R"f(1X, "   EMISSION RATE (G/S)    = ", G12.4, /)f"
                   R"f(1X, "   STACK HEIGHT (M)       = ", F8.2, /)f"
                   R"f(1X, "   STK INSIDE DIAM (M)    = ", F8.2, /)f"
                   R"f(1X, "   STK EXIT VELOCITY (M/S)= ", F8.4, /)f"
                   R"f(1X, "   STK GAS EXIT TEMP (K)  = ", F8.2, /)f"
                   R"f(1X, "   AMBIENT AIR TEMP (K)   = ", F8.2, /)f"
                   R"f(1X, "   RECEPTOR HEIGHT (M)    = ", F8.2, /)f"
                   R"f(1X, "   IOPT (1=URB,2=RUR)     = ", 4X, I1, /)f"
                   R"f(1X, "   BUILDING HEIGHT (M)    = ", F8.2, /)f"
                   R"f(1X, "   MIN HORIZ BLDG DIM (M) = ", F8.2, /)f"
                   R"f(1X, "   MAX HORIZ BLDG DIM (M) = ", F8.2, /)f",
                   records::chars(s.TITLE), s.Q, s.HS, s.DS, s.VS, s.TS, s.TA, s.ZR, s.IOPT, s.HB, s.HL, s.HW);
    // The page shows the values as entered; the calculations use these floors.
    if (s.VS < 1.0E-05f) s.VS = 1.0E-05f;
    if (s.DS < 1.0E-05f) s.DS = 1.0E-05f;
}

// Follows the same course as POINT, but asks only for the stack height and the heat release and
// derives the other stack values from them or from constants.
void FLARE(RunState& s, Units& u, RunContext& ctx) {
    s.LSTOP = false;
    echoA1(u, s.SOURCE);
    for (;;) {
        s.Q = readNumber(u, "Q", Echo::Indented);
        if (!(s.Q > 0.0f)) continue;
        s.HSTK = readNumber(u, "HSTK", Echo::Indented);
        if (!(s.HSTK >= 0.0f)) continue;
        s.H = readNumber(u, "H", Echo::Indented);
        if (!(s.H >= 0.0f)) continue;
        s.ZR = readNumber(u, "ZR", Echo::Indented);
        if (!(s.ZR >= 0.0f)) continue;
        if (!readIopt(s, u)) continue;

        // Stack values that stand for the flame: exit velocity m/s,
        // temperatures K, diameter and effective release height m (H in cal/s).
        s.VS = kFlareVS;
        s.TS = kFlareTS;
        s.TA = kFlareTA;
        s.DS = flareDiameter(s.H);
        if (s.DS < 1.0E-05f) s.DS = 1.0E-05f;
        // From here on HS is the effective release height, which also caps the terrain heights in
        // the distance procedures. HSTK keeps the entered height for the printed page.
        s.HS = flareReleaseHeight(s.HSTK, s.H);

        if (!readBuilding(s, u, "BUILD DOWNWASH IN FLARE QUERY", Echo::Indented)) continue;
        break;
    }
    readRunDate(s, ctx);
    askComplexTerrain(s, u, ctx, "COMPLEX TERRAIN IN FLARE QUERY");
    if (s.LSTOP) return;

    writePageHeader(s, u.ihdr);
    records::write(u.ihdr,
                   R"f(" ", 1X, "*** VALTOR-1.2 MODEL RUN ***", /)f"
                   R"f(2X, "*** VERSION DATED  90XXX ***", /)f"
                   R"f(/)f"
                   R"f(1X, 79A1, /)f"
                   R"f(/)f"
                   R"f(1X, "SIMPLE TERRAIN INPUTS:", /)f"
                   R"f(1X, "   SOURCE TYPE            =    FLARE", /)f"
                   R"f(1X, "   EMISSION RATE (G/S)    = ", G12.4, /)f"
                   R"f(1X, "   FLARE STACK HEIGHT (M) = ", F8.2, /)f"
                   R"f(1X, "   TOT HEAT RLS (CAL/S)   = ", G12.4, /)f"
                   R"f(1X, "   RECEPTOR HEIGHT (M)    = ", F8.2, /)f"
                   R"f(1X, "   IOPT (1=URB,2=RUR)     = ", 4X, I1, /)f"
                   R"f(1X, "   EFF RELEASE HEIGHT (M) = ", F8.2, /)f"
                   R"f(1X, "   BUILDING HEIGHT (M)    = ", F8.2, /)f"
                   R"f(1X, "   MIN HORIZ BLDG DIM (M) = ", F8.2, /)f"
                   R"f(1X, "   MAX HORIZ BLDG DIM (M) = ", F8.2, /)f",
                   records::chars(s.TITLE), s.Q, s.HSTK, s.H, s.ZR, s.IOPT, s.HS, s.HB, s.HL, s.HW);
}

// Asks neither the building nor the complex-terrain question, so LSTOP is still false on return
// and `ctx` supplies only the clock.
void AREA(RunState& s, Units& u, RunContext& ctx) {
    s.LSTOP = false;
    // Equal temperatures make the buoyancy flux 0.
    s.VS = 1.0E-05f;
    s.DS = 1.0E-05f;
    s.TS = 293.0f;
    s.TA = 293.0f;
    echoA1(u, s.SOURCE);
    float side = 0.0f;  // side length of the square area, m
    for (;;) {
        s.Q = readNumber(u, "Q", Echo::Indented);
        if (!(s.Q > 0.0f)) continue;
        s.HS = readNumber(u, "HS", Echo::Indented);
        if (!(s.HS >= 0.0f)) continue;
        side = readNumber(u, "S", Echo::Indented);
        if (!(side >= 0.0f)) continue;
        s.ZR = readNumber(u, "ZR", Echo::Indented);
        if (!(s.ZR >= 0.0f)) continue;
        if (!readIopt(s, u)) continue;
        break;
    }
    // The side itself is used only for the echo and the printed page; the run state gets this
    // quotient. A side of 43 m gives SYINIT = 10 m, and a side of 0 gives 0.
    s.SYINIT = side / 4.3f;

    readRunDate(s, ctx);
    writePageHeader(s, u.ihdr);
    records::write(u.ihdr,
                   R"f(" ", 1X, "*** VALTOR-1.2 MODEL RUN ***", /)f"
                   R"f(2X, "*** VERSION DATED  90XXX ***", /)f"
                   R"f(/)f"
                   R"f(1X, 79A1, /)f"
                   R"f(/)f"
                   R"f(1X, "SIMPLE TERRAIN INPUTS:", /)f"
                   R"f(1X, "   SOURCE TYPE         =     AREA", /)f"
                   R"f(1X, "   EMISSION RATE (G/S) = ", G12.4, /)f"
                   R"f(1X, "   SOURCE HEIGHT (M)   = ", F8.2, /)f"
                   R"f(1X, "   LENGTH OF SIDE (M)  = ", F8.2, /)f"
                   R"f(1X, "   RECEPTOR HEIGHT (M) = ", F8.2, /)f"
                   R"f(1X, "   IOPT (1=URB,2=RUR)  = ", 4X, I1, /)f",
                   records::chars(s.TITLE), s.Q, s.HS, side, s.ZR, s.IOPT);
}

}  // namespace valtor
