/*
 * Finds the worst-case concentration at a series of distances and reports each one as a table row.
 * A distance passes through the physics call and its finite-number checks, then the progress
 * count, the table and the optional record list. The automated procedure collects plot points and
 * a pass maximum, which a step search refines before it competes for the overall maximum; the
 * discrete procedure lets each row compete directly. Both set the terrain height in the run state
 * first, because headings, records and maxima take it from there, and both add to one terrain
 * summary.
 */
#include "valtor/distances.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace valtor {

namespace {

constexpr int kWidth = 30;  // ERRNAM is text(30) in the distance procedures

// The fixed blocks of the distance tables in "VALTOR3.OUT". Each line of a
// layout is one record, ended by its '/'; a line that is only "/" is an
// empty record, and a layout whose last line ends in '/' closes with one.

// Banners that open an automated or a discrete pass.
constexpr char kAutomatedBanner[] = R"f(/)f"
                                    R"f(1X, "**********************************", /)f"
                                    R"f(1X, "*** VALTOR AUTOMATED DISTANCES ***", /)f"
                                    R"f(1X, "**********************************", /)f";
constexpr char kDiscreteBanner[] = R"f(/)f"
                                   R"f(1X, "*********************************", /)f"
                                   R"f(1X, "*** VALTOR DISCRETE DISTANCES ***", /)f"
                                   R"f(1X, "*********************************", /)f";

// Column heading of every distance table (below the terrain height line).
constexpr char kColumnHeading[] =
    R"f(3X, "DIST", 5X, "CONC", 13X, "U10M", 3X, "USTK", 2X, "MIX HT", 3X, "PLUME", 3X, "SIGMA", 3X, "SIGMA", /)f"
    R"f(4X, "(M)", 3X, "(UG/M**3)", 3X, "STAB", 2X, "(M/S)", 2X, "(M/S)", 4X, "(M)", 3X, "HT (M)", 3X, "Y (M)", 3X, "Z (M)", 2X, "DWASH", /)f"
    R"f(1X, "-------", 2X, "----------", 2X, "----", 2X, "-----", 2X, "-----", 2X, "------", 2X, "------", 2X, "------", 2X, "------", 2X, "-----")f";

// What the columns mean, after the automated passes.
constexpr char kColumnLegend[] = R"f(/)f"
                                 R"f(1X, " DIST    = DISTANCE FROM THE SOURCE", /)f"
                                 R"f(1X, " CONC    = MAXIMUM GROUND LEVEL CONCENTRATION", /)f"
                                 R"f(1X, " STAB    = ATMOSPHERIC STABILITY CLASS (1=A, 2=B, 3=C, 4=D, 5=E, 6=F)", /)f"
                                 R"f(1X, " U10M    = WIND SPEED AT THE 10-M LEVEL", /)f"
                                 R"f(1X, " USTK    = WIND SPEED AT STACK HEIGHT", /)f"
                                 R"f(1X, " MIX HT  = MIXING HEIGHT", /)f"
                                 R"f(1X, " PLUME HT= PLUME CENTERLINE HEIGHT", /)f"
                                 R"f(1X, " SIGMA Y = LATERAL DISPERSION PARAMETER", /)f"
                                 R"f(1X, " SIGMA Z = VERTICAL DISPERSION PARAMETER", /)f"
                                 R"f(1X, " DWASH   = BUILDING DOWNWASH:")f";

// The downwash codes: indented under the column legend of the automated
// passes, or on their own after the discrete passes.
constexpr char kDownwashLegendAfterColumns[] = R"f(11X, " DWASH=   MEANS NO CALC MADE (CONC = 0.0)", /)f"
                                               R"f(11X, " DWASH=NO MEANS NO BUILDING DOWNWASH USED", /)f"
                                               R"f(11X, " DWASH=HS MEANS HUBER-SNYDER DOWNWASH USED", /)f"
                                               R"f(11X, " DWASH=SS MEANS SCHULMAN-SCIRE DOWNWASH USED", /)f"
                                               R"f(11X, " DWASH=NA MEANS DOWNWASH NOT APPLICABLE, X<3*LB")f";
constexpr char kDownwashLegend[] = R"f(/)f"
                                   R"f(1X, " DWASH=   MEANS NO CALC MADE (CONC = 0.0)", /)f"
                                   R"f(1X, " DWASH=NO MEANS NO BUILDING DOWNWASH USED", /)f"
                                   R"f(1X, " DWASH=HS MEANS HUBER-SNYDER DOWNWASH USED", /)f"
                                   R"f(1X, " DWASH=SS MEANS SCHULMAN-SCIRE DOWNWASH USED", /)f"
                                   R"f(1X, " DWASH=NA MEANS DOWNWASH NOT APPLICABLE, X<3*LB")f";

void writeTerrainHeading(const RunState& s, Units& u) {
    records::write(
        u.idet,
        R"f(1X, "*** TERRAIN HEIGHT OF ", F5.0, " M ABOVE STACK BASE", " USED FOR FOLLOWING DISTANCES ***", /)f",
        s.HTER);
    records::write(u.idet, kColumnHeading);
}

// A terrain height for a pass: above HS it is used as HS, negative values
// (and, in AUTOX, heights below `lowest`) are read again.
float readTerrainHeight(RunState& s, Units& u, bool checkLowest, float lowest) {
    for (;;) {
        float h = readReal(u, "HTER", kWidth);
        // Compared before the cap at HS, while `lowest` is a height already capped. With HS = 50
        // and an earlier pass at 50, an answer of 80 is accepted as 50 and an answer of 30 is read
        // again.
        if (checkLowest && h < lowest) continue;
        if (h > s.HS) h = s.HS;
        if (h < 0.0f) continue;
        // Only the accepted height is echoed, after the cap: an answer of 80 with HS = 50 appears
        // as 50.
        records::writeFree(u.idat, h);
        return h;
    }
}

// CSIMP is not reset here, so the maximum carries over from pass to pass and between the two
// distance procedures. Of equal concentrations the first one found stays.
void keepSimpleMaximum(RunState& s, const DistanceCase& c) {
    if (s.CSIMP < c.m.CMAX) {
        s.CSIMP = c.m.CMAX;
        s.XSIMP = c.X;
        s.HSIMP = s.HTER;
    }
}

void storePlotPoint(RunState& s, RunContext& ctx, const DistanceCase& c) {
    // Tested before the index is formed, so GN never exceeds the size of the plot arrays. A
    // dropped point still gets its table row and can still be the pass maximum.
    if (s.GN >= static_cast<float>(kPlotPoints)) {
        ++ctx.plotPointsDropped;
        return;
    }
    s.GN = s.GN + 1.0f;
    auto i = static_cast<std::size_t>(s.GN) - 1;
    s.GC[i] = c.m.CMAX;
    s.GX[i] = c.X;
}

void writePlotFile(RunState& s, Units& u) {
    // Taken before the sort, so this is the first distance evaluated, even if a later pass went
    // closer to the source.
    const float first = s.GX[0];
    const auto n = static_cast<std::size_t>(s.GN);
    // Sorts by distance and swaps each concentration along with it, so the pairs stay matched.
    // Writing i + 1 < n avoids the unsigned wrap that n - 1 would give for an empty table.
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (s.GX[i] > s.GX[j]) {
                std::swap(s.GX[i], s.GX[j]);
                std::swap(s.GC[i], s.GC[j]);
            }
    records::write(u.igrf, R"f(79A1)f", records::chars(s.TITLE));
    records::write(u.igrf, R"f(G12.4)f", s.GN);
    records::write(u.igrf, R"f(G12.4)f", first);
    // This maximum can come from the refined search, so its distance need not occur among the
    // pairs that follow.
    records::write(u.igrf, R"f(G12.4)f", s.CSIMP);
    records::write(u.igrf, R"f(G12.4)f", s.XSIMP);
    for (std::size_t i = 0; i < n; ++i) {
        records::write(u.igrf, R"f(G12.4)f", s.GC[i]);
        records::write(u.igrf, R"f(G12.4)f", s.GX[i]);
    }
}

void writeDownwashLegend(Units& u, bool indented) {
    if (indented) records::write(u.idet, kDownwashLegendAfterColumns);
    else records::write(u.idet, kDownwashLegend);
}

}  // namespace

