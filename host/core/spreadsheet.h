// Inventories saved by spreadsheets: a byte-order mark at the start, ';'
// or tab between the cells (';' where the comma is the decimal mark).
#pragma once

#include <string>
#include <string_view>

namespace plumehost {

struct CsvDialect {
    std::size_t bom = 0;        // bytes of a UTF-8 byte-order mark to skip
    char separator = ',';       // ',', ';' or '\t'
    bool decimalComma = false;  // with ';': "1,5" is 1.5
};

// The dialect of CSV text, judged by its first line: the separator that
// occurs there most often outside quotes (a comma wins ties).
CsvDialect detectCsvDialect(std::string_view text);

// A cell read with ';' separators, decimal commas made points when the
// cell holds only numbers ("1,5", "-0,25e3", a list "1,5 2,5"); any other
// cell as it is.
std::string withDecimalPoints(std::string_view cell);

// The text as plain CSV: the mark dropped, cells separated by commas
// (quoted when needed), decimal commas of number cells made points
// ("1,5" and "-0,25e3"; a cell that is not a number is left as it is).
std::string plainCsv(std::string_view text);

}  // namespace plumehost
