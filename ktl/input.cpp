#include "ktl/input.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "ktl/failure.h"

namespace ktl {
namespace {

class ItemReader {
public:
    explicit ItemReader(std::string_view text) : text_(text) {}

    float number() {
        while (pos_ < text_.size() && isSeparatorSpace(text_[pos_])) ++pos_;
        if (pos_ == text_.size()) throw Failure{code::kInputPastEnd};
        const std::size_t begin = pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_]) && !isLineEnd(text_[pos_]) && text_[pos_] != ',') ++pos_;
        lastBegin_ = begin;
        lastToken_ = text_.substr(begin, pos_ - begin);
        const float value = toFloat(lastToken_);
        endItem();
        return value;
    }

    std::string text() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
        if (pos_ == text_.size()) throw Failure{code::kInputPastEnd};
        const std::size_t begin = pos_;
        while (pos_ < text_.size() && !isLineEnd(text_[pos_]) && text_[pos_] != ',') ++pos_;
        std::string value(text_.substr(begin, pos_ - begin));
        if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
        else skipLineEnd();
        return value;
    }

    // The last number read as it is written in the file, and the line
    // (1-based) it stands on; a CR LF, a lone CR or a lone LF ends a line.
    std::string_view lastToken() const { return lastToken_; }
    int lastLine() const {
        int line = 1;
        for (std::size_t i = 0; i < lastBegin_; ++i)
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) ++line;
        return line;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
    static bool isSeparatorSpace(char c) { return isBlank(c) || isLineEnd(c); }

    // After a number: trailing blanks, then at most one comma or line end.
    void endItem() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
        else skipLineEnd();
    }

    void skipLineEnd() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    }

    // Digits with an optional sign, point and exponent; nothing else (no
    // "inf", "nan" or hexadecimal forms).
    static float toFloat(std::string_view token) {
        std::size_t i = 0;
        auto digits = [&] {
            std::size_t n = 0;
            while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i, ++n;
            return n;
        };
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        std::size_t mantissa = digits();
        if (i < token.size() && token[i] == '.') {
            ++i;
            mantissa += digits();
        }
        if (mantissa == 0) throw Failure{code::kBadNumber};
        if (i < token.size() && (token[i] == 'E' || token[i] == 'e')) {
            ++i;
            if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
            if (digits() == 0) throw Failure{code::kBadNumber};
        }
        if (i != token.size()) throw Failure{code::kBadNumber};

        std::string_view body = token;
        if (body.front() == '+') body.remove_prefix(1);
        float value = 0.0f;
        const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            // Out of range either way: too large is an overflow, too small
            // is zero.
            const std::string s(body);
            if (std::fabs(std::strtod(s.c_str(), nullptr)) > 1.0) throw Failure{code::kOverflow};
            return 0.0f;
        }
        if (result.ec != std::errc() || result.ptr != body.data() + body.size()) throw Failure{code::kBadNumber};
        return value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t lastBegin_ = 0;
    std::string_view lastToken_;
};

// A count of the lists that follow it. Below 1 or above `limit` it is out
// of range; within the range it must be a whole number (written "3", "3.",
// "3.0" or "3E0"), since the loops and the files that report the count
// would otherwise disagree about how many items there are.
float count(ItemReader& in, int limit, const char* item) {
    const float n = in.number();
    if (!(n >= 1.0f) || static_cast<int>(std::min(n, 1000.0f)) > limit) throw Failure{code::kCountOutOfRange};
    if (n != std::floor(n)) {
        // The value as written, cut to a length that fits the console line.
        constexpr std::size_t kShown = 12;
        std::string value(in.lastToken().substr(0, kShown));
        if (in.lastToken().size() > kShown) value += "...";
        throw Failure{code::kCountOutOfRange,
                      "line " + std::to_string(in.lastLine()) + ": " + item + " " + value + " is not whole"};
    }
    return n;
}

bool isTrailingBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

KtlInput parseInput(std::string_view text) {
    // A file written by a DOS-era tool may end with a Ctrl-Z mark.
    text = text.substr(0, text.find('\x1a'));
    ItemReader in(text);
    KtlInput r;
    r.title = in.text();
    r.emissionRate = in.number();
    r.exitVelocity = in.number();
    r.stackDiameter = in.number();
    r.exitTemperature = in.number();
    r.stackHeight = in.number();
    r.pollutantVolPercent = in.number();
    r.exhaustMolWeight = in.number();
    r.exhaustMassFlow = in.number();
    r.pollutantMolWeight = in.number();
    r.releaseDuration = in.number();
    r.averagingTime = in.number();
    r.outputOption = in.number();
    r.windCount = count(in, kMaxWinds, "windCount");
    for (int j = 1; j <= r.winds(); ++j) r.windSpeeds[j] = in.number();
    r.receptorCount = count(in, kMaxReceptors, "receptorCount");
    for (int k = 1; k <= r.receptors(); ++k) r.receptorDistances[k] = in.number();
    for (int s = 1; s <= kClasses; ++s) r.ambientTemps[s] = in.number();
    r.ruralFlag = in.number();
    // Blanks after the name are not part of it, as blanks before it are not.
    r.outputFileName = in.text();
    while (!r.outputFileName.empty() && isTrailingBlank(r.outputFileName.back())) r.outputFileName.pop_back();
    r.plotFlag = in.number();
    return r;
}

bool isUsableReportName(std::string_view name, std::initializer_list<std::string_view> runFiles) {
    if (name.empty()) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    const std::filesystem::path path = std::filesystem::path(name).lexically_normal();
    for (const std::string_view own : runFiles)
        if (path == std::filesystem::path(own)) return false;
    return true;
}

KtlInput readInputFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw Failure{errno == ENOENT ? code::kFileNotFound : code::kPathFileAccess};
    std::string text;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) throw Failure{code::kDeviceIoError};
    return parseInput(text);
}

}  // namespace ktl
