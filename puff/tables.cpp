#include "puff/tables.h"

#include "puff/physics.h"

namespace puff {

namespace {

// The peak search normalises with 2*pi written as 6.28318.
float peakConcentration(float Q, int K, float H, float U, float TS, float SR0, float SZ0, float X) {
    return PUFFCON(Q, H, X, K, U, TS, SZ0, SR0, 6.28318f);
}

}  // namespace

Peak PEAKSRCH(float Q, int K, float H, float U, float TS, float SR0, float SZ0) {
    int R = 1;
    float XP = 0.0f;
    float CP = 0.0f;
    float C = 0.0f;
    float X = 0.01f;
    float DX = 0.01f;

    // Coarse march until the concentration falls; equal values do not count
    // as a fall, so leading zeros are marched over.
    for (;;) {
        CP = C;
        C = peakConcentration(Q, K, H, U, TS, SR0, SZ0, X);
        if (C < CP) break;
        XP = X;
        X = X + DX;
        if (R == 1 && X > 0.192f) {
            R = 2;
            X = 0.2f;
            DX = 0.1f;
        } else if (R == 2 && X > 3.92f) {
            R = 3;
            X = 4.0f;
            DX = 1.0f;
        } else if (R == 3 && X > 19.2f) {
            R = 4;
            X = 20.0f;
            DX = 10.0f;
        } else if (R == 4 && X > 305.0f) {
            return {999.0f, 99.0f};
        }
    }

    // Refinement: at every fall the step shrinks tenfold and the direction
    // reverses, the first time towards the source.
    // A refinement run spans one step of the coarser grid, about ten steps;
    // the bound only ends a run whose values never compare (not finite).
    constexpr int maxSteps = 100000;
    bool backwards = false;
    for (;;) {
        if (DX <= 0.001f) return {XP, CP};
        DX = 0.1f * DX;
        backwards = !backwards;
        for (int step = 0; step < maxSteps; ++step) {
            XP = X;
            CP = C;
            const float next = backwards ? X - DX : X + DX;
            // A step to the source or behind it is a fall: the search stays
            // at the last positive distance. Visited distances lie on the
            // grid of the step, so anything below half a step is the source
            // itself, reached with rounding.
            if (next < 0.5f * DX) break;
            X = next;
            C = peakConcentration(Q, K, H, U, TS, SR0, SZ0, X);
            if (C < CP) break;
        }
    }
}

Choice chooseCategory(const std::array<Candidate, 3>& cand) {
    Choice r;
    r.C = cand[0].C;
    for (const Candidate& c : cand) {
        if (c.C > r.C) r.C = c.C;
    }
    for (int k = 0; k < 3; ++k) {
        if (cand[k].C == r.C) {
            r.X = cand[k].X;
            r.L = kCategoryLetter[k];
        }
    }
    return r;
}

float summaryHeight(float HREL) { return HREL <= 1.0f ? 0.0f : HREL; }

void table1Step(Tables& t, int I, const SummaryCase& c) {
    const float TS = TSTAB[I];
    if (c.H == 0.0f) {
        t.CMAX[I] = PUFFCON(c.Q, 0.0f, c.DMIN, 3, UREF, TS, c.SZ0, c.SR0);
        t.XCMAX[I] = c.DMIN;
        t.LCMAX[I] = 'S';
        return;
    }

    const Peak p1 = PEAKSRCH(c.Q, 1, c.H, UREF, TS, c.SR0, c.SZ0);
    if (!(c.DMIN > p1.XP)) {
        // The unstable peak lies beyond DMIN: it is the answer on its own.
        t.CMAX[I] = p1.CP;
        t.XCMAX[I] = p1.XP;
        t.LCMAX[I] = 'U';
        return;
    }

    const float CU = PUFFCON(c.Q, c.H, c.DMIN, 1, UREF, TS, c.SZ0, c.SR0);
    const Peak p2 = PEAKSRCH(c.Q, 2, c.H, UREF, TS, c.SR0, c.SZ0);
    const Peak p3 = PEAKSRCH(c.Q, 3, c.H, UREF, TS, c.SR0, c.SZ0);
    std::array<Candidate, 3> cand;
    if (c.DMIN > p2.XP && c.DMIN > p3.XP) {
        // Every peak lies before DMIN: the highest value at DMIN itself.
        cand = {{{CU, c.DMIN},
                 {PUFFCON(c.Q, c.H, c.DMIN, 2, UREF, TS, c.SZ0, c.SR0), c.DMIN},
                 {PUFFCON(c.Q, c.H, c.DMIN, 3, UREF, TS, c.SZ0, c.SR0), c.DMIN}}};
    } else if (p2.XP > c.DMIN && p3.XP > c.DMIN) {
        cand = {{{CU, c.DMIN}, {p2.CP, p2.XP}, {p3.CP, p3.XP}}};
    } else {
        const float CN = PUFFCON(c.Q, c.H, c.DMIN, 2, UREF, TS, c.SZ0, c.SR0);
        cand = {{{CU, c.DMIN}, {CN, c.DMIN}, {p3.CP, p3.XP}}};
    }
    const Choice ch = chooseCategory(cand);
    t.CMAX[I] = ch.C;
    t.XCMAX[I] = ch.X;
    t.LCMAX[I] = ch.L;
}

void table2Step(Tables& t, int I, int J, float X, const SummaryCase& c) {
    const float TS = TSTAB[I];
    if (c.H == 0.0f) {
        t.CDIST[I][J] = PUFFCON(c.Q, 0.0f, X, 3, UREF, TS, c.SZ0, c.SR0);
        t.LDIST[I][J] = 'S';
        return;
    }
    // Once the unstable puff (without its initial spread) reaches ZLIM it
    // is taken as mixed below ZREF; the other categories keep reflection.
    const Spread s = PUFFSIG(X, 1);
    const float CU = s.SZ < ZLIM ? PUFFCON(c.Q, c.H, X, 1, UREF, TS, c.SZ0, c.SR0)
                                 : PUFFMIX(c.Q, c.H, X, 1, UREF, TS, c.SR0, ZREF);
    const float CN = PUFFCON(c.Q, c.H, X, 2, UREF, TS, c.SZ0, c.SR0);
    const float CS = PUFFCON(c.Q, c.H, X, 3, UREF, TS, c.SZ0, c.SR0);
    const Choice ch = chooseCategory({{{CU, X}, {CN, X}, {CS, X}}});
    t.CDIST[I][J] = ch.C;
    t.LDIST[I][J] = ch.L;
}

void blankStep(Tables& t) {
    for (int I = 0; I < NTIME; ++I) {
        for (int J = 0; J < NDIST; ++J) {
            if (t.CDIST[I][J] == 0.0f) t.LDIST[I][J] = ' ';
        }
    }
}

}  // namespace puff
