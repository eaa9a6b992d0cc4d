#include "valtor/run_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/printer.h"
#include "valtor/io.h"
#include "valtor/report.h"

namespace valtor {

namespace {

constexpr const char* kParts[3] = {"VALTOR1.OUT", "VALTOR2.OUT", "VALTOR3.OUT"};

}  // namespace

bool createFailureMarker() {
    // An existing marker is left as the host wrote it (it need not even be
    // writable); anything but a plain file under that name cannot serve.
    struct stat st {};
    if (::stat(kFailureMarker, &st) == 0) return S_ISREG(st.st_mode);
    int fd = ::open(kFailureMarker, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return ::stat(kFailureMarker, &st) == 0 && S_ISREG(st.st_mode);
    return ::close(fd) == 0;
}

bool removeFailureMarker() { return std::remove(kFailureMarker) == 0; }

bool readRecords(const std::string& path, std::vector<std::string>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return !in.bad();
}

bool RunFiles::open(std::string& failed) {
    struct Output {
        records::DiskUnit& unit;
        const char* name;
    };
    const Output outputs[] = {{iout, "VALTOR.OUT"}, {idat, "VALTOR.DAT"},  {igrf, "GRAPH.FIL"},
                              {ihdr, kParts[0]},    {isum, kParts[1]},     {idet, kParts[2]}};
    for (const auto& o : outputs) {
        if (!o.unit.open(o.name)) {
            failed = o.name;
            return false;
        }
    }
    distnum.open("DISTNUM", std::ios::binary);
    if (!distnum) {
        failed = "DISTNUM";
        return false;
    }
    return true;
}

void RunFiles::assemble() {
    records::DiskUnit* parts[3] = {&ihdr, &isum, &idet};
    std::vector<std::vector<std::string>> text(3);
    for (int i = 0; i < 3; ++i) {
        parts[i]->close();
        if (parts[i]->failed() || !readRecords(kParts[i], text[static_cast<std::size_t>(i)]))
            throw RunStop{{std::string("CANNOT WRITE ") + kParts[i]}};
    }
    assembleReport(text, iout);
    iout.close();
    if (iout.failed()) throw RunStop{{"CANNOT WRITE VALTOR.OUT"}};
    igrf.close();
    if (igrf.failed()) throw RunStop{{"CANNOT WRITE GRAPH.FIL"}};
}

bool RunFiles::print() {
    std::vector<std::string> report;
    if (!readRecords("VALTOR.OUT", report)) return false;
    platform::Printer printer;
    if (!printer.open()) return false;
    records::DeviceUnit device([&printer](std::string_view bytes) { printer.send(bytes); });
    printReport(report, device);
    return printer.close();
}

}  // namespace valtor
