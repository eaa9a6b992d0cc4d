#include "valtor/physics/metmax.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "floatmath/float_math.h"
#include "valtor/physics/building_wake.h"
#include "valtor/physics/dispersion.h"
#include "valtor/physics/plume_conc.h"
#include "valtor/physics/plume_rise.h"
#include "valtor/physics/rise_terms.h"
#include "valtor/physics/ss_rise.h"
#include "valtor/physics/virtual_distance.h"

namespace valtor {

namespace {

// The wake rise (the Schulman-Scire rise of ssRise) with the kept cubic and,
// beyond the distance where they stop changing, the kept roots.
float wakeRise(const SourceBlock& st, const detail::RiseTerms& terms, Notes& notes, float X, float US, int KST,
               MetMaxMemo::WindCase& w, detail::WakeStart& wake) {
    if (!w.haveCubic) {
        NoteRecorder kept(notes, w.cubicNotes);
        w.cubic = detail::ssCubic(st, kept, w.HE2, KST, wake);
        w.ssReach = detail::ssReach(st, terms, US, KST);
        w.haveCubic = true;
    } else {
        w.cubicNotes.replay(notes);
    }
    if (!(X >= w.ssReach)) return detail::ssRoots(st, terms, notes, X, US, KST, w.cubic);
    if (!w.haveRoots) {
        NoteRecorder kept(notes, w.rootNotes);
        w.roots = detail::ssRoots(st, terms, kept, X, US, KST, w.cubic);
        w.haveRoots = true;
    } else {
        w.rootNotes.replay(notes);
    }
    return w.roots;
}

// The block is compared bit for bit: it has no padding to hold stray bytes.
static_assert(sizeof(SourceBlock) == 17 * 4);
// The wind cases' table has a place for every class, speed and raised flag.
static_assert(6 * UTAB.size() * 2 <= 255);

}  // namespace

void MetMaxMemo::use(const SourceBlock& st) {
    if (valid && std::memcmp(&source, &st, sizeof(SourceBlock)) == 0) return;
    valid = true;
    std::memcpy(&source, &st, sizeof(SourceBlock));
    terms.emplace(st);
    classes = {};
    windPlace_ = {};
    windCases_.clear();
}

MetMaxMemo::WindCase& MetMaxMemo::newWind(std::uint8_t& place) {
    // Room for every case at once, so that no case ever moves.
    if (windCases_.capacity() < kWindCases) windCases_.reserve(kWindCases);
    windCases_.emplace_back();
    place = static_cast<std::uint8_t>(windCases_.size());
    return windCases_.back();
}

MetMaxResult METMAX(const SourceBlock& st, Notes& notes, float X, std::int32_t NSTAB,
                    const std::array<std::int32_t, 6>& ISTAB, bool LSINGLE, float UINP, char SOURCE) {
    MetMaxMemo memo;
    return METMAX(st, notes, X, NSTAB, ISTAB, LSINGLE, UINP, SOURCE, memo);
}

MetMaxResult METMAX(const SourceBlock& st, Notes& notes, float X, std::int32_t NSTAB,
                    const std::array<std::int32_t, 6>& ISTAB, bool LSINGLE, float UINP, char SOURCE, MetMaxMemo& memo) {
    MetMaxResult r;
    memo.use(st);

    const float HS = st.HS;
    const float HB = st.HB;
    const float BL = std::min(HB, st.HWP);
    const bool NODW = st.HWP <= 0.0f || HB <= 0.0f;
    const bool SSCAND = !NODW && HS <= HB + 0.5f * BL;
    const bool area = SOURCE == 'A' || SOURCE == 'a';
    const std::size_t landUse = st.IOPT == 1 ? 0 : 1;
    const int nclass = std::clamp(NSTAB, 0, 6);

    const detail::RiseTerms& terms = *memo.terms;
    const float gradNum = detail::gradNumerator(terms, X);
    // The open-terrain sigma-y of every class at X takes one logarithm.
    const float XKM = 0.001f * X;
    float logXKM = 0.0f;
    bool haveLog = st.IOPT == 1;  // urban curves take none

    for (int k = 0; k < nclass; ++k) {
        const int KST = ISTAB[static_cast<std::size_t>(k)];
        if (KST < 1 || KST > 6) continue;
        const std::size_t ik = static_cast<std::size_t>(KST - 1);
        const int nws = LSINGLE ? 1 : NWSTAB[ik];
        MetMaxMemo::ClassCase& cls = memo.classes[ik];
        if (!cls.valid) {
            // Stack-height wind speed = U10 times this profile factor.
            cls.profile = HS > 10.0f ? floatmath::pow(HS / 10.0f, PEXP[landUse][ik]) : 1.0f;
            cls.valid = true;
        }
        const float profile = cls.profile;

        // Coefficients that depend on the class and distance but not on the
        // wind speed, computed once per class on first need.
        float syOpen = 0.0f;                  // open-terrain sigma-y at X
        detail::SigmaZAt szOpen(st, X, KST);  // open-terrain sigma-z at X, shared with the wake's
        bool haveOpen = false;
        float syWake = 0.0f;  // SYBLDG at X
        bool haveWake = false;
        // SZBLDG at X for the last decay factor asked (its plume height
        // enters only through the factor, which many speeds share).
        float szWake = 0.0f;
        std::uint32_t szWakeDecay = 0;
        bool haveSzWake = false;
        KeptNotes szWakeNotes;
        // An area source starts from the virtual distance of its initial spread.
        const float syArea = NODW && area ? SIGY(st, X + XVIRTY(st, st.SYINIT, KST), KST) : 0.0f;
        auto openSy = [&] {
            if (!haveOpen) {
                if (!haveLog) {
                    logXKM = floatmath::log(XKM);
                    haveLog = true;
                }
                syOpen = detail::sigyAt(st, XKM, logXKM, KST);
                haveOpen = true;
            }
            return syOpen;
        };
        auto wakeSy = [&] {
            if (!haveWake) {
                syWake = SYBLDG(st, X, KST);
                haveWake = true;
            }
            return syWake;
        };
        auto wakeSz = [&](MetMaxMemo::WindCase& w) {
            const float A = w.decay;
            if (haveSzWake && std::bit_cast<std::uint32_t>(A) == szWakeDecay) {
                szWakeNotes.replay(notes);
                return szWake;
            }
            NoteRecorder kept(notes, szWakeNotes);
            szWake = detail::szBldgDecayed(st, kept, A, X, KST, &w.virtualZ, &szOpen);
            szWakeDecay = std::bit_cast<std::uint32_t>(A);
            haveSzWake = true;
            return szWake;
        };

        // A building within 3 scale lengths: no case is examined.
        if (!NODW && X < 3.0f * BL) {
            r.IDWMAX = IDW_NA;
            return r;
        }

        // Each wind's case. Its concentration (a chain of divisions and
        // exponentials) is worked out after the loop, for all the winds
        // together, and the highest then taken in wind order: apart from
        // the comparison the winds' chains are independent and overlap.
        struct Case {
            float U10, US, HE, ZI, SY, SZ;
            std::int32_t IDW;
        };
        std::array<Case, UTAB.size()> cases;
        for (int i = 0; i < nws; ++i) {
            float U10 = LSINGLE ? UINP : UTAB[static_cast<std::size_t>(i)];
            const bool raised = X > 50000.0f && U10 < 2.0f;
            if (raised) U10 = 2.0f;
            const float US = HS > 10.0f ? U10 * profile : U10;

            MetMaxMemo::WindCase& w = memo.wind(ik, static_cast<std::size_t>(i), raised);
            if (!w.valid || w.usBits != std::bit_cast<std::uint32_t>(US)) {
                w = {};
                w.valid = true;
                w.usBits = std::bit_cast<std::uint32_t>(US);
                w.FINAL = detail::finalRise(st, terms, US, KST);
                w.tip = TIPDOWNWASH(st, US);
                w.momReach = detail::momReach(st, terms, US, KST);
                w.momAtReach = detail::momRise(st, terms, w.momReach, US, KST);
                if (!NODW) {
                    w.HE2 = HS + detail::momRise(st, terms, 2.0f * HB, US, KST);
                    w.decay = SSDECAY(st, w.HE2);
                }
            }
            const float FINAL = w.FINAL;
            // The gradual rise: the buoyant part, or the momentum rise where
            // that is higher. The momentum rise (a power) is worked out only
            // where its bound, momNum / US, lets it be higher.
            const float DHT = detail::gradBuoyant(gradNum, FINAL, US);
            float DH = DHT;
            if (!(DHT >= terms.momNum / US)) {
                // momRise takes min(X, momReach): at or beyond the reach it is
                // the value there.
                const float DHM = X >= w.momReach ? w.momAtReach : detail::momRise(st, terms, X, US, KST);
                DH = std::max(DHT, DHM);
            }

            float HE, SY, SZ;
            std::int32_t IDW;
            bool buoyancySpread = true;
            if (NODW) {
                HE = w.tip + FINAL;
                SY = area ? syArea : openSy();
                SZ = szOpen();
                IDW = IDW_NO;
            } else {
                const float HE2 = w.HE2;
                // Inside the wake: the open-terrain lateral spread for a plume
                // well above the building, the building's own below that.
                auto wakeSpread = [&] {
                    SY = HE2 / HB > 1.2f ? openSy() : wakeSy();
                    SZ = wakeSz(w);
                };
                if (SSCAND && HE2 <= HB + 2.0f * BL) {
                    wakeSpread();
                    HE = HS + std::min(DH, wakeRise(st, terms, notes, X, US, KST, w, cls.wake));
                    buoyancySpread = false;
                    IDW = IDW_SS;
                } else if (HE2 < HB + 1.5f * BL) {
                    wakeSpread();
                    HE = w.tip + DH;
                    IDW = IDW_HS;
                } else {
                    HE = w.tip + FINAL;
                    SY = openSy();
                    SZ = szOpen();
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

            cases[static_cast<std::size_t>(i)] = {U10, US, HE, ZI, SY, SZ, IDW};
        }
        std::array<float, UTAB.size()> conc;
        for (int i = 0; i < nws; ++i) {
            const Case& c = cases[static_cast<std::size_t>(i)];
            conc[static_cast<std::size_t>(i)] = PLUMECONC(st, X, c.HE, c.ZI, c.US, KST, c.SY, c.SZ);
        }
        for (int i = 0; i < nws; ++i) {
            const float C = conc[static_cast<std::size_t>(i)];
            if (C > r.CMAX) {
                const Case& c = cases[static_cast<std::size_t>(i)];
                r.CMAX = C;
                r.U10MAX = c.U10;
                r.USMAX = c.US;
                r.HEMAX = c.HE;
                r.ZIMAX = c.ZI;
                r.KSTMAX = KST;
                r.SYMAX = c.SY;
                r.SZMAX = c.SZ;
                r.IDWMAX = c.IDW;
            }
        }
    }
    return r;
}

}  // namespace valtor
