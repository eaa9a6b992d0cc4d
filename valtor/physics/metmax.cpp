#include "valtor/physics/metmax.h"

#include <algorithm>
#include <cmath>

#include "valtor/physics/building_wake.h"
#include "valtor/physics/dispersion.h"
#include "valtor/physics/plume_conc.h"
#include "valtor/physics/plume_rise.h"
#include "valtor/physics/rise_terms.h"
#include "valtor/physics/ss_rise.h"
#include "valtor/physics/virtual_distance.h"

namespace valtor {

MetMaxResult METMAX(const SourceBlock& st, Notes& notes, float X, std::int32_t NSTAB,
                    const std::array<std::int32_t, 6>& ISTAB, bool LSINGLE, float UINP, char SOURCE) {
    MetMaxResult r;

    const float HS = st.HS;
    const float HB = st.HB;
    const float BL = std::min(HB, st.HWP);
    const bool NODW = st.HWP <= 0.0f || HB <= 0.0f;
    const bool SSCAND = !NODW && HS <= HB + 0.5f * BL;
    const bool area = SOURCE == 'A' || SOURCE == 'a';
    const std::size_t landUse = st.IOPT == 1 ? 0 : 1;
    const int nclass = std::clamp(NSTAB, 0, 6);

    // Work that depends on the source and the distance only.
    const detail::RiseTerms terms(st);
    const float gradNum = detail::gradNumerator(terms, X);

    for (int k = 0; k < nclass; ++k) {
        const int KST = ISTAB[static_cast<std::size_t>(k)];
        if (KST < 1 || KST > 6) continue;
        const std::size_t ik = static_cast<std::size_t>(KST - 1);
        const int nws = LSINGLE ? 1 : NWSTAB[ik];
        // Stack-height wind speed = U10 times this profile factor.
        const float profile = HS > 10.0f ? std::pow(HS / 10.0f, PEXP[landUse][ik]) : 1.0f;

        // Coefficients that depend on the class and distance but not on the
        // wind speed, computed once per class on first need.
        float syOpen = 0.0f, szOpen = 0.0f;  // open-terrain curves at X
        bool haveOpen = false;
        float syWake = 0.0f;  // SYBLDG at X
        bool haveWake = false;
        detail::WakeStart wakeStart;  // SYBLDG at 3 BL for SSRISE
        // An area source starts from the virtual distance of its initial spread.
        const float syArea = NODW && area ? SIGY(st, X + XVIRTY(st, st.SYINIT, KST), KST) : 0.0f;
        auto openCurves = [&] {
            if (!haveOpen) {
                syOpen = SIGY(st, X, KST);
                szOpen = SIGZ(st, X, KST);
                haveOpen = true;
            }
        };
        auto wakeSy = [&] {
            if (!haveWake) {
                syWake = SYBLDG(st, X, KST);
                haveWake = true;
            }
            return syWake;
        };

        for (int i = 0; i < nws; ++i) {
            float U10 = LSINGLE ? UINP : UTAB[static_cast<std::size_t>(i)];
            if (X > 50000.0f && U10 < 2.0f) U10 = 2.0f;
            const float US = HS > 10.0f ? U10 * profile : U10;
            const float FINAL = detail::finalRise(st, terms, KST, US);
            const float DH = detail::gradRise(st, terms, X, US, KST, gradNum, FINAL);

            float HE, SY, SZ;
            std::int32_t IDW;
            bool buoyancySpread = true;
            if (NODW) {
                HE = TIPDOWNWASH(st, US) + FINAL;
                openCurves();
                SY = area ? syArea : syOpen;
                SZ = szOpen;
                IDW = IDW_NO;
            } else {
                if (X < 3.0f * BL) {
                    r.IDWMAX = IDW_NA;
                    return r;
                }
                const float HE2 = HS + detail::momRise(st, terms, 2.0f * HB, US, KST);
                // Inside the wake: the open-terrain lateral spread for a plume
                // well above the building, the building's own below that.
                auto wakeSpread = [&] {
                    if (HE2 / HB > 1.2f) {
                        openCurves();
                        SY = syOpen;
                    } else {
                        SY = wakeSy();
                    }
                    SZ = SZBLDG(st, notes, HE2, X, KST);
                };
                if (SSCAND && HE2 <= HB + 2.0f * BL) {
                    wakeSpread();
                    HE = HS + std::min(DH, detail::ssRise(st, terms, notes, X, US, KST, HE2, wakeStart));
                    buoyancySpread = false;
                    IDW = IDW_SS;
                } else if (HE2 < HB + 1.5f * BL) {
                    wakeSpread();
                    HE = TIPDOWNWASH(st, US) + DH;
                    IDW = IDW_HS;
                } else {
                    HE = TIPDOWNWASH(st, US) + FINAL;
                    openCurves();
                    SY = syOpen;
                    SZ = szOpen;
                    IDW = IDW_NO;
                }
            }
            if (buoyancySpread) {
                const float Bq = DH / 3.5f;
                SY = std::sqrt(SY * SY + Bq * Bq);
                SZ = std::sqrt(SZ * SZ + Bq * Bq);
            }
            SZ = std::min(SZ, 5000.0f);
            HE = std::max(0.0f, HE - st.HTER);

            float ZI = 320.0f * U10;
            ZI = std::min(ZI, 5000.0f);
            if (ZI < HE + 1.0f) ZI = HE + 1.0f;
            if (KST > 4) ZI = 5000.0f;
            if (HE < 1.0E-10f) HE = 0.0f;

            const float C = PLUMECONC(st, US, HE, ZI, X, KST, SY, SZ);
            if (C > r.CMAX) {
                r.CMAX = C;
                r.U10MAX = U10;
                r.USMAX = US;
                r.HEMAX = HE;
                r.ZIMAX = ZI;
                r.KSTMAX = KST;
                r.SYMAX = SY;
                r.SZMAX = SZ;
                r.IDWMAX = IDW;
            }
        }
    }
    return r;
}

}  // namespace valtor