DistanceCase evaluate(RunState& s, Units& u, float X) {
    DistanceCase c;
    c.X = X;
    UnitNotes notes(u.idet);
    c.m = METMAX(s, notes, X, s.NSTAB, s.ISTAB, s.LSINGLE, s.UINP, s.SOURCE, s.metmaxMemo);
    // The checks cover every physics value of floating type that a row prints. They also protect
    // the searches: a comparison with NaN is false, so a NaN would otherwise drop out of a maximum
    // unnoticed.
    requireFinite(c.m.CMAX, "CONCENTRATION");
    requireFinite(c.m.U10MAX, "10-M WIND SPEED");
    requireFinite(c.m.USMAX, "STACK-HEIGHT WIND SPEED");
    requireFinite(c.m.HEMAX, "PLUME HEIGHT");
    requireFinite(c.m.ZIMAX, "MIXING HEIGHT");
    requireFinite(c.m.SYMAX, "SIGMA Y");
    requireFinite(c.m.SZMAX, "SIGMA Z");
    return c;
}

void writeRow(Units& u, const DistanceCase& c) {
    // Keeps the label index within 0 to 4 whatever code the physics returns: 0 selects the first
    // label and 7 the fifth.
    const std::int32_t idw = std::clamp<std::int32_t>(c.m.IDWMAX, 1, 5);
    const std::string_view label = IDWLABEL[static_cast<std::size_t>(idw - 1)];
    records::write(u.idet, kDistanceRow, c.X, c.m.CMAX, c.m.KSTMAX, c.m.U10MAX, c.m.USMAX, c.m.ZIMAX, c.m.HEMAX,
                   c.m.SYMAX, c.m.SZMAX, label);
}

