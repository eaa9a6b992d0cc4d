// Reading records: free-form numbers and fixed-width text.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "records/records.h"

namespace records {
namespace {

// CR counts as a separator because readRecord drops just one at the end of a line; a CR elsewhere
// in the record still parts two tokens.
bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An integer: optional sign, then digits only, within the 32-bit range.
bool parseInteger(std::string_view t, std::int32_t& out) {
    std::size_t k = 0;
    bool negative = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) negative = t[k++] == '-';
    // An empty token or a lone sign ends here, before the loop could take it for zero.
    if (k == t.size()) return false;
    std::int64_t v = 0;
    for (; k < t.size(); ++k) {
        if (!isDigit(t[k])) return false;
        v = v * 10 + (t[k] - '0');
        // The bound is one above the largest value, since the sign is not applied yet and
        // -2147483648 must pass. Testing after each digit also keeps v from overflowing 64 bits,
        // however long the token is.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    if (negative) v = -v;
    // Without a minus, 2147483648 passed the bound in the loop and is refused here.
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// A real: optional sign, digits with at most one point (at least one digit
// in all), then optionally E or D, an optional sign and digits.
bool parseReal(std::string_view t, float& out) {
    // The token is rebuilt in the form std::from_chars takes, which allows neither a leading plus
    // nor a D exponent: "+1.0D+02" becomes "1.0e+02".
    std::string s;
    std::size_t k = 0;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) {
        if (t[k] == '-') s += '-';
        ++k;
    }
    int digits = 0;
    bool point = false;
    for (; k < t.size(); ++k) {
        if (isDigit(t[k])) {
            ++digits;
            s += t[k];
        } else if (t[k] == '.' && !point) {
            point = true;
            s += '.';
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (k < t.size()) {
        const char e = t[k];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return false;
        ++k;
        s += 'e';
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) s += t[k++];
        if (k == t.size()) return false;
        for (; k < t.size(); ++k) {
            if (!isDigit(t[k])) return false;
            s += t[k];
        }
    }
    float v = 0.0f;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small for a float: it reads as the nearest float, possibly
        // zero. Too large: not a value the program can hold.
        double dv = 0.0;
        const auto dres = std::from_chars(s.data(), s.data() + s.size(), dv);
        // 1E-50 comes this way: the double holds it and the cast gives zero. 1E39 also fits a
        // double but is not below FLT_MIN, so it ends as a failure.
        if (dres.ec == std::errc() && std::fabs(dv) < FLT_MIN) {
            out = static_cast<float>(dv);
            return true;
        }
        // Beyond even a double's range, the exponent's sign tells the two cases apart: 1E-400
        // reads as zero with the token's sign kept, 1E400 fails.
        if (dres.ec == std::errc::result_out_of_range && s.find("e-") != std::string::npos) {
            out = s[0] == '-' ? -0.0f : 0.0f;
            return true;
        }
        return false;
    }
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

}  // namespace

bool TextLines::getline(std::string& out) {
    // A text that ends in LF yields no extra empty line: "a\n" gives "a" and then false, while
    // "a\n\nb" gives an empty line in between.
    if (pos_ >= text_.size()) {
        out.clear();
        return false;
    }
    const std::size_t end = text_.find('\n', pos_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    out.assign(text_.substr(pos_, stop - pos_));
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    return true;
}

ReadStatus Reader::readRecord(std::string& out) {
    out.clear();
    if (!in_.getline(out)) {
        out.clear();
        return ReadStatus::End;
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return ReadStatus::Ok;
}

ReadStatus Reader::readText(std::string& out, int w) {
    const ReadStatus st = readRecord(out);
    if (st != ReadStatus::Ok) return st;
    const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
    // Resizing both cuts and pads: "AB" with w = 4 becomes "AB" and two blanks. With w zero or
    // negative the text is empty, yet the record is used up.
    out.resize(width, ' ');
    return ReadStatus::Ok;
}

ReadStatus Reader::readFreeList(std::span<const Target> list) {
    std::string rec;
    std::size_t pos = 0;
    bool haveRecord = false;
    if (list.empty()) return readRecord(rec);  // a read of no values skips one record
    for (const Target& target : list) {
        // The next token, from as many records as needed.
        std::string_view token;
        for (;;) {
            // The record and position carry over from one target to the next, so "1 2" fills two
            // targets. Both are local, so the rest of the record is dropped on return.
            if (haveRecord) {
                while (pos < rec.size() && isSeparator(rec[pos])) ++pos;
                if (pos < rec.size()) break;
            }
            // Blank records are passed over, as the loop reads on until it meets a token.
            if (readRecord(rec) != ReadStatus::Ok) return ReadStatus::End;
            haveRecord = true;
            pos = 0;
        }
        const std::size_t start = pos;
        while (pos < rec.size() && !isSeparator(rec[pos])) ++pos;
        token = std::string_view(rec).substr(start, pos - start);
        if (target.i != nullptr) {
            // The parsers assign only on success, so the target at fault keeps its old value.
            if (!parseInteger(token, *target.i)) return ReadStatus::Bad;
        } else if (target.r != nullptr) {
            if (!parseReal(token, *target.r)) return ReadStatus::Bad;
        }
    }
    return ReadStatus::Ok;
}

}  // namespace records
