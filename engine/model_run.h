// Internal to the engine: the run of one model on a run directory and a
// console, the same for an in-process run (engine.cpp) and for a program
// (program.cpp). Each model's run is in a source of its own (valtor.cpp,
// puff.cpp, ktl.cpp), so that a program's link takes its own model alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "platform/run_directory.h"
#include "records/records.h"
#include "textdisplay/console.h"

namespace engine::detail {

inline constexpr const char* kMarker = "ERROR.OUT";

// What a model run leaves besides its files.
struct Outcome {
    Status status = Status::Failed;
    std::vector<std::string> messages;
    std::optional<ValtorValues> valtor;
    std::optional<PuffValues> puff;
    std::optional<KtlValues> ktl;
};

// Where a model runs and what it is given.
struct RunPlace {
    platform::RunDirectory& dir;
    textdisplay::Console& console;
    records::LineSource& answers;  // VALTOR's answers
    platform::LocalTime time;      // of the page headers
    // The errno value of the failure marker's creation: 0 when it was made
    // or is not the model's to make.
    int markerError = 0;
    // The values behind the reports are gathered into the outcome
    // (in-process runs); a program needs only its files and status.
    bool keepValues = false;
    // The run is made for its values alone (Request::valuesOnly): no
    // report, plot or echo file, nothing on the console.
    bool valuesOnly = false;
};

// ---- the failure marker, the same for every model
//
// VALTOR and PUFF create "ERROR.OUT" before anything else when it is
// missing (an existing one, the host's data in it, is left as it is); KTL
// expects the host to have made it. Every model removes it as the very
// last step of a normal end, and only then; a marker that cannot be made
// or removed fails the run, in each model's own words.

// Creates the marker when model `m` does: 0 or the errno value.
int createMarker(Model m, platform::RunDirectory& dir);

// One model's run and its own words for the failures around it.
class ModelSteps {
public:
    // The model's message lines (written to its console as it writes a
    // failure) when the marker could not be made (errno `error`), when the
    // display image cannot be kept (`problem` names what stands at its
    // name) and when the marker could not be removed.
    virtual std::vector<std::string> markerNotCreated(int error) = 0;
    virtual std::vector<std::string> displayNotKept(const std::string& problem) = 0;
    virtual std::vector<std::string> markerNotRemoved(int error) = 0;
    // The model's run proper.
    virtual Outcome run() = 0;

protected:
    ~ModelSteps() = default;
};

// A model's run within the frame every model shares: a marker that could
// not be made, then a display image that cannot be kept (the host's failure
// display reads the messages from it) fail the run before the model starts;
// after a normal end the marker is removed, and a removal that fails turns
// the run into a failure without values.
Outcome runSteps(ModelSteps& model, const RunPlace& place);

// Each model's run (valtor.cpp, puff.cpp, ktl.cpp).
Outcome runValtor(const RunPlace& place);
Outcome runPuff(const RunPlace& place);
Outcome runKtl(const RunPlace& place);

// The program of model `m` in the current directory, its run `run`
// (program.cpp): returns the exit status. With a `valuesFile` name, a
// complete run also writes its values there (values_file.h).
int runProgramWith(Model m, Outcome (*run)(const RunPlace&), const char* valuesFile);

}  // namespace engine::detail
