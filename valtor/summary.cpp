/*
 * Turns the results held in the run state into the closing text of the reports.
 * writeTerrainSummary() lists the terrain entries in the detail report, while writeSummary()
 * builds the results table and then adds two plain values to the plot file. Neither changes the
 * run state, so both need the calculations to be finished. A value above zero decides whether an
 * entry or a result gets a row.
 */
#include "valtor/summary.h"

#include <utility>

namespace valtor {

namespace {

// The fixed blocks of the summaries. Each line of a layout is one record,
// ended by its '/'; a line that is only "/" is an empty record, and a layout
// whose last line ends in '/' closes with one.

// Heading of the terrain summary in "VALTOR3.OUT".
constexpr char kTerrainSummaryHeading[] = R"f(/)f"
                                          R"f(1X, " ********************************************", /)f"
                                          R"f(1X, " *  SUMMARY OF TERRAIN HEIGHTS ENTERED FOR  *", /)f"
                                          R"f(1X, " *    SIMPLE ELEVATED TERRAIN PROCEDURE     *", /)f"
                                          R"f(1X, " ********************************************", /)f"
                                          R"f(/)f"
                                          R"f(1X, "      TERRAIN        DISTANCE RANGE (M)", /)f"
                                          R"f(1X, "       HT (M)       MINIMUM     MAXIMUM", /)f"
                                          R"f(1X, "      -------      --------    --------")f";

// Banner and column heading of the results table in "VALTOR2.OUT", and the
// reminder that closes it.
constexpr char kSummaryBanner[] = R"f(/)f"
                                  R"f(6X, "***************************************", /)f"
                                  R"f(6X, "*** SUMMARY OF VALTOR MODEL RESULTS ***", /)f"
                                  R"f(6X, "***************************************")f";
// The dashes under the three value columns end at columns 30, 40 and 50. The rows in
// writeSummary() keep to this: 1X, a label padded to 19 characters and G10.4 reach column 30, then
// 3X and F7.0 reach 40, and 5X and F5.0 reach 50. A new row needs a label and gap of 19 characters
// in total.
constexpr char kSummaryColumns[] = R"f(/)f"
                                   R"f(2X, "CALCULATION", 8X, "MAX CONC", 4X, "DIST TO", 3X, "TERRAIN", /)f"
                                   R"f(3X, "PROCEDURE", 8X, "(UG/M**3)", 4X, "MAX (M)", 4X, "HT (M)", /)f"
                                   R"f(1X, "--------------    -----------   -------   -------")f";
constexpr char kBackgroundReminder[] = R"f(/)f"
                                       R"f(1X, "***************************************************", /)f"
                                       R"f(1X, "** REMEMBER TO INCLUDE BACKGROUND CONCENTRATIONS **", /)f"
                                       R"f(1X, "***************************************************", /)f";

}  // namespace

void writeTerrainSummary(const RunState& s, Units& u, const RunContext& ctx) {
    records::write(u.idet, kTerrainSummaryHeading);
    // Goes through all 50 slots and not just NTER of them; unused slots still hold their initial
    // zero and drop out at the test below. Written as a negation, that test skips a NaN distance
    // as well.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kTerrainEntries); ++i) {
        if (!(s.TXMIN[i] > 0.0f)) continue;
        // A zero maximum marks a discrete distance: height 20 with TXMIN 500 and TXMAX 0 prints
        // 500 as the minimum and "--" as the maximum.
        if (s.TXMAX[i] > 0.0f)
            records::write(u.idet, R"f(8X, F6.0, 7X, F7.0, 5X, F7.0)f", s.THT[i], s.TXMIN[i], s.TXMAX[i]);
        else records::write(u.idet, R"f(8X, F6.0, 7X, F7.0, 9X, "--")f", s.THT[i], s.TXMIN[i]);
    }
    if (ctx.terrainEntriesDropped > 0)
        records::write(u.idet,
                       R"f(/)f"
                       R"f(1X, "*** THE SUMMARY HOLDS THE FIRST 50 ENTRIES;", I5, " LATER ENTRIES NOT LISTED ***")f",
                       ctx.terrainEntriesDropped);
}

