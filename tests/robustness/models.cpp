/*
 * Builds the description of a program by name, lays its input files out in a sandbox and judges
 * from the console whether a run ended with that program's own failure message. A test takes a
 * Model by value, may add or erase inputs in its copy, passes it to putInputs and runs the program
 * there. The Outcome then goes to failureMessageProblem with the same Model, whose name picks the
 * rule. For KTL the rule rests on the records cut from the ErMsg.Dat that is also given to the
 * program as input.
 */
#include "models.h"

#include <fstream>
#include <sstream>

#include "run_dir.h"
#include "textdisplay/console.h"
#include "textdisplay/display.h"

namespace robust {

namespace {

std::string input(const std::string& model, const std::string& name) {
    return testsupport::readBytes(fs::path(ROBUST_INPUTS) / model / name);
}

// The display a failed PUFF run leaves: its message on rows 3 and 4.
std::string failedRunDisplay() {
    textdisplay::Display d;
    d.moveTo(3, 1);
    d.write("ERROR IN IPUF.DAT: line 4, QMASS is not a number: \"5OOO.\"\r\n");
    d.write("Stop - Program terminated.\r\n");
    return textdisplay::encodeImage(d);
}

}  // namespace

// An unknown name gives a Model with nothing but its name set; its empty program makes the tests
// skip it.
Model model(const std::string& name) {
    Model m;
    m.name = name;
    if (name == "valtor") {
        m.program = ROBUST_VALTOR;
        m.inputs = {{"VALTOR.IN", input("valtor", "VALTOR.IN")}, {"DISTNUM", input("valtor", "DISTNUM")}};
        m.stdinFile = "VALTOR.IN";
        m.outputs = {"VALTOR.OUT", "VALTOR.DAT", "GRAPH.FIL", "VALTOR1.OUT", "VALTOR2.OUT", "VALTOR3.OUT"};
    } else if (name == "puff") {
        m.program = ROBUST_PUFF;
        m.inputs = {{"IPUF.DAT", input("puff", "IPUF.DAT")}};
        m.outputs = {"PUFF.OUT", "GRAPH.FIL"};
    } else if (name == "ktl") {
        m.program = ROBUST_KTL;
        m.inputs = {{"KTLIN.DAT", input("ktl", "KTLIN.DAT")},
                    {"ErMsg.Dat", testsupport::readBytes(ROBUST_ERMSG)},
                    {kMarker, "Data sent to the model by the host\r\n"}};
        m.outputs = {"graph.fil", "KTL.OUT"};
        m.hostWritesMarker = true;
    } else if (name == "faultbox") {
        // The marker starts at 8000 + 2 = 8002 bytes, 190 short of two 4096-byte pages.
        m.program = ROBUST_FAULTBOX;
        // The data the host sent to the failed model: two whole pages less a
        // little, so that the four captured lines cross into a third page.
        m.inputs = {{textdisplay::kImageFile, failedRunDisplay()}, {kMarker, std::string(8000, 'H') + "\r\n"}};
        // The marker is input and output at once, so its mere presence after a run proves nothing;
        // tests compare its contents or size.
        m.outputs = {kMarker};
        m.hostWritesMarker = true;
    }
    return m;
}

void putInputs(const Sandbox& box, const Model& m) {
    for (const auto& [name, bytes] : m.inputs) box.put(name, bytes);
}

std::vector<std::string> messageRecords() {
    const std::string file = testsupport::readBytes(ROBUST_ERMSG);
    std::vector<std::string> records;
    // Records are 35 bytes each with no separator; a shorter tail still counts as a record.
    for (std::size_t at = 0; at < file.size(); at += 35) {
        std::string r = file.substr(at, 35);
        // The explicit length 2 keeps the NUL in the set; without it the literal would end at the
        // blank and NUL padding would stay in the record.
        const auto b = r.find_first_not_of(" \0", 0, 2);
        if (b == std::string::npos) continue;
        const auto e = r.find_last_not_of(" \0", std::string::npos, 2);
        records.push_back(r.substr(b, e - b + 1));
    }
    return records;
}

std::string failureMessageProblem(const Model& m, const Outcome& o) {
    const std::vector<std::string> shown = lines(o.console);
    if (shown.empty()) return "nothing on the console";
    const std::string& last = shown.back();
    if (m.name == "valtor" || m.name == "puff") {
        if (last.find("Stop - Program terminated.") == std::string::npos) return "last line: " + last;
        if (shown.size() < 2) return "no message before the stop";
        const std::string& message = shown[shown.size() - 2];
        // The size test comes first because size() - 10 would wrap on a shorter line and substr
        // would throw. "96 % Complete" has 13 characters, so its tail from 3 matches.
        if (message.size() >= 10 && message.substr(message.size() - 10) == "% Complete")
            return "no message before the stop, only the progress line";
        return {};
    }
    // rfind from position 0 is a prefix test: for a record R, "R" and "R (detail)" pass, "R
    // detail" does not.
    if (m.name == "ktl") {
        // A record, or a record with its detail in parentheses.
        for (const auto& r : messageRecords())
            if (last == r || (last.rfind(r + " (", 0) == 0 && last.back() == ')')) return {};
        return "last line is no record of ErMsg.Dat: " + last;
    }
    // FAULTBOX: after the plain warning, a line that says what became of
    // the captured lines.
    if (last.find(kMarker) == std::string::npos || last.find("'ERROR.OUT'") != std::string::npos ||
        last.find("Data sent to the Model") != std::string::npos)
        return "last line: " + last;
    // Reached when the last line names the marker without single quotes around it, so a run that
    // stopped at the warning does not pass.
    return {};
}

}  // namespace robust
