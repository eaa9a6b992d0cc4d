#include "engine/model_run.h"

namespace engine::detail {

int createMarker(Model m, platform::RunDirectory& dir) { return m != Model::Ktl ? dir.createIfMissing(kMarker) : 0; }

Outcome runSteps(ModelSteps& model, const RunPlace& place) {
    Outcome out;
    if (place.markerError != 0) {
        out.messages = model.markerNotCreated(place.markerError);
        return out;
    }
    if (const std::string& problem = place.console.imageProblem(); !problem.empty()) {
        out.messages = model.displayNotKept(problem);
        return out;
    }
    out = model.run();
    if (out.status != Status::Failed) {
        if (const int e = place.dir.remove(kMarker); e != 0) {
            out.status = Status::Failed;
            out.valtor.reset();
            out.puff.reset();
            out.ktl.reset();
            out.messages = model.markerNotRemoved(e);
        }
    }
    return out;
}

}  // namespace engine::detail