void keepRow(RunState& s, RunContext& ctx, const DistanceCase& c, DistanceRecord::Kind kind, int pass) {
    if (!ctx.keepRows) return;
    const std::int32_t idw = std::clamp<std::int32_t>(c.m.IDWMAX, 1, 5);
    // The record is filled by position, so this order must follow the members of DistanceRecord,
    // with the mixing height ahead of the plume height.
    ctx.distanceRows.push_back({kind, pass, s.HTER, c.X, c.m.CMAX, c.m.KSTMAX, c.m.U10MAX, c.m.USMAX, c.m.ZIMAX,
                                c.m.HEMAX, c.m.SYMAX, c.m.SZMAX, IDWLABEL[static_cast<std::size_t>(idw - 1)]});
}

float advanceProgress(RunState& s, Units& u) {
    s.PDONE = s.PDONE + 1.0f;
    // Without automated distances nothing sets PTOTAL; the host's announced
    // counts then stand for the total, and with none at all the line stays
    // at 99 until the closing 100.
    float total = s.PTOTAL;
    if (!(total > 0.0f)) total = s.DNUM1 + s.DNUM2;
    float p = total > 0.0f ? s.PDONE / total * 100.0f : 99.0f;
    // PTOTAL counts the automated points of the first pass only, so further terrain passes can
    // take the ratio beyond 100. With a total of 20, the 5th evaluation gives 25 and the 20th is
    // held at 99.
    if (!(p < 100.0f)) p = 99.0f;
    records::write(u.icon, R"f("+", 30X, I3, " % Complete")f", static_cast<std::int32_t>(std::lround(p)));
    return p;
}

void finishProgress(Units& u) { records::write(u.icon, R"f("+", 30X, I3, " % Complete")f", 100); }

void addTerrainEntry(RunState& s, RunContext& ctx, float height, float xmin, float xmax) {
    // NTER is shared by automated passes, which add one entry each, and discrete distances, which
    // add one per distance with an upper limit of 0.
    if (s.NTER >= kTerrainEntries) {
        ++ctx.terrainEntriesDropped;
        return;
    }
    s.NTER = s.NTER + 1;
    auto i = static_cast<std::size_t>(s.NTER - 1);
    s.THT[i] = height;
    s.TXMIN[i] = xmin;
    s.TXMAX[i] = xmax;
}

