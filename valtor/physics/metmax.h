// The maximum one-hour concentration over the selected meteorology at one
// downwind distance, with the downwash regime of the case that gives it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "valtor/physics/notes.h"
#include "valtor/physics/rise_terms.h"
#include "valtor/physics/source.h"
#include "valtor/physics/virtual_distance.h"

namespace valtor {

// 10-m wind speeds examined, m/s.
inline constexpr std::array<float, 9> UTAB = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 8.0f, 10.0f, 15.0f, 20.0f};

// Number of leading UTAB speeds examined per class A..F.
inline constexpr std::array<std::int32_t, 6> NWSTAB = {3, 5, 7, 9, 5, 4};

// Wind-profile exponent, PEXP[IOPT - 1][KST - 1]: row 0 urban, row 1 rural.
inline constexpr std::array<std::array<float, 6>, 2> PEXP = {{
    {0.15f, 0.15f, 0.20f, 0.25f, 0.30f, 0.30f},
    {0.07f, 0.07f, 0.10f, 0.15f, 0.35f, 0.55f},
}};

// Downwash codes (IDW); the report's labels are the driver's IDWLABEL.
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
// and the source values of the source block; SOURCE "A"/"a" is an area source.
// Classes outside 1..6 are not examined; NSTAB is limited to 0..6.
// Non-convergence notes of the wake and rise iterations go to `notes`.
MetMaxResult METMAX(const SourceBlock& st, Notes& notes, float X, std::int32_t NSTAB,
                    const std::array<std::int32_t, 6>& ISTAB, bool LSINGLE, float UINP, char SOURCE);

// What METMAX works out for one source that does not depend on the
// distance, kept from one distance to the next: per stability class the
// wind-profile factor and the wake's lateral spread at three scale lengths,
// per class and stack-height wind speed the final rise, the stack-tip
// height, the momentum rise where it stops growing and at twice the building
// height, the wake-rise cubic with its roots where they stop changing, and
// the far wake's virtual distance as far as it does not depend on X.
// Each is computed by the same expression, from the same values, as without
// the memo, so the results are the same bit for bit; a note given while a
// kept value was computed is given again each time the value is reused, so
// the notes are the same too. A memo serves one source block: handed a block
// that differs in any bit, it starts afresh.
class MetMaxMemo {
public:
    struct WindCase {
        bool valid = false;
        std::uint32_t usBits = 0;   // the stack-height wind speed it is for
        float FINAL = 0.0f;         // final rise
        float tip = 0.0f;           // stack height after stack-tip downwash
        float momReach = 0.0f;      // distance where the momentum rise stops growing
        float momAtReach = 0.0f;    // the momentum rise there
        float HE2 = 0.0f;           // HS + momentum rise at 2 HB (with a building)
        float decay = 0.0f;         // SSDECAY(HE2)
        detail::VirtualZ virtualZ;  // the far wake's virtual distance, for sigma-z 1.2 BL decay
        bool haveCubic = false;
        detail::SsCubic cubic{};
        float ssReach = 0.0f;  // distance beyond which the wake rise is constant
        KeptNotes cubicNotes;
        bool haveRoots = false;
        float roots = 0.0f;  // the wake rise beyond ssReach
        KeptNotes rootNotes;
    };
    struct ClassCase {
        bool valid = false;
        float profile = 1.0f;  // stack-height wind speed / 10-m wind speed
        detail::WakeStart wake;
    };

    // The kept work for `st`, emptied first when `st` is not the block the
    // memo holds.
    void use(const SourceBlock& st);

    // The wind case of class index `ik` (class - 1), wind speed index `i`
    // and `raised` (the speed raised to 2 m/s beyond 50 km), made empty on
    // first need. A reference stays valid until the memo is emptied.
    WindCase& wind(std::size_t ik, std::size_t i, bool raised) {
        std::uint8_t& place = windPlace_[(ik * UTAB.size() + i) * 2 + (raised ? 1 : 0)];
        return place != 0 ? windCases_[place - 1u] : newWind(place);
    }

    bool valid = false;
    SourceBlock source;
    std::optional<detail::RiseTerms> terms;
    std::array<ClassCase, 6> classes;

private:
    WindCase& newWind(std::uint8_t& place);

    // A run meets a few dozen of the possible wind cases, so they are made
    // as needed, in room reserved once for all of them (no case moves), and
    // found through a table of their places: a memo's memory is touched
    // only for the cases in use, and emptying it clears only the table.
    static constexpr std::size_t kWindCases = 6 * UTAB.size() * 2;
    std::array<std::uint8_t, kWindCases> windPlace_{};  // 1 + index in windCases_, 0: not made yet
    std::vector<WindCase> windCases_;
};

// METMAX keeping its distance-independent work in `memo` between calls:
// the same result and notes as the call without it.
MetMaxResult METMAX(const SourceBlock& st, Notes& notes, float X, std::int32_t NSTAB,
                    const std::array<std::int32_t, 6>& ISTAB, bool LSINGLE, float UINP, char SOURCE, MetMaxMemo& memo);

}  // namespace valtor
