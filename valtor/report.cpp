#include "valtor/report.h"

namespace valtor {

namespace {

// `record` padded with blanks to `width` in `line`, whose buffer is reused.
const std::string& padded(const std::string& record, std::size_t width, std::string& line) {
    line.assign(record);
    if (line.size() < width) line.resize(width, ' ');
    return line;
}

}  // namespace

void assembleReport(std::initializer_list<ReportPart> parts, records::Unit& iout) {
    std::string line;
    for (const ReportPart& part : parts)
        for (const auto& record : part.get()) iout.record(padded(record, 79, line));
}

void printReport(const std::vector<std::string>& report, records::Unit& printer) {
    std::string line;
    for (const auto& record : report) printer.record(padded(record, 80, line));
    printer.close();
}

}  // namespace valtor