void writeSummary(const RunState& s, Units& u) {
    const std::pair<float, const char*> results[] = {
        {s.CSIMP, "SIMPLE TERRAIN MAXIMUM"},   {s.XSIMP, "SIMPLE TERRAIN DISTANCE"},
        {s.CCMPLX, "COMPLEX TERRAIN MAXIMUM"}, {s.XCMPLX, "COMPLEX TERRAIN DISTANCE"},
        {s.CAVCON[0], "CAVITY CONCENTRATION"}, {s.CAVCON[1], "CAVITY CONCENTRATION"},
        {s.CAVLEN[0], "CAVITY LENGTH"},        {s.CAVLEN[1], "CAVITY LENGTH"},
        {s.CFUMI, "FUMIGATION CONCENTRATION"}, {s.XFUMI, "FUMIGATION DISTANCE"},
        {s.CSHORE, "SHORELINE CONCENTRATION"}, {s.XSHORE, "SHORELINE DISTANCE"},
    };
    // This has to precede the rows: a NaN fails every "> 0" test below, so its row would vanish
    // from the table without notice. Checking before the first write also means that a stop here
    // leaves no half-written table.
    for (const auto& [value, what] : results) requireFinite(value, what);

    records::write(u.isum, kSummaryBanner);
    records::write(u.isum, kSummaryColumns);
    // A maximum of zero means there is nothing to report, and the row is left out. The '/' at the
    // end of the layout adds the empty record that separates it from the next row.
    if (s.CSIMP > 0.0f)
        records::write(u.isum, R"f(1X, "SIMPLE TERRAIN", 5X, G10.4, 3X, F7.0, 5X, F5.0, /)f", s.CSIMP, s.XSIMP,
                       s.HSIMP);
    if (s.CCMPLX > 0.0f)
        records::write(u.isum, R"f(1X, "COMPLEX TERRAIN", 4X, G10.4, 3X, F7.0, 5X, F5.0, " (24-HR CONC)", /)f",
                       s.CCMPLX, s.XCMPLX, s.HCMPLX);
    // One positive cavity is enough to print both rows, so CAVCON of 0 and 120 gives a first row
    // with zero concentration and a second with 120.
    if (s.CAVCON[0] > 0.0f || s.CAVCON[1] > 0.0f) {
        for (std::int32_t i = 1; i <= 2; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            records::write(u.isum,
                           R"f(1X, "BUILDING CAVITY-", I1, 2X, G10.4, 3X, F7.0, 7X, "--", "  (DIST = CAVITY LENGTH)")f",
                           i, s.CAVCON[k], s.CAVLEN[k]);
        }
        // The cavity layout has no closing '/', which keeps its two rows together; the blank
        // record after the pair is written here.
        records::writeFree(u.isum, " ");
    }
    if (s.CFUMI > 0.0f)
        records::write(u.isum, R"f(1X, "INV BREAKUP FUMI", 3X, G10.4, 3X, F7.0, 7X, "--", /)f", s.CFUMI, s.XFUMI);
    // No closing '/' here, since the reminder that follows starts with an empty record of its own.
    if (s.CSHORE > 0.0f)
        records::write(u.isum, R"f(1X, "SHORELINE FUMI", 5X, G10.4, 3X, F7.0, 7X, "--")f", s.CSHORE, s.XSHORE);
    records::write(u.isum, kBackgroundReminder);

    // Unlike the table rows, these two are written even when zero, so a reader can tell them apart
    // by position: simple terrain first, then complex.
    records::write(u.igrf, R"f(G12.4)f", s.CSIMP);
    records::write(u.igrf, R"f(G12.4)f", s.CCMPLX);
}

}  // namespace valtor
