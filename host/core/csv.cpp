// CSV reading and writing.
#include "host/core/csv.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "host/core/text.h"
#include "host/core/units.h"

namespace plumehost {
namespace fs = std::filesystem;

std::string csvField(std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
    return csvQuoted(v);
}

std::string csvQuoted(std::string_view v) {
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

namespace {

// "1,5", "-0,25", "3,0e2": digits, one comma, digits, an optional exponent.
bool decimalCommaNumber(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t intStart = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == intStart || i >= s.size() || s[i] != ',') return false;
    ++i;
    const std::size_t fracStart = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == fracStart) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const std::size_t expStart = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == expStart) return false;
    }
    return i == s.size();
}

// One record from `get` (a character, or -1 at the end). Returns false
// when there is none left; `ended` says whether a line end closed it.
template <class Get>
bool readRecord(Get&& get, std::vector<std::string>& record, bool& ended, std::size_t most, char separator = ',') {
    record.clear();
    std::string field;
    bool quoted = false, any = false;
    std::size_t bytes = 0;
    for (;;) {
        int c = get();
        if (c < 0) break;
        if (++bytes > most)
            throw std::runtime_error(fmt::format("a record is longer than {} bytes (an unclosed quote?)", most));
        if (quoted) {
            if (c == '"') {
                const int d = get();
                if (d == '"') field += '"';
                else {
                    quoted = false;
                    if (d < 0) break;
                    c = d;  // looked at below as an unquoted character
                    goto unquoted;
                }
            } else {
                field += static_cast<char>(c);
            }
            continue;
        }
    unquoted:
        if (c == '"') quoted = true, any = true;
        else if (c == separator) record.push_back(std::move(field)), field.clear(), any = true;
        else if (c == '\n' || c == '\r') {
            // CR LF, LF or a CR alone (old Mac text) ends a line; the LF
            // of CR LF is then a blank line.
            if (any || !field.empty()) {
                record.push_back(std::move(field));
                ended = true;
                return true;
            }
            record.clear(), field.clear(), any = false;  // a blank line
        } else field += static_cast<char>(c), any = true;
    }
    if (quoted) throw std::runtime_error("a quoted field is not closed");
    if (any || !field.empty()) {
        record.push_back(std::move(field));
        ended = false;
        return true;
    }
    return false;
}

// One record of an inventory in its dialect: cells split at its separator,
// decimal commas made points.
template <class Get>
bool inventoryRecord(Get&& get, const CsvDialect& d, std::vector<std::string>& cells, bool& ended, std::size_t most) {
    const bool got = readRecord(get, cells, ended, most, d.separator);
    if (got && d.decimalComma)
        for (auto& c : cells) c = withDecimalPoints(c);
    return got;
}

// "45,0 m" or "45,0m": a decimal-comma number, an optional blank and a
// unit of the table.
bool numberAndUnit(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ',' || s[i] == 'e' ||
                            s[i] == 'E' || ((s[i] == '-' || s[i] == '+') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
        ++i;
    // An exponent's letter with no digits after it starts the unit.
    while (i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E')) --i;
    std::size_t u = i;
    while (u < s.size() && s[u] == ' ') ++u;
    return i > 0 && u < s.size() && decimalCommaNumber(s.substr(0, i)) && unitNamed(std::string_view(s).substr(u));
}

}  // namespace

std::string utf16Kind(std::string_view start) {
    if (start.substr(0, 2) == "\xFF\xFE") return "UTF-16 text (little-endian, with a byte-order mark)";
    if (start.substr(0, 2) == "\xFE\xFF") return "UTF-16 text (big-endian, with a byte-order mark)";
    // Without a mark: text of mostly ASCII characters has a zero byte in
    // every pair, on the same side; UTF-8 text has none.
    const std::size_t pairs = std::min<std::size_t>(start.size(), 512) / 2;
    if (pairs < 2) return {};
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        evenZeros += start[2 * k] == '\0';
        oddZeros += start[2 * k + 1] == '\0';
    }
    if (oddZeros * 2 >= pairs && evenZeros * 8 < pairs) return "UTF-16 text (little-endian, without a byte-order mark)";
    if (evenZeros * 2 >= pairs && oddZeros * 8 < pairs) return "UTF-16 text (big-endian, without a byte-order mark)";
    return {};
}

