// The maximum one-hour concentration over the selected meteorology at one
// downwind distance, with the downwash regime of the case that gives it.
#pragma once

#include <array>
#include <cstdint>

#include "valtor/state.h"

namespace records {
class Unit;
}

namespace valtor {

// Downwash codes (IDW); labels in IDWLABEL.
enum : std::int32_t { IDW_NO = 1, IDW_SS = 2, IDW_HS = 3, IDW_NA = 4, IDW_NONE = 5 };

// The case with the highest concentration. All zero, KSTMAX = 0 and
// IDWMAX = IDW_NONE when no case gives a positive concentration; IDWMAX =
// IDW_NA when X lies within 3 building scale lengths of a building.
struct MetMaxResult {
    float CMAX = 0.0f;    // ug/m**3
    float U10MAX = 0.0f;  // 10-m wind speed, m/s
    float USMAX = 0.0f;   // stack-height wind speed, m/s
    float HEMAX = 0.0f;   // plume height above the terrain, m
    float ZIMAX = 0.0f;   // mixing height, m
    std::int32_t KSTMAX = 0;
    float SYMAX = 0.0f, SZMAX = 0.0f;  // m
    std::int32_t IDWMAX = IDW_NONE;
};

// Examines ISTAB[0..NSTAB-1] in list order, each with the first NWSTAB
// speeds of UTAB (or only UINP when LSINGLE), and keeps the first case with
// the strictly highest concentration. Reads HS, HB, HWP, HTER, SYINIT, IOPT
// and the source values of the run state; SOURCE "A"/"a" is an area source.
// Classes outside 1..6 are not examined; NSTAB is limited to 0..6.
// Non-convergence lines of the wake and rise iterations go to idet.
MetMaxResult METMAX(const RunState& st, records::Unit& idet, float X, std::int32_t NSTAB,
                    const std::array<std::int32_t, 6>& ISTAB, bool LSINGLE, float UINP, char SOURCE);

}  // namespace valtor
