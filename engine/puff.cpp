// PUFF's run in the engine and its program.
#include "engine/model_run.h"
#include "puff/program.h"

namespace engine {

namespace detail {

namespace {

// In the units of the plot file, scaled as the model scales its plot
// numbers: micrograms and metres.
PuffValues puffValues(const puff::Program& run) {
    PuffValues v;
    const puff::SummaryValues& s = run.summaryValues();
    for (float x : s.distances) v.distances.push_back(x * 1000.0f);
    for (int i = 0; i < puff::NTIME; ++i) {
        const auto k = static_cast<std::size_t>(i);
        PuffSamplingTime& t = v.times[i];
        t.maxConcentration = s.tables.CMAX[k] * 1.0E6f;
        t.maxDistance = s.tables.XCMAX[k] * 1000.0f;
        t.stability = s.tables.LCMAX[k];
        for (std::size_t j = 0; j < static_cast<std::size_t>(puff::NDIST); ++j) {
            t.concentrations.push_back(s.tables.CDIST[k][j] * 1.0E6f);
            t.stabilities.push_back(s.tables.LDIST[k][j]);
        }
    }
    v.selected = run.state().ISEL;
    v.minimumDistance = run.state().DMIN * 1000.0f;
    return v;
}

class PuffSteps final : public ModelSteps {
public:
    PuffSteps(const RunPlace& place, records::Unit& icon)
        : keepValues_(place.keepValues), run_(place.dir, icon, place.valuesOnly) {}

    std::vector<std::string> markerNotCreated(int error) override {
        run_.markerNotCreated(error);
        return {run_.message()};
    }
    std::vector<std::string> displayNotKept(const std::string& problem) override {
        run_.displayNotKept(problem);
        return {run_.message()};
    }
    std::vector<std::string> markerNotRemoved(int error) override {
        run_.markerNotRemoved(error);
        return {run_.message()};
    }

    Outcome run() override {
        Outcome out;
        if (run_.run()) {
            if (run_.summaryWritten()) {
                out.status = Status::Completed;
                if (keepValues_) out.puff = puffValues(run_);
            }
            // The stop code ends the cases without a summary: the marker
            // stays and the run is not complete.
            else
                out.messages = {"Stop - Program terminated."};
        } else {
            out.messages = {run_.message()};
        }
        return out;
    }

private:
    bool keepValues_;
    puff::Program run_;
};

}  // namespace

Outcome runPuff(const RunPlace& place) {
    records::DeviceUnit icon(place.console.sink());
    PuffSteps steps(place, icon);
    Outcome out = runSteps(steps, place);
    icon.close();
    return out;
}

}  // namespace detail

template <>
int runProgram<Model::Puff>(const char* valuesFile) {
    return detail::runProgramWith(Model::Puff, detail::runPuff, valuesFile);
}

}  // namespace engine
