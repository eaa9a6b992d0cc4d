#include "ktl/compute.h"

#include "ktl/real.h"

namespace ktl {
namespace {

const Real kGravity = 9.8f;                  // m/s2
const Real kAirDensityNumerator = 352.534f;  // kg K / m3
const Real kAirMolWeight = 29.0f;            // g/mol, in the exhaust density
const Real kMixAirMolWeight = 28.96f;        // g/mol, in the touchdown mixture
const Real kDenseRichardson = 30.0f;
const Real kDenseTouchdownExcess = 0.005f;

// The one dense case (j, s) with denseFlag 1: rise, dilution, touchdown.
void touchdownCase(KtlRun& run, int j, int s) {
    const KtlInput& in = run.input;
    const Real D = in.stackDiameter;
    const Real H = in.stackHeight;
    const Real T = in.ambientTemps[s];
    const Real mw = in.exhaustMolWeight;
    const Real rhoE = run.exhaustDensity;
    const Real rhoA = run.airDensity[s];
    const Real froude = run.froude[s];

    const Real sw = run.stackWind[j][s];
    const Real vr = Real(in.exitVelocity) / sw;
    run.velocityRatio[j][s] = vr.value();
    const Real rise = power(vr, 0.333f) * power(run.densityRatio[s], 0.333f) * power(froude, 0.667f) * D * 1.32f;
    run.plumeRise[j][s] = rise.value();
    const Real dh = rise > Real(run.maxRise[s]) ? Real(run.maxRise[s]) : rise;
    run.cappedRise[j][s] = dh.value();

    const Real dil = power(dh, 1.85f) * sw * power(D, 0.15f) / (T * in.exhaustMassFlow * 52.5675f) * mw * 298.0f;
    run.dilution[j][s] = dil.value();
    const Real mixMw = ((dil - 1.0f) * kMixAirMolWeight + mw) / dil;
    run.mixMolWeight[j][s] = mixMw.value();
    const Real mixT = T - (T - in.exitTemperature) / (dil * mixMw) * mw;
    run.mixTemperature[j][s] = mixT.value();
    const Real excess = mixMw * T / (mixT * kMixAirMolWeight) - 1.0f;
    run.touchdownExcess[j][s] = excess.value();
    if (excess <= kDenseTouchdownExcess) {
        run.denseFlag[j][s] = 0;
        run.touchdownConc[j][s] = 0;
        run.touchdownDistance[j][s] = 0;
        return;
    }

    // Squares and cubes are real powers here like every other power of the
    // dense-gas equations; powf and a product can differ in the last bit.
    const Real riseDist = power(froude, 2.0f) / vr * D;
    run.riseDistance[j][s] = riseDist.value();
    const Real ct = power(2.0f * dh + H, -1.95f) / (power(D, 0.05f) * sw) * in.emissionRate * 5.1E9f;
    run.touchdownConc[j][s] = ct.value();
    const Real wf = sw * power(rhoA / ((rhoE - rhoA) * D * kGravity), 0.5f);
    run.windFroude[j][s] = wf.value();
    const Real phi = power(power(dh / D, 3.0f) * (power(H / dh + 2.0f, 3.0f) - 1.0f), 0.5f);
    const Real xt = riseDist + wf * power(vr, -0.5f) * phi * D * 0.56f;
    run.touchdownDistance[j][s] = xt.value();
    run.denseEndDistance[j][s] = (xt * power(Real(run.conc5000) / ct, -1.538f)).value();
}

void raiseMax(KtlRun& run, float c, int j, int s, float x) {
    if (c > run.maxConc) {
        run.maxConc = c;
        run.maxWindIndex = j;
        run.maxStabilityIndex = s;
        run.maxDistance = x;
    }
}

}  // namespace

void preliminaries(KtlRun& run) {
    const KtlInput& in = run.input;
    const Real duration = in.releaseDuration;
    const Real averaging = in.averagingTime;
    Real factor = duration / averaging;
    if (duration > averaging) {
        factor = 1.0f;
        if (averaging < 60.0f) factor = power(Real(60.0f) / averaging, 0.2f);
    }
    run.averagingFactor = factor.value();
    const Real rhoE = Real(in.exhaustMolWeight) / (Real(in.exitTemperature) * kAirMolWeight) * kAirDensityNumerator;
    run.exhaustDensity = rhoE.value();
    run.conc5000 = (Real(in.pollutantMolWeight) / 0.024513947f * 5000.0f).value();
    for (int s = 1; s <= kClasses; ++s) {
        const Real rhoA = kAirDensityNumerator / in.ambientTemps[s];
        run.airDensity[s] = rhoA.value();
        const Real excess = (rhoE - rhoA) / rhoA;
        run.densityExcess[s] = excess.value();
        if (excess <= 0.0f)
            for (int j = 1; j <= in.winds(); ++j) run.denseFlag[j][s] = 0;
    }
}

void richardsonNumbers(KtlRun& run) {
    const KtlInput& in = run.input;
    for (int s = 1; s <= kClasses; ++s) {
        for (int j = 1; j <= in.winds(); ++j) {
            const Real sw = Real(in.windSpeeds[j]) * power(Real(in.stackHeight) / 10.0f, run.windExponent[s]);
            run.stackWind[j][s] = sw.value();
            const Real u = in.windSpeeds[j];
            const Real ri = Real(run.densityExcess[s]) /
                            (power(u, 2.0f) * power(run.frictionRatio[s], 2.0f) * sw * run.exhaustDensity *
                             in.stackDiameter) *
                            kGravity * in.exhaustMassFlow;
            run.richardson[j][s] = ri.value();
            if (ri > kDenseRichardson) run.denseFlag[j][s] = 1;
        }
    }
}

void impossibleCombinations(KtlRun& run) {
    for (int j = 1; j <= run.input.winds(); ++j) {
        const float u = run.input.windSpeeds[j];
        const bool impossible[kClasses + 1] = {false,    u >= 3.1f, u >= 5.1f, false, false, u < 2.0f || u > 5.0f,
                                               u >= 3.1f};
        for (int s = 1; s <= kClasses; ++s)
            if (impossible[s]) run.denseFlag[j][s] = 2;
    }
}

bool allNonDense(const KtlRun& run) {
    int nonDense = 0;
    for (int j = 1; j <= run.input.winds(); ++j)
        for (int s = 1; s <= kClasses; ++s)
            if (run.denseFlag[j][s] != 1) ++nonDense;
    return nonDense == run.input.winds() * kClasses;
}

void touchdown(KtlRun& run) {
    const KtlInput& in = run.input;
    for (int s = 1; s <= kClasses; ++s) {
        if (run.densityExcess[s] > 0.0f) {
            const Real rhoE = run.exhaustDensity;
            const Real rhoA = run.airDensity[s];
            const Real D = in.stackDiameter;
            const Real froude = Real(in.exitVelocity) * power(rhoE / ((rhoE - rhoA) * D * kGravity), 0.5f);
            run.froude[s] = froude.value();
            run.densityRatio[s] = (rhoE / rhoA).value();
            run.maxRise[s] = (froude * D * 2.96f).value();
        }
        for (int j = 1; j <= in.winds(); ++j) {
            if (run.denseFlag[j][s] != 1) {
                run.touchdownConc[j][s] = 0;
                run.touchdownDistance[j][s] = 0;
                continue;
            }
            touchdownCase(run, j, s);
        }
    }
}

void receptorConcentrations(KtlRun& run) {
    const KtlInput& in = run.input;
    run.maxConc = 0;
    run.maxWindIndex = 0;
    run.maxStabilityIndex = 0;
    run.maxDistance = 0;
    for (int s = 1; s <= kClasses; ++s) {
        for (int k = 1; k <= in.receptors(); ++k) {
            for (int j = 1; j <= in.winds(); ++j) {
                if (run.denseFlag[j][s] != 1) continue;
                const Real x = in.receptorDistances[k];
                const Real xt = run.touchdownDistance[j][s];
                const Real ct = run.touchdownConc[j][s];
                if (k == 1 && x <= xt) {
                    // Touchdown at or beyond the fenceline: the touchdown
                    // value is the offsite maximum candidate.
                    raiseMax(run, ct.value(), j, s, xt.value());
                    continue;
                }
                if (k > 1 && x < xt) continue;
                if (run.denseEndDistance[j][s] < xt.value()) run.denseEndDistance[j][s] = xt.value();
                const Real xe = run.denseEndDistance[j][s];
                float& c = run.receptorConc[j][s][k];
                if (x >= xe) {
                    c = (ct * power(xe / xt, -0.65f) * power(x / xe, -1.7f)).value();
                } else {
                    c = (ct * power(x / xt, -0.65f)).value();
                    if (k != 1) continue;
                }
                raiseMax(run, c, j, s, x.value());
            }
        }
    }
}

void worstCases(KtlRun& run) {
    const KtlInput& in = run.input;
    for (int k = 1; k <= in.receptors(); ++k) {
        run.worstConc[k] = 0;
        run.worstWind[k] = in.windSpeeds[1];
        run.worstStability[k] = 1;
        for (int j = 1; j <= in.winds(); ++j) {
            for (int s = 1; s <= kClasses; ++s) {
                if (run.receptorConc[j][s][k] >= run.worstConc[k]) {
                    run.worstConc[k] = run.receptorConc[j][s][k];
                    run.worstWind[k] = in.windSpeeds[j];
                    run.worstStability[k] = s;
                }
            }
        }
    }
}

void compute(KtlRun& run, const Progress& progress) {
    preliminaries(run);
    progress("10 % Complete");
    richardsonNumbers(run);
    progress("20 % Complete");
    impossibleCombinations(run);
    progress("30 % Complete");
    run.neutralOnly = allNonDense(run);
    progress("35 % Complete");
    if (!run.neutralOnly) touchdown(run);
    progress("45 % Complete");
    receptorConcentrations(run);
    progress("60 % Complete");
    worstCases(run);
}

}  // namespace ktl
