#include "puff/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "puff/run.h"

namespace puff {

namespace {

std::string reason() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

}  // namespace

void Program::failure(const std::string& message) {
    records::write(console_, R"(1X, A)", message);
    records::write(console_, R"(' Stop - Program terminated.')");
}

bool Program::createMarker() {
    // An existing marker, the host's data in it, is left as it is.
    std::error_code ec;
    if (std::filesystem::exists(MARKER_FILE, ec)) return true;
    errno = 0;
    std::FILE* f = std::fopen(MARKER_FILE, "ab");
    if (f == nullptr || std::fclose(f) != 0) {
        failure(std::string("ERROR CREATING ") + MARKER_FILE + ": " + reason());
        return false;
    }
    return true;
}

bool Program::openCaseFile() {
    std::error_code ec;
    if (std::filesystem::is_directory(CASE_FILE, ec)) {
        failure(std::string("ERROR OPENING ") + CASE_FILE + ": it is a directory");
        return false;
    }
    errno = 0;
    caseFile_.open(CASE_FILE, std::ios::binary);
    if (!caseFile_.is_open()) {
        failure(std::string("ERROR OPENING ") + CASE_FILE + ": " + reason());
        return false;
    }
    return true;
}

bool Program::openOutputs() {
    for (auto [unit, name] : {std::pair{&report_, REPORT_FILE}, std::pair{&graph_, GRAPH_FILE}}) {
        errno = 0;
        if (!unit->open(name)) {
            failure(std::string("ERROR CREATING ") + name + ": " + reason());
            return false;
        }
    }
    return true;
}

bool Program::runCases() {
    Units units{report_, graph_, console_};
    CaseReader reader(caseFile_);
    try {
        summaryWritten_ = puff::runCases(reader, state_, units) == RunEnd::Summary;
        return true;
    } catch (const std::exception& e) {
        // Input errors, arithmetic failures of the summary and any other
        // fault end through the failure path, leaving the marker.
        failure(e.what());
        return false;
    }
}

bool Program::closeOutputs() {
    report_.close();
    graph_.close();
    for (auto [unit, name] : {std::pair{&report_, REPORT_FILE}, std::pair{&graph_, GRAPH_FILE}}) {
        if (unit->failed()) {
            failure(std::string("ERROR WRITING ") + name);
            return false;
        }
    }
    return true;
}

bool Program::removeMarker() {
    errno = 0;
    if (std::remove(MARKER_FILE) != 0) {
        failure(std::string("ERROR REMOVING ") + MARKER_FILE + ": " + reason());
        return false;
    }
    return true;
}

}  // namespace puff
