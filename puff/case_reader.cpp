#include "puff/case_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace puff {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of an optionally signed integer: "7", "-12", "+3".
bool isIntegerText(const std::string& t) {
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
        if (!isDigit(t[i])) return false;
    }
    return true;
}

// A real in integer, fixed or exponent notation: "5", "-2.5", ".5", "5.",
// "1E3", "1.0D+02". Returns the text with the exponent letter made 'E',
// or an empty string when the text is not such a number.
std::string realText(const std::string& t) {
    std::string out;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) out += t[i++];
    int mantissaDigits = 0;
    while (i < t.size() && isDigit(t[i])) {
        out += t[i++];
        ++mantissaDigits;
    }
    if (i < t.size() && t[i] == '.') {
        out += t[i++];
        while (i < t.size() && isDigit(t[i])) {
            out += t[i++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return {};
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        out += 'E';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) out += t[i++];
        int expDigits = 0;
        while (i < t.size() && isDigit(t[i])) {
            out += t[i++];
            ++expDigits;
        }
        if (expDigits == 0) return {};
    }
    if (i != t.size()) return {};
    return out;
}

// The offending text as it may be shown on the console: cut short and with
// control characters replaced.
std::string shown(const std::string& t) {
    constexpr std::size_t limit = 16;
    std::string out;
    for (std::size_t i = 0; i < t.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        out += (c < 0x20 || c >= 0x7f) ? '?' : t[i];
    }
    if (t.size() > limit) out += "...";
    return out;
}

}  // namespace

void CaseReader::fail(const std::string& what) const {
    throw InputError(std::string("ERROR READING ") + kCaseFile + ": " + what);
}

void CaseReader::fieldError(const char* name, const std::string& what) const {
    fail("line " + std::to_string(lineNo_) + ", " + name + " " + what);
}

bool CaseReader::nextLine() {
    if (!in_.getline(line_)) return false;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    ++lineNo_;
    pos_ = 0;
    haveLine_ = true;
    return true;
}

std::string CaseReader::readTitle(int width) {
    if (!nextLine()) fail("the file is empty");
    std::string title = line_.substr(0, static_cast<std::size_t>(width));
    title.resize(static_cast<std::size_t>(width), ' ');
    haveLine_ = false;
    return title;
}

void CaseReader::beginGroup() {
    haveLine_ = false;
    // A comma before the first value of a group stands for an empty field.
    commaSeen_ = true;
}

std::string CaseReader::nextToken(const char* name) {
    for (;;) {
        if (!haveLine_) {
            if (!nextLine()) {
                fail("end of file after line " + std::to_string(lineNo_) + " while reading " + name);
            }
        }
        while (pos_ < line_.size() && isBlank(line_[pos_])) ++pos_;
        if (pos_ == line_.size()) {
            haveLine_ = false;
            continue;
        }
        if (line_[pos_] == ',') {
            if (commaSeen_) fieldError(name, "is empty");
            commaSeen_ = true;
            ++pos_;
            continue;
        }
        break;
    }
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !isBlank(line_[pos_]) && line_[pos_] != ',') ++pos_;
    std::string token = line_.substr(start, pos_ - start);
    // The separator after the value: blanks and at most one comma.
    commaSeen_ = false;
    while (pos_ < line_.size() && isBlank(line_[pos_])) ++pos_;
    if (pos_ < line_.size() && line_[pos_] == ',') {
        commaSeen_ = true;
        ++pos_;
    }
    return token;
}

std::int32_t CaseReader::readInteger(const char* name) {
    const std::string t = nextToken(name);
    if (!isIntegerText(t)) {
        if (!realText(t).empty()) fieldError(name, "must be an integer: " + shown(t));
        fieldError(name, "is not a number: " + shown(t));
    }
    std::int32_t v = 0;
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, t.data() + t.size(), v);
    if (r.ec != std::errc()) fieldError(name, "is out of range: " + shown(t));
    return v;
}

float CaseReader::readReal(const char* name) {
    const std::string t = nextToken(name);
    const std::string text = realText(t);
    if (text.empty()) fieldError(name, "is not a number: " + shown(t));
    // strtof rounds the decimal text straight to single precision; the
    // program never changes the C locale, so the point is '.'.
    errno = 0;
    const float v = std::strtof(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(v)) fieldError(name, "is out of range: " + shown(t));
    return v;
}

bool readCase(CaseReader& in, PuffState& st) {
    in.beginGroup();
    st.ICASE = in.readInteger("ICASE");
    if (st.ICASE >= 100) return false;

    in.beginGroup();
    static constexpr const char* flagName[4] = {"IOPTN(1)", "IOPTN(2)", "IOPTN(3)", "IOPTN(4)"};
    for (int i = 0; i < 4; ++i) st.IOPTN[i] = in.readInteger(flagName[i]);

    bool source = true, meteorology = true, receptors = true;
    switch (st.ICASE) {
        case 2: source = meteorology = receptors = false; break;
        case 3: meteorology = receptors = false; break;
        case 4: source = receptors = false; break;
        case 5: source = meteorology = false; break;
        case 6: source = false; break;
        default: break;  // 1, and every other code below 100: all groups
    }

    if (source) {
        in.beginGroup();
        st.QMASS = in.readReal("QMASS");
        st.HREL = in.readReal("HREL");
        st.SR0 = in.readReal("SR0");
        st.SZ0 = in.readReal("SZ0");
    }
    if (meteorology) {
        in.beginGroup();
        st.UWIND = in.readReal("UWIND");
        st.ZMIX = in.readReal("ZMIX");
        st.TSAMP = in.readReal("TSAMP");
        st.KCAT = in.readInteger("KCAT");
    }
    if (receptors) {
        in.beginGroup();
        const std::int32_t n = in.readInteger("NREC");
        if (n > MAXREC) in.fieldError("NREC", std::to_string(n) + " exceeds the 100 receptors");
        st.NREC = n;
        for (std::int32_t i = 0; i < n; ++i) {
            st.XREC[i] = in.readReal("XREC");
            st.YREC[i] = in.readReal("YREC");
            st.ZREC[i] = in.readReal("ZREC");
        }
    }
    if (st.IOPTN[2] == 1) {
        in.beginGroup();
        st.CCRIT = in.readReal("CCRIT");
    }
    in.beginGroup();
    const std::int32_t isel = in.readInteger("ISEL");
    // ISEL indexes the averaging times only in the summary; a case without
    // flag 4 hands it on to the next case, which reads its own.
    if (st.IOPTN[3] == 1 && (isel < 1 || isel > 5)) {
        in.fieldError("ISEL", std::to_string(isel) + " is not 1 to 5");
    }
    st.ISEL = isel;
    if (st.IOPTN[3] == 1) {
        in.beginGroup();
        st.DMIN = in.readReal("DMIN");
    }

    if (st.DMIN < 0.01f) st.DMIN = 0.01f;
    for (auto& flag : st.IOPTN) {
        if (flag != 1) flag = 2;
    }
    return true;
}

}  // namespace puff
