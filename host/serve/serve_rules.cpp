// The connection-free rules of the web server.
#include "host/serve/serve_rules.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace plumehost {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The length of the valid UTF-8 sequence starting text[i], 0 if none.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    if (i + n > text.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

bool browserHost(std::string_view host, const std::vector<std::string>& names, int port) {
    std::string_view name = host, rest;
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(0, close + 1), rest = host.substr(close + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon), rest = host.substr(colon);
    }
    if (!rest.empty()) {
        const std::string_view digits = rest.substr(1);
        if (rest[0] != ':' || digits != std::to_string(port)) return false;
    }
    const std::string given = lowered(name);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lowered(n) == given; });
}

std::vector<std::string> hostNames(const std::string& bind) {
    std::vector<std::string> out = {"localhost", "127.0.0.1", "[::1]"};
    if (!bind.empty()) out.push_back(bind.find(':') != std::string::npos ? "[" + bind + "]" : bind);
    return out;
}

std::string randomSecret() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("cannot get random bytes: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
    std::size_t at = 0;
    while (at <= header.size()) {
        auto end = header.find(';', at);
        if (end == std::string_view::npos) end = header.size();
        std::string_view pair = header.substr(at, end - at);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
        while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
        if (const auto eq = pair.find('='); eq != std::string_view::npos && pair.substr(0, eq) == name)
            return std::string(pair.substr(eq + 1));
        at = end + 1;
    }
    return std::nullopt;
}

std::string attachmentHeader(std::string_view name) {
    std::string plain, encoded;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        plain += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : ch;
        if (std::isalnum(c) || std::strchr("-._~", ch)) encoded += ch;
        else encoded += fmt::format("%{:02X}", c);
    }
    return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", plain, encoded);
}

std::optional<std::size_t> invalidUtf8At(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

std::string escapedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

CsvCount countCsv(std::string_view text, std::size_t rowLimit, char separator) {
    // The record rules of the sweep's CSV reader: a quote anywhere opens a
    // quoted stretch, "" inside one is a quote, LF, CR LF or a CR alone
    // ends a line, a line with nothing else is blank and not a record.
    CsvCount out;
    const std::optional<std::size_t> bad = invalidUtf8At(text);
    std::size_t record = 0, cells = 1;
    bool quoted = false, any = false;
    auto endRecord = [&] {
        if (record == 0) out.headerCells = cells;
        else if (cells > out.headerCells && out.longRow == 0) out.longRow = record, out.longRowCells = cells;
        if (record > 0) ++out.rows;
        ++record;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (bad && i == *bad) {
            out.badUtf8 = true, out.badRecord = record, out.badCell = cells;
            out.badByte = static_cast<unsigned char>(c);
        }
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') ++i;
                else quoted = false;
            }
            continue;
        }
        if (c == '"') quoted = true, any = true;
        else if (c == separator) ++cells, any = true;
        else if (c == '\n' || c == '\r') {  // LF, CR LF or a CR alone
            if (any) {
                endRecord();
                if (out.rows > rowLimit) return out;
            }
            cells = 1, any = false;
        } else any = true;
    }
    if (any) endRecord();
    return out;
}

}  // namespace plumehost
