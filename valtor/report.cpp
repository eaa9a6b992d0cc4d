#include "valtor/report.h"

namespace valtor {

namespace {

std::string padded(const std::string& record, std::size_t width) {
    std::string line = record;
    if (line.size() < width) line.resize(width, ' ');
    return line;
}

}  // namespace

void assembleReport(const std::vector<std::vector<std::string>>& parts, records::Unit& iout) {
    for (const auto& part : parts)
        for (const auto& record : part) iout.record(padded(record, 79));
}

void printReport(const std::vector<std::string>& report, records::Unit& printer) {
    for (const auto& record : report) printer.record(padded(record, 80));
    printer.close();
}

}  // namespace valtor
