// The run state of one VALTOR run and the fixed tables of the driver.
//
// One `RunState` lives for the whole run and is handed by reference to every
// procedure; there are no globals. The fields keep the names of the shared
// blocks they belong to (grouped below by block) so the code reads like its
// equations. Everything starts at zero, as the run sequence expects.
//
// The source block and IOPT, which is all the physics reads, are the base
// class `SourceBlock` (valtor/physics/source.h): a procedure hands `s` to a
// physics function as it is, and the physics sees nothing else of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "valtor/physics/metmax.h"
#include "valtor/physics/source.h"

namespace valtor {

// Capacities of the terrain summary and the plot-point store.
inline constexpr int kTerrainEntries = 50;
inline constexpr int kPlotPoints = 76;

struct RunState : SourceBlock {
    // The units of the run (UNITBLK) are the records::Unit references of
    // `Units` (valtor/io.h); the urban/rural option IOPT is in SourceBlock.

    // ---- SRCBLK and IOPT: the base class SourceBlock, all the physics reads.

    // ---- FLRBLK: flare inputs.
    float HSTK = 0.0f;  // flare stack height, m
    float H = 0.0f;     // total heat release rate, cal/s

    // ---- DATBLK: run date and time (IYR: last two digits).
    std::int32_t IMON = 0, IDAY = 0, IYR = 0, IHR = 0, IMIN = 0, ISEC = 0;

    // ---- PROGBLK: percent-complete counters.
    float DNUM1 = 0.0f;   // discrete distances announced in "DISTNUM"
    float PTOTAL = 0.0f;  // evaluations that make 100 %
    float PDONE = 0.0f;   // evaluations done so far
    float DNUM2 = 0.0f;   // further evaluations announced in "DISTNUM"

    // ---- CTRBLK: complex-terrain result.
    float CCMPLX = 0.0f;  // maximum 24-hour concentration, ug/m**3
    float XCMPLX = 0.0f;  // its distance, m
    float HCMPLX = 0.0f;  // its terrain height, m

    // ---- TERBLK: terrain summary, NTER entries used.
    std::array<float, kTerrainEntries> THT{};    // terrain height, m
    std::array<float, kTerrainEntries> TXMIN{};  // range minimum or discrete distance, m
    std::array<float, kTerrainEntries> TXMAX{};  // range maximum; 0 for a discrete distance

    // ---- GRFBLK: plot points of the automated distances.
    float GN = 0.0f;                      // points stored; point i sits at index int(GN) - 1 after the increment
    std::array<float, kPlotPoints> GX{};  // distances, m
    std::array<float, kPlotPoints> GC{};  // concentrations, ug/m**3

    // ---- Run variables of the main program.
    std::string TITLE = std::string(79, ' ');        // text(79), blank-padded
    char SOURCE = ' ';                               // "P"/"p", "F"/"f" or "A"/"a"
    bool LSTOP = false;                              // user declined the simple-terrain calculations
    bool FLAT = false;                               // no simple elevated terrain
    std::int32_t IMET = 0;                           // meteorology choice 1..3
    std::int32_t NSTAB = 0;                          // classes to examine (1, 5 or 6)
    std::array<std::int32_t, 6> ISTAB{};             // the classes, 1 = A ... 6 = F
    float UINP = 0.0f;                               // single 10-m wind speed of choice 3, m/s
    bool LSINGLE = false;                            // choice 3: only UINP is used
    float CSIMP = 0.0f, XSIMP = 0.0f, HSIMP = 0.0f;  // simple-terrain maximum, its distance and terrain height
    std::int32_t NTER = 0;                           // entries used in TERBLK
    std::array<float, 2> CAVCON{};                   // cavity concentrations, ug/m**3
    std::array<float, 2> CAVLEN{};                   // cavity lengths, m
    float CFUMI = 0.0f, XFUMI = 0.0f;                // inversion break-up fumigation
    float CSHORE = 0.0f, XSHORE = 0.0f;              // shoreline fumigation

    // ---- Work kept between distances: what METMAX computes for the source
    // that does not depend on the distance.
    MetMaxMemo metmaxMemo;
};

// ---- Fixed tables of the driver.

// The 51 automated distances, m.
inline constexpr std::array<float, 51> XAUTO = {
    1.0f,     100.0f,   200.0f,   300.0f,   400.0f,   500.0f,   600.0f,   700.0f,  800.0f,  900.0f,  1000.0f,
    1100.0f,  1200.0f,  1300.0f,  1400.0f,  1500.0f,  1600.0f,  1700.0f,  1800.0f, 1900.0f, 2000.0f, 2100.0f,
    2200.0f,  2300.0f,  2400.0f,  2500.0f,  2600.0f,  2700.0f,  2800.0f,  2900.0f, 3000.0f, 3500.0f, 4000.0f,
    4500.0f,  5000.0f,  5500.0f,  6000.0f,  6500.0f,  7000.0f,  7500.0f,  8000.0f, 8500.0f, 9000.0f, 9500.0f,
    10000.0f, 15000.0f, 20000.0f, 25000.0f, 30000.0f, 40000.0f, 50000.0f,
};

// Distance evaluations that the model counts for the first automated pass
// on its progress line: 52 less the table distances that do not exceed the
// pass's XMIN (below 1 counts as 1).
inline int firstPassCount(float XMIN) {
    const float xmin = XMIN < 1.0f ? 1.0f : XMIN;
    int covered = 0;
    while (covered < static_cast<int>(XAUTO.size()) && XAUTO[static_cast<std::size_t>(covered)] <= xmin) ++covered;
    return 52 - covered;
}

// True when the run asks the fumigation questions: a rural source (IOPT 2)
// released at 10 m or more, not an area source.
inline bool fumigationAsked(int IOPT, float HS, bool area) { return IOPT == 2 && HS >= 10.0f && !area; }

// Relative offsets of the first stage of the maximum search.
inline constexpr std::array<float, 25> FACTAB = {
    -0.95f, -0.90f, -0.85f, -0.80f, -0.75f, -0.70f, -0.65f, -0.60f, -0.55f, -0.50f, -0.45f, -0.40f, -0.35f,
    -0.30f, -0.25f, -0.20f, -0.15f, -0.10f, -0.05f, 0.05f,  0.1f,   0.2f,   0.3f,   0.4f,   0.5f,
};

// Downwash labels by IDW 1..5 (index IDW - 1; the codes are in
// valtor/physics/metmax.h).
inline constexpr std::array<const char*, 5> IDWLABEL = {"NO", "SS", "HS", "NA", "  "};

}  // namespace valtor
