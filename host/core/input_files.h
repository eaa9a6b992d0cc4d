// The model input files of a scenario, laid out as each model reads them.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/core/scenario.h"

namespace plumehost {

struct InputFile {
    std::string name;     // in the run directory
    std::string content;  // records end with CR LF
};

struct ModelInput {
    std::string program;           // "valtor", "puff", "ktl"
    std::vector<InputFile> files;  // written before the start
    std::string standardInput;     // file fed to standard input, or empty
    std::string marker;            // what "ERROR.OUT" holds before the start
};

// A number as a person would type it, read back as the same float:
// 100, 0.5, 10000000, 1e-07, 1e+20.
std::string number(float v);

std::string valtorAnswers(const ValtorScenario& v);  // "VALTOR.IN"
std::string valtorDistnum(const ValtorScenario& v);  // "DISTNUM"
std::string puffCaseFile(const PuffScenario& p);     // "IPUF.DAT"
std::string ktlInputFile(const KtlScenario& k);      // "KTLIN.DAT"

// Distance evaluations that the automated passes of a scenario make, in
// all and in the first pass as the model counts it for its progress line.
struct ProgressCounts {
    int discrete = 0;
    int automated = 0;
    int firstPassCount = 0;
};
ProgressCounts progressCounts(const ValtorScenario& v);

ModelInput modelInput(const Scenario& s);

// The engine's request for a model input: the files the program would find
// in its directory, VALTOR's answer file as its standard input, the host's
// data in the failure marker, and KTL's message file.
engine::Request engineRequest(const ModelInput& in);

// A fingerprint of what the model is given, so that a finished run can be
// told apart from a run of different input.
std::string inputDigest(const ModelInput& in);

}  // namespace plumehost
