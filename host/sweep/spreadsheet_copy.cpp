// The spreadsheet copy of results.csv.
#include "host/sweep/spreadsheet_copy.h"

#include <vector>

#include "host/core/csv.h"
#include "host/sweep/partial_file.h"

namespace plumehost {

std::string writeSpreadsheetCopy(const std::filesystem::path& csv, const std::filesystem::path& target) {
    sweeping::PartialFile out(target, target.parent_path() / ("." + target.filename().string() + ".partial"));
    try {
        CsvReader reader(csv, CsvDialect{});
        out.open();
        std::vector<std::string> cells;
        std::string line;
        while (out.error().empty() && reader.next(cells)) {
            line.clear();
            for (std::size_t c = 0; c < cells.size(); ++c) line += (c ? "," : "") + csvField(spreadsheetCell(cells[c]));
            line += '\n';
            out.write(line);
        }
        out.commit();
    } catch (const std::exception& e) {
        out.abandon();
        std::error_code ec;
        std::filesystem::remove(out.temp(), ec);
        return e.what();
    }
    if (!out.error().empty()) {
        std::error_code ec;
        std::filesystem::remove(out.temp(), ec);
    }
    return out.error();
}

}  // namespace plumehost
