/*
 * Reads and reports the meteorology choice held in s.IMET. Choice 1 lists the classes without
 * asking anything; the others ask for one class, and choice 3 then asks for a wind speed whose
 * limit depends on that class, so the class must come first.
 */
#include "valtor/metsel.h"

namespace valtor {

namespace {

constexpr int kWidth = 6;  // ERRNAM is text(6) here

// One stability class, 1..5 for urban runs (no class F), 1..6 for rural.
std::int32_t readClass(RunState& s, Units& u) {
    const std::int32_t highest = s.IOPT == 1 ? 5 : 6;
    for (;;) {
        // An out-of-range class is asked for again, but an unreadable one leaves the loop through
        // ReadError.
        std::int32_t k = readInt(u, "IST", kWidth);
        if (k >= 1 && k <= highest) return k;
    }
}

}  // namespace

void METSEL(RunState& s, Units& u) {
    // Defaults for the paths that read no speed: with IMET 2, UINP stays 1.0.
    s.LSINGLE = false;
    s.UINP = 1.0f;
    records::writeFree(u.idat, s.IMET);
    if (s.IMET == 1) {
        records::writeFree(u.idet, "*** FULL METEOROLOGY ***");
        s.NSTAB = s.IOPT == 1 ? 5 : 6;
        for (std::int32_t i = 0; i < s.NSTAB; ++i) s.ISTAB[static_cast<std::size_t>(i)] = i + 1;
        return;
    }

    s.NSTAB = 1;
    if (s.IMET == 3) s.LSINGLE = true;
    s.ISTAB[0] = readClass(s, u);
    records::writeFree(u.idat, s.ISTAB[0]);
    records::write(u.idet, R"f(1X, "*** STABILITY CLASS ", I2, " ONLY ***")f", s.ISTAB[0]);
    if (s.IMET != 3) return;

    // readClass keeps this index within 0..5; class 4 gives index 3 and a limit of 20 m/s.
    const float highest = kMaxSingleSpeed[static_cast<std::size_t>(s.ISTAB[0] - 1)];
    for (;;) {
        s.UINP = readReal(u, "UINP", kWidth);
        if (s.UINP >= 1.0f && s.UINP <= highest) break;
    }
    records::writeFree(u.idat, s.UINP);
    records::write(u.idet, R"f(1X, "*** 10-METER WIND SPEED OF ", F5.1, " M/S ONLY ***")f", s.UINP);
}

}  // namespace valtor
