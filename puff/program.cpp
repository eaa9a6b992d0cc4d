#include "puff/program.h"

#include <cstring>
#include <exception>
#include <string>

#include "puff/run.h"

namespace puff {

namespace {

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

void Program::failure(const std::string& message) {
    message_ = message;
    if (valuesOnly_) return;
    records::write(console_, R"(1X, A)", message);
    records::write(console_, R"(' Stop - Program terminated.')");
}

void Program::displayNotKept(const std::string& problem) { failure("ERROR OPENING " + problem); }

void Program::markerNotCreated(int error) {
    failure(std::string("ERROR CREATING ") + kMarkerFile + ": " + reason(error));
}

bool Program::run() {
    try {
        openCaseFile();
        openOutputs();
        runCases();
        closeOutputs();
        return true;
    } catch (const Stop& stop) {
        failure(stop.message);
        return false;
    }
}

void Program::openCaseFile() {
    int error = 0;
    auto text = dir_.read(kCaseFile, error);
    if (!text) {
        // Only a file that cannot be read is asked whether it is a folder.
        if (dir_.isFolder(kCaseFile)) throw Stop{std::string("ERROR OPENING ") + kCaseFile + ": it is a directory"};
        throw Stop{std::string("ERROR OPENING ") + kCaseFile + ": " + reason(error)};
    }
    caseText_ = std::move(*text);
}

void Program::openOutputs() {
    if (valuesOnly_) return;
    for (const char* name : {kReportFile, kGraphFile})
        if (const int error = dir_.create(name); error != 0)
            throw Stop{std::string("ERROR CREATING ") + name + ": " + reason(error)};
    outputsOpen_ = true;
}

void Program::runCases() {
    records::NullUnit none;
    Units units = valuesOnly_ ? Units{none, none, none} : Units{report_, graph_, console_};
    records::TextLines caseFile(caseText_);
    CaseReader reader(caseFile);
    try {
        summaryWritten_ = puff::runCases(reader, state_, units, &summary_) == RunEnd::Summary;
    } catch (const std::exception& e) {
        // Input errors, arithmetic failures of the summary and any other
        // fault end through the failure path, leaving the marker; the pages
        // written before stay in the files.
        writeOutputs();
        throw Stop{e.what()};
    }
}

// Write results are ignored here, so the error that ended the case loop stays the one reported.
void Program::writeOutputs() {
    if (!outputsOpen_) return;
    outputsOpen_ = false;
    for (auto [unit, name] : {std::pair{&report_, kReportFile}, std::pair{&graph_, kGraphFile}})
        dir_.write(name, unit->bytes());
}

void Program::closeOutputs() {
    if (!outputsOpen_) return;
    outputsOpen_ = false;
    const char* failed = nullptr;
    // The second file is still written when the first fails, and the message names the first
    // failure.
    for (auto [unit, name] : {std::pair{&report_, kReportFile}, std::pair{&graph_, kGraphFile}})
        if (dir_.write(name, unit->bytes()) != 0 && failed == nullptr) failed = name;
    if (failed) throw Stop{std::string("ERROR WRITING ") + failed};
}

void Program::markerNotRemoved(int error) {
    failure(std::string("ERROR REMOVING ") + kMarkerFile + ": " + reason(error));
}

}  // namespace puff
