// The rules of plumehost serve that do not need a connection: which Host
// values it answers, its secrets and cookie, how a file name goes into a
// download's header, how text from files reaches the page, and the count
// that bounds what an inventory may make the server hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumehost {

// True when `host` (a Host header as received, not percent-decoded) is
// one a browser sends for this server: one of `names` (compared without
// regard to case; an IPv6 address in brackets) and, when a port is given,
// ":" and exactly the server's port in digits. Nothing else may follow
// or precede: "[::1]evil.com", "localhost%00.evil.com", "local%68ost" and
// "localhost:8470@evil" are all refused.
bool browserHost(std::string_view host, const std::vector<std::string>& names, int port);

// The names a server bound to `bind` answers to: localhost, 127.0.0.1,
// [::1] and the bound address itself (bracketed when it is IPv6).
std::vector<std::string> hostNames(const std::string& bind);

// 32 random bytes from the kernel, as 64 hexadecimal digits. Throws
// std::runtime_error when the kernel gives none.
std::string randomSecret();

// Compares without stopping at the first difference.
bool sameSecret(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// A Content-Disposition for downloading `name`: the name quoted with '"',
// '\' and anything outside printable ASCII made '_', and the exact name
// percent-encoded in filename*.
std::string attachmentHeader(std::string_view name);

// The text with every byte that is not part of valid UTF-8 written as
// \xNN ("CAF\xC9" for a Windows-1252 E-acute); valid text as it is.
std::string escapedUtf8(std::string_view text);

// The offset of the first byte that is not part of valid UTF-8, if any.
std::optional<std::size_t> invalidUtf8At(std::string_view text);

// What a CSV inventory holds, counted without keeping any cell: its
// records after the header (blank lines not counted), the header's cells,
// the first record with more cells than the header (1-based, 0 if none)
// and the first byte that is not UTF-8 as a record and a cell (both
// 1-based; record 0 is the header).
struct CsvCount {
    std::size_t rows = 0;
    std::size_t headerCells = 0;
    std::size_t longRow = 0, longRowCells = 0;
    bool badUtf8 = false;
    std::size_t badRecord = 0, badCell = 0;
    unsigned char badByte = 0;
};
// Stops counting rows past `rowLimit` (rows is then rowLimit + 1). The
// cells are separated by `separator` (a spreadsheet's ';' or tab; the
// text after any byte-order mark).
CsvCount countCsv(std::string_view text, std::size_t rowLimit, char separator = ',');

}  // namespace plumehost
