// CSV for the whole host: records read from text or a file (quotes, the
// dialects of spreadsheet exports: a byte-order mark, ';' or tab
// separators, decimal commas) and fields written with the quoting every
// CSV file of the host uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plumehost {

// ---- writing ----

// The field as a CSV cell: quoted, its quotes doubled, when it holds a
// comma, a quote, CR or LF; as it is otherwise.
std::string csvField(std::string_view value);
// The field always quoted, its quotes doubled.
std::string csvQuoted(std::string_view value);

// The cell as it is safe to give a spreadsheet: one that it would take
// for the start of a formula when the file is opened (its first character
// '=', '+', '-', '@', a tab or CR) led by "'", which the spreadsheet
// shows as text; a number ("-1.5", "+2e-3") and any other cell as it is.
std::string spreadsheetCell(std::string_view cell);

// ---- dialects of spreadsheet exports ----

struct CsvDialect {
    std::size_t bom = 0;        // bytes of a UTF-8 byte-order mark to skip
    char separator = ',';       // ',', ';' or '\t'
    bool decimalComma = false;  // with ';': "1,5" is 1.5
};

// How text that starts with `start` is UTF-16 ("UTF-16 text
// (little-endian, with a byte-order mark)"): by its byte-order mark, or
// without one by the zero bytes of its first characters. Empty when it is
// not. Such an inventory is refused, with this description, by CsvReader
// and parseInventory.
std::string utf16Kind(std::string_view start);

// The dialect of CSV text, judged by its first line: the separator that
// occurs there most often outside quotes (a comma wins ties).
CsvDialect detectCsvDialect(std::string_view text);

// A cell read with ';' separators, decimal commas made points when the
// cell holds only numbers ("1,5", "-0,25e3", a list "1,5 2,5") or one
// number and its unit ("45,0 m", "45,0m"); any other cell as it is.
std::string withDecimalPoints(std::string_view cell);

// The numbers of a cell that look like thousands grouped by points
// ("1.200", "12.500.000"): where the decimal mark is a comma a point
// usually groups thousands, but a reader takes it for a decimal point.
std::vector<std::string> pointGroupedNumbers(std::string_view cell);

// ---- reading ----

struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// Parses CSV text (quoted fields with "" escapes, LF, CR LF or CR line ends,
// blank lines skipped). Throws std::runtime_error on an unterminated quote.
CsvTable parseCsv(std::string_view text);

// Reads the records of a CSV file one at a time, by the rules of parseCsv,
// holding one record in memory. A spreadsheet's export is read too: a
// byte-order mark is skipped, ';' or tab separators are recognised from
// the first line, and with ';' decimal commas of number cells become points.
class CsvReader {
public:
    // Throws std::runtime_error when the file cannot be opened or is
    // UTF-16 text (see utf16Kind).
    explicit CsvReader(const std::filesystem::path& file);
    // Read in `dialect`, none detected (the host's own files).
    CsvReader(const std::filesystem::path& file, const CsvDialect& dialect);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next record into `cells`; false at the end of the file. Throws
    // std::runtime_error on an unterminated quote, a record longer than
    // kMaxRecordBytes or a read error.
    bool next(std::vector<std::string>& cells);
    // True when the last record ended with a line end (it was not cut off
    // by the end of the file).
    bool complete() const { return complete_; }
    // Bytes of the file consumed up to the end of the last record.
    std::uint64_t offset() const { return offset_; }
    // The line of the file on which the last record began, counted from 1.
    std::uint64_t line() const { return line_; }
    // The file's separator and decimal mark.
    const CsvDialect& dialect() const { return dialect_; }

    static constexpr std::size_t kMaxRecordBytes = 16u << 20;

private:
    CsvReader(const std::filesystem::path& file, const CsvDialect* dialect);
    int get();
    CsvDialect dialect_;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<char> buffer_;
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t consumed_ = 0, offset_ = 0;
    bool complete_ = false;
    std::uint64_t newlines_ = 0, line_ = 0;  // line ends consumed; the last record's first line
    bool started_ = false;                   // the record being read has its first character
    bool afterCr_ = false;                   // the last character was CR
};

// An inventory held in memory, read exactly as CsvReader reads a file (the
// same dialect detection, separators and decimal commas; the header's
// names trimmed as a sweep trims them): what a sweep of the same bytes
// saved to a file would run. Throws std::runtime_error as CsvReader::next.
CsvTable parseInventory(std::string_view text);

// The text as plain CSV: the mark dropped, cells separated by commas
// (quoted when needed), decimal commas of number cells made points
// ("1,5" and "-0,25e3"; a cell that is not a number is left as it is).
// Throws std::runtime_error as parseInventory.
std::string plainCsv(std::string_view text);

}  // namespace plumehost
