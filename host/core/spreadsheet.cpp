#include "host/core/spreadsheet.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace plumehost {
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

std::string quotedIfNeeded(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string withDecimalPoints(std::string_view cell) {
    std::string out(cell);
    if (out.find(',') == std::string::npos) return out;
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

CsvDialect detectCsvDialect(std::string_view text) {
    CsvDialect d;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") d.bom = 3;
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (std::size_t i = d.bom; i < text.size() && (quoted || text[i] != '\n'); ++i) {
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

std::string plainCsv(std::string_view text) {
    const CsvDialect d = detectCsvDialect(text);
    text.remove_prefix(d.bom);
    if (d.separator == ',') return std::string(text);
    std::string out, field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        if (d.decimalComma && !wasQuoted) field = withDecimalPoints(field);
        out += quotedIfNeeded(field);
        field.clear();
        wasQuoted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
                else quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = wasQuoted = true;
        } else if (c == d.separator) {
            endField();
            out += ',';
        } else if (c == '\n') {
            if (!field.empty() && field.back() == '\r') field.pop_back();
            endField();
            out += '\n';
        } else {
            field += c;
        }
    }
    if (quoted) out += "\"";  // left for the reader to report as unterminated
    if (!field.empty() || wasQuoted) endField();
    return out;
}

}  // namespace plumehost
