// Reading CSV records and inventory files.
#include "host/sweep/inventory.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace plumehost {
namespace fs = std::filesystem;

namespace {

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
        else if (c == '\r') continue;
        else if (c == '\n') {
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

}  // namespace

std::string trimmed(std::string_view s, const char* blanks) {
    const auto b = s.find_first_not_of(blanks), e = s.find_last_not_of(blanks);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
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

std::string csvField(std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

CsvReader::CsvReader(const fs::path& file) : path_(file.string()), buffer_(1 << 16) {
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
    // The dialect of a spreadsheet's export, from the first buffer: a
    // byte-order mark is skipped, ';' or a tab may separate the cells.
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (end_ == 0 && std::ferror(file_)) throw std::runtime_error("cannot read " + path_ + ": " + std::strerror(errno));
    dialect_ = detectCsvDialect(std::string_view(buffer_.data(), end_));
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
    if (c == '\n') ++newlines_;
    else if (!started_ && c != '\r') started_ = true, line_ = newlines_ + 1;
    return static_cast<unsigned char>(c);
}

namespace {

// One record of an inventory in its dialect: cells split at its separator,
// decimal commas made points.
template <class Get>
bool inventoryRecord(Get&& get, const CsvDialect& d, std::vector<std::string>& cells, bool& ended, std::size_t most) {
    const bool got = readRecord(get, cells, ended, most, d.separator);
    if (got && d.decimalComma)
        for (auto& c : cells) c = withDecimalPoints(c);
    return got;
}

}  // namespace

bool CsvReader::next(std::vector<std::string>& cells) {
    started_ = false;
    const bool got = inventoryRecord([this] { return get(); }, dialect_, cells, complete_, kMaxRecordBytes);
    offset_ = consumed_;
    return got;
}

CsvTable parseInventory(std::string_view text) {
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

}  // namespace plumehost
