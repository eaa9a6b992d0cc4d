// The four programs as the robustness tests run them: their input files
// (a normal run of each), the files a normal run writes, and how each one
// shows that a run failed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sandbox.h"

namespace robust {

struct Model {
    std::string name;
    std::string program;                        // empty when it is not built
    std::map<std::string, std::string> inputs;  // file name -> bytes
    std::string stdinFile;                      // answer file on standard input
    std::vector<std::string> outputs;           // files a normal run writes
    bool hostWritesMarker = false;              // "ERROR.OUT" is one of the inputs
};

inline constexpr const char* kMarker = "ERROR.OUT";

// "valtor", "puff", "ktl" or "faultbox".
Model model(const std::string& name);

// Writes every input of the model into the sandbox.
void putInputs(const Sandbox& box, const Model& m);

// Why the console does not end with the model's failure message; empty
// when it does. VALTOR and PUFF end with a message line and "Stop -
// Program terminated.", KTL with a record of "ErMsg.Dat" (its detail in
// parentheses after it, if any), FAULTBOX with a line about "ERROR.OUT"
// after its warning.
std::string failureMessageProblem(const Model& m, const Outcome& o);

// The message records of "ErMsg.Dat" as KTL shows them (blanks trimmed).
std::vector<std::string> messageRecords();

}  // namespace robust
