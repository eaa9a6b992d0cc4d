#include "valtor/physics/building_wake.h"

#include <algorithm>
#include <cmath>

#include "valtor/physics/dispersion.h"
#include "valtor/physics/virtual_distance.h"

namespace valtor {

float SSDECAY(const SourceBlock& st, float HE) {
    const float HWP = std::sqrt(st.HL * st.HL + st.HW * st.HW);
    const float BL = std::min(st.HB, HWP);
    if (st.HS > st.HB + 0.5f * BL) return 1.0f;
    if (HE <= st.HB) return 1.0f;
    // With HB = BL = 20, a plume at 40 m gives (20 - 40) / 40 + 1 = 0.5.
    if (HE <= st.HB + 2.0f * BL) return (st.HB - HE) / (2.0f * BL) + 1.0f;
    return 0.0f;
}

float SYBLDG(const SourceBlock& st, float X, int KST) {
    const float HB = st.HB;
    const float HWP = st.HWP;
    const float BL = std::min(HB, HWP);
    const float ratio = HWP / HB;
    float L, initial, SW;
    if (ratio < 1.0f) {  // tall and narrow
        L = HWP;
        initial = 0.35f * HWP;
        SW = 0.85f * HWP;
    } else if (ratio <= 5.0f) {
        L = HB;
        initial = 0.35f * HWP;
        SW = 0.35f * HWP + 0.5f * HB;
    } else {  // long and low
        L = HB;
        initial = 0.35f * HB;
        SW = 0.85f * HB;
    }
    // For HB = 20 and HWP = 40, L is 20 and initial is 14, so X = 100 gives 14 + 0.067 * 40 =
    // 16.68 before the comparison with SIGY.
    if (X < 10.0f * L) return std::max(initial + 0.067f * (X - 3.0f * L), SIGY(st, X, KST));
    // L equals BL in all three shapes, so this branch starts at 10 * BL, where the shift reads
    // SIGY at the distance XVIRTY returns for SW. The clamp keeps the shift from moving X back
    // towards the source.
    const float XY = std::max(0.0f, XVIRTY(st, SW, KST) - 10.0f * BL);
    return SIGY(st, X + XY, KST);
}

float SZBLDG(const SourceBlock& st, Notes& notes, float X, float HE, int KST) {
    return detail::szBldgDecayed(st, notes, SSDECAY(st, HE), X, KST);
}

float detail::szBldgDecayed(const SourceBlock& st, Notes& notes, float A, float X, int KST, VirtualZ* kept,
                            SigmaZAt* atX) {
    const float BL = std::min(st.HB, st.HWP);
    auto sigmaZ = [&] { return atX ? (*atX)() : SIGZ(st, X, KST); };
    if (X < 10.0f * BL) return std::max(A * (0.7f * BL + 0.067f * (X - 3.0f * BL)), sigmaZ());
    // The near-wake formula reaches 1.169 * BL * A at X = 10 * BL, so this starting size nearly
    // continues it.
    const float SZW = 1.2f * BL * A;
    const float XV = kept ? xvirtzKept(st, notes, SZW, X - 10.0f * BL, KST, *kept)
                          : XVIRTZ(st, notes, SZW, X - 10.0f * BL, KST);
    const float XZ = std::max(0.0f, XV - 10.0f * BL);
    // X + 0 is X: no virtual distance, the ordinary sigma-z at X.
    if (XZ == 0.0f) return sigmaZ();
    return SIGZ(st, X + XZ, KST);
}

}  // namespace valtor
