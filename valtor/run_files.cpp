/*
 * Gathers the outputs of a run in memory and writes each one whole to the run directory at a few
 * fixed points. open() comes first, assemble() then writes all but "VALTOR.DAT", and finish()
 * writes that one last. The steps share opened_: a name enters it when its file is created and
 * leaves it at the first write, which tells flushAfterFailure() what is still owed.
 */
#include "valtor/run_files.h"

#include <algorithm>
#include <memory>

#include "valtor/io.h"
#include "valtor/report.h"

namespace valtor {

namespace {

constexpr const char* kParts[3] = {"VALTOR1.OUT", "VALTOR2.OUT", "VALTOR3.OUT"};

}  // namespace

std::string diskBytes(const std::vector<std::string>& records) {
    // Two more per record for CR LF, so one reservation is enough: "AB" and "" need 4 + 2 = 6
    // bytes.
    std::size_t size = 0;
    for (const auto& r : records) size += r.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const auto& r : records) {
        bytes += r;
        bytes += "\r\n";
    }
    return bytes;
}

bool RunFiles::open(std::string& failed) {
    for (const char* name : {"VALTOR.OUT", "VALTOR.DAT", "GRAPH.FIL", kParts[0], kParts[1], kParts[2]}) {
        if (dir_.create(name) != 0) {
            failed = name;
            return false;
        }
        // Listed only once created: if "GRAPH.FIL" fails, opened_ holds just "VALTOR.OUT" and
        // "VALTOR.DAT".
        opened_.emplace_back(name);
    }
    int error = 0;
    auto text = dir_.read("DISTNUM", error);
    if (!text) {
        failed = "DISTNUM";
        return false;
    }
    distnum = std::move(*text);
    return true;
}

int RunFiles::writeBytes(const char* name, std::string_view bytes) {
    // The name goes before the result is known, so flushAfterFailure() does not retry a file whose
    // write failed.
    opened_.erase(std::remove(opened_.begin(), opened_.end(), name), opened_.end());
    return dir_.write(name, bytes);
}

void RunFiles::assemble() {
    const records::BytesUnit* parts[3] = {&ihdr, &isum, &idet};
    for (int i = 0; i < 3; ++i)
        if (writeBytes(kParts[i], parts[i]->bytes()) != 0) throw RunStop{{std::string("CANNOT WRITE ") + kParts[i]}};
    // The joined report goes to its file straight from the parts; its
    // records are laid out in `iout` only when a printer copy asks for them.
    if (writeBytes("VALTOR.OUT", reportFileBytes({ihdr, isum, idet})) != 0) throw RunStop{{"CANNOT WRITE VALTOR.OUT"}};
    if (writeBytes("GRAPH.FIL", igrf.bytes()) != 0) throw RunStop{{"CANNOT WRITE GRAPH.FIL"}};
}

bool RunFiles::print() {
    std::unique_ptr<platform::PrinterPort> printer = dir_.openPrinter();
    if (!printer) return false;
    records::DeviceUnit device([&printer](std::string_view bytes) { printer->send(bytes); });
    // The layout is built on the first call only; a later one reuses the records.
    if (iout.lines.empty()) assembleReport({ihdr, isum, idet}, iout);
    printReport(iout.lines, device);
    // The device sends through the port by reference, so it is closed while the port is still
    // open.
    device.close();
    return printer->close();
}

bool RunFiles::finish() { return writeBytes("VALTOR.DAT", idat.bytes()) == 0; }

void RunFiles::flushAfterFailure() {
    const std::string report = diskBytes(iout.lines);
    const std::pair<const char*, std::string_view> files[] = {{"VALTOR.OUT", report},      {"VALTOR.DAT", idat.bytes()},
                                                              {"GRAPH.FIL", igrf.bytes()}, {kParts[0], ihdr.bytes()},
                                                              {kParts[1], isum.bytes()},   {kParts[2], idet.bytes()}};
    // A copy, because writeBytes() erases names from opened_ while the loop runs.
    const std::vector<std::string> left = opened_;
    for (const auto& [name, bytes] : files)
        if (std::find(left.begin(), left.end(), name) != left.end()) writeBytes(name, bytes);
}

}  // namespace valtor