std::string spreadsheetCell(std::string_view cell) {
    if (cell.empty() || std::string_view("=+-@\t\r").find(cell[0]) == std::string_view::npos) return std::string(cell);
    // A number ("-1.5", "+2e-3") is read as the number it is.
    std::size_t i = 1, digits = 0;
    if (cell[0] == '+' || cell[0] == '-') {
        for (; i < cell.size() && std::isdigit(static_cast<unsigned char>(cell[i])); ++i) ++digits;
        if (i < cell.size() && cell[i] == '.')
            for (++i; i < cell.size() && std::isdigit(static_cast<unsigned char>(cell[i])); ++i) ++digits;
        if (digits > 0 && i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
            std::size_t j = i + 1, exponent = 0;
            if (j < cell.size() && (cell[j] == '+' || cell[j] == '-')) ++j;
            for (; j < cell.size() && std::isdigit(static_cast<unsigned char>(cell[j])); ++j) ++exponent;
            i = exponent > 0 ? j : 0;
        }
        if (digits > 0 && i == cell.size()) return std::string(cell);
    }
    return "'" + std::string(cell);
}

std::string withDecimalPoints(std::string_view cell) {
    std::string out(cell);
    if (out.find(',') == std::string::npos) return out;
    // The number's comma is the cell's only one: no unit has one.
    if (numberAndUnit(out)) {
        out[out.find(',')] = '.';
        return out;
    }
    std::string word;
    auto numbers = [](const std::string& w) {
        if (w.empty() || decimalCommaNumber(w)) return true;
        char* end = nullptr;
        std::strtod(w.c_str(), &end);
        return end != w.c_str() && *end == '\0';
    };
    for (char c : out) {
        if (c == ' ' || c == ';' || c == '\t') {
            if (!numbers(word)) return std::string(cell);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!numbers(word)) return std::string(cell);
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        if (out[i] == ',' && std::isdigit(static_cast<unsigned char>(out[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(out[i + 1])))
            out[i] = '.';
    return out;
}

std::vector<std::string> pointGroupedNumbers(std::string_view cell) {
    std::vector<std::string> out;
    std::string word;
    // [1-9] and up to two more digits, then groups of a point and three.
    auto grouped = [](const std::string& w) {
        std::size_t i = 0;
        if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
        const std::size_t lead = i;
        while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) ++i;
        if (i == lead || i - lead > 3 || w[lead] == '0') return false;
        std::size_t groups = 0;
        while (i < w.size() && w[i] == '.') {
            std::size_t d = 0;
            for (++i; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i) ++d;
            if (d != 3) return false;
            ++groups;
        }
        return groups > 0 && i == w.size();
    };
    for (std::size_t i = 0; i <= cell.size(); ++i) {
        if (i == cell.size() || cell[i] == ' ' || cell[i] == ';' || cell[i] == '\t') {
            if (grouped(word)) out.push_back(word);
            word.clear();
        } else {
            word += cell[i];
        }
    }
    return out;
}

CsvDialect detectCsvDialect(std::string_view text) {
    CsvDialect d;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") d.bom = 3;
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (std::size_t i = d.bom; i < text.size() && (quoted || (text[i] != '\n' && text[i] != '\r')); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == ',') ++commas;
        else if (!quoted && c == ';') ++semicolons;
        else if (!quoted && c == '\t') ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs) d.separator = ';', d.decimalComma = true;
    else if (tabs > commas && tabs > semicolons) d.separator = '\t';
    return d;
}

CsvTable parseCsv(std::string_view text) {
    CsvTable t;
    std::size_t i = 0;
    auto get = [&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; };
    std::vector<std::string> record;
    bool ended = false;
    if (!readRecord(get, record, ended, SIZE_MAX)) throw std::runtime_error("the inventory has no header row");
    t.header = record;
    for (auto& h : t.header) h = trimmed(h, " ");
    while (readRecord(get, record, ended, SIZE_MAX)) t.rows.push_back(record);
    return t;
}

CsvReader::CsvReader(const fs::path& file) : CsvReader(file, nullptr) {}

CsvReader::CsvReader(const fs::path& file, const CsvDialect& dialect) : CsvReader(file, &dialect) {}

CsvReader::CsvReader(const fs::path& file, const CsvDialect* dialect) : path_(file.string()), buffer_(1 << 16) {
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    const int err = errno;
    if (end_ == 0 && std::ferror(file_)) {
        std::fclose(file_);
        throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(err));
    }
    const std::string_view start(buffer_.data(), end_);
    if (dialect) {
        dialect_ = *dialect;
    } else {
        // The dialect of a spreadsheet's export, from the first buffer: a
        // byte-order mark is skipped, ';' or a tab may separate the cells.
        if (const std::string kind = utf16Kind(start); !kind.empty()) {
            std::fclose(file_);
            throw std::runtime_error(fmt::format("{} is {}: save it as CSV in UTF-8 and give that file", path_, kind));
        }
        dialect_ = detectCsvDialect(start);
    }
    at_ = dialect_.bom;
    consumed_ = dialect_.bom;
}