void AUTOX(RunState& s, Units& u, RunContext& ctx) {
    bool later = false;
    float prevHter = 0.0f, prevXmax = 0.0f;  // terrain height and XMAX of the previous pass, m
    float NPTS = 0.0f;
    float P = 0.0f;  // last percentage shown
    int pass = 0;
    s.GN = 0.0f;
    u.icon.record("");
    u.icon.record("");
    // DISCX does not reset this count, so discrete distances continue it.
    s.PDONE = 0.0f;

    for (;;) {
        s.HTER = s.FLAT ? 0.0f : readTerrainHeight(s, u, later, prevHter);

        float xmin = 0.0f, xmax = 0.0f;
        for (;;) {
            readReals(u, "XMIN", kWidth, xmin, xmax);
            if (xmin < 1.0f) xmin = 1.0f;
            // A later pass must start at or beyond the end of the previous one: after an XMAX of
            // 1000, an XMIN of 800 has both values read again and 1000 is accepted. Only the
            // accepted pair is echoed.
            if (later && xmin < prevXmax) continue;
            break;
        }
        records::write(u.idat, R"f(1X, F8.2, ",", F8.2)f", xmin, xmax);

        // True on the first pass, before the total is known; the percentages need PTOTAL before
        // the first advanceProgress.
        if (NPTS == 0.0f) {
            NPTS = static_cast<float>(firstPassCount(xmin));
            s.PTOTAL = s.DNUM1 + s.DNUM2 + NPTS;
        }

        DistanceCase best;  // distance 1, concentration 0, class 0, no label
        ++pass;
        addTerrainEntry(s, ctx, s.HTER, xmin, xmax);

        records::write(u.idet, kAutomatedBanner);
        writeTerrainHeading(s, u);

        for (std::size_t i = 0; i < XAUTO.size(); ++i) {
            float X = 0.0f;
            // The first slot stands for XMIN itself, so each pass has at least one row. The other
            // table distances count only above XMIN and up to XMAX: with 100 and 500, an entry of
            // 100 is skipped as already done and one of 500 is used.
            if (i == 0) X = std::max(1.0f, xmin);
            else if (xmin < XAUTO[i] && XAUTO[i] <= xmax) X = XAUTO[i];
            else continue;
            DistanceCase c = evaluate(s, u, X);
            P = advanceProgress(s, u);
            storePlotPoint(s, ctx, c);
            writeRow(u, c);
            keepRow(s, ctx, c, DistanceRecord::Kind::Automated, pass);
            if (c.m.CMAX > best.m.CMAX) best = c;
        }

        // The distances tried inside this search are neither counted as progress nor plotted nor
        // listed as rows.
        DistanceCase refined = FINDMX(s, u, best, xmin);
        records::write(u.idet,
                       R"f(/)f"
                       R"f(1X, "MAXIMUM 1-HR CONCENTRATION AT OR BEYOND ", F6.0, " M:")f",
                       xmin);
        // advanceProgress assigns exactly 99 when it holds the value back, so the equality test is
        // reliable. With DNUM1 above 0 the closing line is left to DISCX.
        if (P == 99.0f && s.DNUM1 == 0.0f) {
            P = 100.0f;
            finishProgress(u);
        }
        // On a tie the table distance is preferred to the refined one.
        const DistanceCase& chosen = best.m.CMAX >= refined.m.CMAX ? best : refined;
        writeRow(u, chosen);
        keepRow(s, ctx, chosen, DistanceRecord::Kind::Refined, pass);
        keepSimpleMaximum(s, chosen);

        if (s.FLAT || !askYesNo(u, "SIMP TERRIAN IN AUTOX QUERY", kWidth)) break;
        later = true;
        prevHter = s.HTER;
        prevXmax = xmax;
    }

    // Has to wait until the last pass, since the file carries the point count and the maximum
    // ahead of the points.
    writePlotFile(s, u);
    records::write(u.idet, kColumnLegend);
    writeDownwashLegend(u, true);
    if (ctx.plotPointsDropped > 0)
        records::write(u.idet,
                       R"f(/)f"
                       R"f(1X, "*** GRAPH.FIL HOLDS THE FIRST 76 DISTANCES;", I5, " LATER DISTANCES NOT PLOTTED ***")f",
                       ctx.plotPointsDropped);
}

