// VALTOR's run in the engine, its program, and the facts of the model that
// hosts need.
#include "engine/model_run.h"
#include "valtor/distances.h"
#include "valtor/metsel.h"
#include "valtor/run.h"
#include "valtor/state.h"

namespace engine {

namespace detail {

namespace {

ValtorValues valtorValues(const ::valtor::RunContext& ctx) {
    ValtorValues v;
    using K = ::valtor::DistanceRecord::Kind;
    for (const auto& r : ctx.distanceRows) {
        ValtorDistance d;
        d.kind = r.kind == K::Automated ? ValtorDistance::Kind::Automated
                 : r.kind == K::Refined ? ValtorDistance::Kind::Refined
                                        : ValtorDistance::Kind::Discrete;
        d.pass = r.pass;
        d.terrainHeight = r.HTER;
        d.distance = r.X;
        d.concentration = r.CMAX;
        d.stabilityClass = r.KST;
        d.wind10m = r.U10;
        d.windStack = r.US;
        d.mixingHeight = r.ZI;
        d.plumeHeight = r.HE;
        d.sigmaY = r.SY;
        d.sigmaZ = r.SZ;
        d.downwash = r.downwash;
        v.distances.push_back(std::move(d));
    }
    for (const auto& r : ctx.complexRows)
        v.complexTerrain.push_back({r.HTER, r.X, r.CM, r.CV, r.HV, r.CS, r.HES, r.KSS, r.U10S, r.USS});
    const auto& m = ctx.summary;
    v.simpleMax = m.CSIMP, v.simpleDistance = m.XSIMP, v.simpleTerrainHeight = m.HSIMP;
    v.complexMax = m.CCMPLX, v.complexDistance = m.XCMPLX, v.complexTerrainHeight = m.HCMPLX;
    for (int i = 0; i < 2; ++i) v.cavityConcentration[i] = m.CAVCON[i], v.cavityLength[i] = m.CAVLEN[i];
    v.fumigationMax = m.CFUMI, v.fumigationDistance = m.XFUMI;
    v.shorelineMax = m.CSHORE, v.shorelineDistance = m.XSHORE;
    return v;
}

class ValtorSteps final : public ModelSteps {
public:
    explicit ValtorSteps(const RunPlace& place) : place_(place), icon_(place.console.sink()) {}

    std::vector<std::string> markerNotCreated(int) override { return stop({"CANNOT CREATE ERROR.OUT"}); }
    std::vector<std::string> displayNotKept(const std::string& problem) override {
        return stop({"CANNOT OPEN " + problem});
    }
    // The reports are complete: VALTOR ends without a word.
    std::vector<std::string> markerNotRemoved(int) override { return {"CANNOT REMOVE ERROR.OUT"}; }

    Outcome run() override {
        Outcome out;
        ::valtor::RunContext ctx;
        ctx.clock = [time = place_.time] { return time; };
        ctx.keepRows = place_.keepValues;
        ctx.valuesOnly = place_.valuesOnly;
        const ::valtor::RunOutcome o = ::valtor::runInDirectory(place_.dir, place_.answers, icon_, ctx);
        out.messages = ctx.stopLines;
        if (o != ::valtor::RunOutcome::Failed && place_.keepValues) out.valtor = valtorValues(ctx);
        if (o == ::valtor::RunOutcome::Completed) out.status = Status::Completed;
        if (o == ::valtor::RunOutcome::PrinterFailed) {
            out.status = Status::PrinterFailed;
            out.messages = {"PRINTER COPY FAILED - THE REPORT IS IN VALTOR.OUT"};
        }
        return out;
    }

private:
    // A stop before the run: the lines on the console as the run writes its stops.
    std::vector<std::string> stop(std::vector<std::string> lines) {
        ::valtor::reportStop(icon_, lines);
        return lines;
    }

    const RunPlace& place_;
    records::DeviceUnit icon_;
};

}  // namespace

Outcome runValtor(const RunPlace& place) {
    ValtorSteps steps(place);
    return runSteps(steps, place);
}

}  // namespace detail

template <>
int runProgram<Model::Valtor>(const char* valuesFile) {
    return detail::runProgramWith(Model::Valtor, detail::runValtor, valuesFile);
}

namespace valtor {

bool fumigationAsked(int IOPT, float releaseHeight, bool areaSource) {
    return ::valtor::fumigationAsked(IOPT, releaseHeight, areaSource);
}

float flareReleaseHeight(float HSTK, float H) { return ::valtor::flareReleaseHeight(HSTK, H); }

float maxSingleWindSpeed(int IST) {
    return IST >= 1 && IST <= 6 ? ::valtor::kMaxSingleSpeed[static_cast<std::size_t>(IST - 1)] : 0.0f;
}

std::span<const float> automatedDistances() { return ::valtor::XAUTO; }

int firstPassCount(float firstXmin) { return ::valtor::firstPassCount(firstXmin); }

std::optional<std::vector<std::string>> distanceRowFields(std::string_view line) {
    static constexpr records::Format kRow(::valtor::kDistanceRow);
    return records::readFields(kRow, line);
}

}  // namespace valtor

}  // namespace engine