CsvReader::~CsvReader() {
    if (file_) std::fclose(file_);
}

int CsvReader::get() {
    if (at_ == end_) {
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        at_ = 0;
        if (end_ == 0) {
            if (std::ferror(file_)) throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
            return -1;
        }
    }
    ++consumed_;
    const char c = buffer_[at_++];
    // Lines end at LF, CR LF or a CR alone.
    if (c == '\r' || (c == '\n' && !afterCr_)) ++newlines_;
    else if (!started_ && c != '\n') started_ = true, line_ = newlines_ + 1;
    afterCr_ = c == '\r';
    return static_cast<unsigned char>(c);
}

bool CsvReader::next(std::vector<std::string>& cells) {
    started_ = false;
    const bool got = inventoryRecord([this] { return get(); }, dialect_, cells, complete_, kMaxRecordBytes);
    offset_ = consumed_;
    return got;
}

CsvTable parseInventory(std::string_view text) {
    if (const std::string kind = utf16Kind(text); !kind.empty())
        throw std::runtime_error(fmt::format("the inventory is {}: save it as CSV in UTF-8", kind));
    const CsvDialect d = detectCsvDialect(text);
    CsvTable t;
    std::size_t i = d.bom;
    auto get = [&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; };
    std::vector<std::string> record;
    bool ended = false;
    if (!inventoryRecord(get, d, record, ended, CsvReader::kMaxRecordBytes))
        throw std::runtime_error("the inventory has no header row");
    t.header = record;
    for (auto& h : t.header) h = trimmed(h, " ");
    while (inventoryRecord(get, d, record, ended, CsvReader::kMaxRecordBytes)) t.rows.push_back(record);
    return t;
}

std::string plainCsv(std::string_view text) {
    const CsvDialect d = detectCsvDialect(text);
    if (d.separator == ',') return std::string(text.substr(d.bom));
    std::size_t i = d.bom;
    auto get = [&]() -> int { return i < text.size() ? static_cast<unsigned char>(text[i++]) : -1; };
    std::vector<std::string> record;
    bool ended = false;
    std::string out;
    while (inventoryRecord(get, d, record, ended, SIZE_MAX)) {
        for (std::size_t c = 0; c < record.size(); ++c) out += (c ? "," : "") + csvField(record[c]);
        out += "\n";
    }
    return out;
}

}  // namespace plumehost