DistanceCase FINDMX(RunState& s, Units& u, const DistanceCase& best, float xmin) {
    // With a concentration of 0 throughout the pass there is no peak to search for.
    if (best.m.CMAX == 0.0f) return best;

    // Takes X by reference, so the limit of 1 m also moves the position of the walk; the later
    // test for X == 1 relies on this.
    auto at = [&](float& X) {
        X = std::max(X, 1.0f);
        return evaluate(s, u, X);
    };

    DistanceCase ref = best;
    DistanceCase result = best;
    const float XP = best.X;
    for (float f : FACTAB) {
        float X = XP + f * XP;
        DistanceCase c = at(X);
        // A probe closer than XMIN is evaluated but cannot become the start of the walk.
        if (c.m.CMAX > ref.m.CMAX && X >= xmin) ref = c;
    }

    float X = ref.X;
    float S = X <= 1000.0f ? 100.0f : (X <= 10000.0f ? 1000.0f : 10000.0f);  // step, m
    // The loop below reverses the sign before the first step. From 800 m the walk therefore begins
    // with -10 m, towards the source; a start at XMIN begins with +10 m instead, away from the
    // forbidden side.
    if (X == xmin) S = -S;
    int counter = 1;
    // The walk itself may stray below XMIN; a result from there is replaced by the pass maximum.
    auto keepBeyondXmin = [&] {
        if (result.X < xmin) result = best;
    };

    for (;;) {
        // Turn back with a ten times smaller step.
        S = -S * 0.1f;
        // A start step of 100 shrinks to 10, 1 and then 0.1, so two walks are made before the
        // search ends.
        if (std::fabs(S) < 1.0f) {
            keepBeyondXmin();
            return result;
        }
        for (;;) {
            X = X + S;
            DistanceCase c = at(X);
            counter = counter + 1;
            // The counter starts at 1, so the 50th step ends the search; its value is discarded
            // and the last kept result is returned.
            if (counter > 50) {
                keepBeyondXmin();
                u.idet.record(" ");
                records::writeFree(u.idet, "ITERATION STOPPED AT 50 - MAX NOT FOUND!!!");
                return result;
            }
            // The peak has been passed. If 800 m gives 5.0 and 790 m gives 4.9, the result is 800
            // m, but the walk resumes from 790 m in steps of +1 m and compares with 4.9, so it
            // climbs over the peak again more finely. Equal values do not count as a drop.
            if (c.m.CMAX < ref.m.CMAX) {
                result = ref;
                ref = c;
                break;
            }
            result = c;
            ref = c;
            if (X > 50000.0f) return result;
            if (X == 1.0f) {
                keepBeyondXmin();
                return result;
            }
        }
    }
}

void DISCX(RunState& s, Units& u, RunContext& ctx) {
    for (int pass = 1;; ++pass) {
        // Unlike in AUTOX, the heights of successive passes may come in any order.
        s.HTER = s.FLAT ? 0.0f : readTerrainHeight(s, u, false, 0.0f);
        records::write(u.idet, kDiscreteBanner);
        writeTerrainHeading(s, u);

        for (;;) {
            float X = 0.0f;  // m
            do X = readReal(u, "X", kWidth);
            while (X > 100000.0f);
            records::writeFree(u.idat, X);
            // A distance below 1 ends the list for this height. It has been echoed by then,
            // whereas answers above 100000 are read again without an echo.
            if (X < 1.0f) break;
            addTerrainEntry(s, ctx, s.HTER, X, 0.0f);
            DistanceCase c = evaluate(s, u, X);
            advanceProgress(s, u);
            writeRow(u, c);
            keepRow(s, ctx, c, DistanceRecord::Kind::Discrete, pass);
            keepSimpleMaximum(s, c);
        }

        if (s.FLAT || !askYesNo(u, "SIMP TERRAIN IN DISCX QUERY", kWidth)) break;
    }
    // Closes the progress line whatever percentage was reached, even when no distance was listed.
    finishProgress(u);
    writeDownwashLegend(u, false);
}

}  // namespace valtor
