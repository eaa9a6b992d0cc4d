/*
 * Joins the report parts into fixed-width records for a unit, a byte string or the printer. The
 * padding in reportFileBytes must match that of the assembleReport overloads, since both describe
 * the same file.
 */
#include "valtor/report.h"

#include <algorithm>

namespace valtor {

namespace {

constexpr std::size_t kReportWidth = 79;

// `record` padded with blanks to `width` in `line`, whose buffer is reused.
const std::string& padded(std::string_view record, std::size_t width, std::string& line) {
    // The returned reference is to the caller's line and holds only until the next call overwrites
    // it.
    line.assign(record);
    if (line.size() < width) line.resize(width, ' ');
    return line;
}

}  // namespace

void assembleReport(std::initializer_list<ReportPart> parts, records::Unit& iout) {
    std::string line;
    for (const ReportPart& part : parts)
        for (const auto& record : part.get()) iout.record(padded(record, kReportWidth, line));
}

void assembleReport(std::initializer_list<FilePart> parts, records::Unit& iout) {
    std::string line;
    for (const FilePart& part : parts)
        for (std::size_t i = 0; i < part.get().count(); ++i) iout.record(padded(part.get().at(i), kReportWidth, line));
}

std::string reportFileBytes(std::initializer_list<FilePart> parts) {
    // The first pass adds up the exact size so that the buffer is allocated once. A 60-character
    // record takes 79 + 2 = 81 bytes, an 80-character one 82.
    std::size_t size = 0;
    for (const FilePart& part : parts)
        for (std::size_t i = 0; i < part.get().count(); ++i)
            size += std::max(part.get().at(i).size(), kReportWidth) + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const FilePart& part : parts)
        for (std::size_t i = 0; i < part.get().count(); ++i) {
            const std::string_view record = part.get().at(i);
            bytes += record;
            if (record.size() < kReportWidth) bytes.append(kReportWidth - record.size(), ' ');
            bytes += "\r\n";
        }
    return bytes;
}

void printReport(const std::vector<std::string>& report, records::Unit& printer) {
    std::string line;
    // A 79-column record gains one more blank here.
    for (const auto& record : report) printer.record(padded(record, 80, line));
    printer.close();
}

}  // namespace valtor
