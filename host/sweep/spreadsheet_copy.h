// results-for-spreadsheets.csv: results.csv as a spreadsheet may open it
// without taking any cell for a formula. results.csv itself stays as it
// is (programs read its cells as written).
#pragma once

#include <filesystem>
#include <string>

namespace plumehost {

// The name of the copy beside results.csv.
inline constexpr const char* kSpreadsheetResults = "results-for-spreadsheets.csv";

// Writes `target` from the comma-separated `csv`, every cell made
// spreadsheetCell (csv.h) and quoted as needed; whole or not at all,
// never through a symbolic link. Returns the error (empty: written).
std::string writeSpreadsheetCopy(const std::filesystem::path& csv, const std::filesystem::path& target);

}  // namespace plumehost
