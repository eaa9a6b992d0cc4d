// The values file. One token a line: a float in hexadecimal, an integer,
// or a string as its length, a colon and its bytes. The first line names
// the format and the model.
#include "engine/values_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

constexpr std::string_view kMagic = "plume values 1 ";

// The model's name on the first line, from here rather than from the
// source of the in-process run of all three models, which a program must
// not link.
std::string_view nameOf(Model m) { return m == Model::Valtor ? "valtor" : m == Model::Puff ? "puff" : "ktl"; }
// A count beyond this is not a real run's (the automated and discrete
// distances, receptors and cases number in the hundreds at most).
constexpr long kMaxCount = 1 << 20;

class Writer {
public:
    void number(float v) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::hex);
        out_.append(buf, r.ptr);
        out_ += '\n';
    }
    void integer(long v) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
        out_ += '\n';
    }
    void text(std::string_view s) {
        integer(static_cast<long>(s.size()));
        out_ += s;
        out_ += '\n';
    }
    std::string& out() { return out_; }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && pos_ == in_.size(); }
    void fail() { ok_ = false; }

    float number() {
        const std::string_view t = token();
        float v = 0;
        if (!ok_) return 0;
        // to_chars writes a negative value's sign before the digits.
        const bool negative = !t.empty() && t.front() == '-';
        const std::string_view digits = negative ? t.substr(1) : t;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::hex);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || digits.empty()) ok_ = false;
        return negative ? -v : v;
    }
    long integer() {
        const std::string_view t = token();
        long v = 0;
        if (!ok_) return 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || t.empty()) ok_ = false;
        return v;
    }
    long count() {
        const long n = integer();
        if (n < 0 || n > kMaxCount) ok_ = false;
        return ok_ ? n : 0;
    }
    std::string text() {
        const long n = count();
        if (!ok_ || static_cast<std::size_t>(n) + 1 > in_.size() - pos_ ||
            in_[pos_ + static_cast<std::size_t>(n)] != '\n') {
            ok_ = false;
            return {};
        }
        std::string s(in_.substr(pos_, static_cast<std::size_t>(n)));
        pos_ += static_cast<std::size_t>(n) + 1;
        return s;
    }
    char character() {
        const std::string s = text();
        if (s.size() != 1) ok_ = false;
        return ok_ ? s[0] : ' ';
    }

private:
    std::string_view token() {
        if (!ok_) return {};
        const std::size_t lf = in_.find('\n', pos_);
        if (lf == std::string_view::npos) {
            ok_ = false;
            return {};
        }
        const std::string_view t = in_.substr(pos_, lf - pos_);
        pos_ = lf + 1;
        return t;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Each model's values, written and read by one function so that the two
// cannot disagree on the order: `io` is a Writer or a Reader.
struct Put {
    Writer& w;
    void f(float& v) { w.number(v); }
    void i(int& v) { w.integer(v); }
    void b(bool& v) { w.integer(v ? 1 : 0); }
    void s(std::string& v) { w.text(v); }
    void c(char& v) { w.text(std::string_view(&v, 1)); }
    template <class T>
    std::size_t n(std::vector<T>& v) {
        w.integer(static_cast<long>(v.size()));
        return v.size();
    }
};

struct Get {
    Reader& r;
    void f(float& v) { v = r.number(); }
    void i(int& v) {
        const long x = r.integer();
        if (x < INT32_MIN || x > INT32_MAX) r.fail();
        else v = static_cast<int>(x);
    }
    void b(bool& v) { v = r.integer() != 0; }
    void s(std::string& v) { v = r.text(); }
    void c(char& v) { v = r.character(); }
    template <class T>
    std::size_t n(std::vector<T>& v) {
        v.resize(static_cast<std::size_t>(r.count()));
        return v.size();
    }
};

template <class IO>
void valtorFields(IO& io, ValtorValues& v) {
    for (std::size_t k = 0, n = io.n(v.distances); k < n; ++k) {
        ValtorDistance& d = v.distances[k];
        int kind = static_cast<int>(d.kind);
        io.i(kind);
        d.kind = kind == 1   ? ValtorDistance::Kind::Refined
                 : kind == 2 ? ValtorDistance::Kind::Discrete
                             : ValtorDistance::Kind::Automated;
        io.i(d.pass);
        io.f(d.terrainHeight), io.f(d.distance), io.f(d.concentration);
        io.i(d.stabilityClass);
        io.f(d.wind10m), io.f(d.windStack), io.f(d.mixingHeight), io.f(d.plumeHeight), io.f(d.sigmaY);
        io.f(d.sigmaZ);
        io.s(d.downwash);
    }
    for (std::size_t k = 0, n = io.n(v.complexTerrain); k < n; ++k) {
        ValtorComplexRow& c = v.complexTerrain[k];
        io.f(c.terrainHeight), io.f(c.distance), io.f(c.concentration24h), io.f(c.stableConcentration);
        io.f(c.stablePlumeHeight), io.f(c.simpleConcentration), io.f(c.simplePlumeHeight);
        io.i(c.simpleStabilityClass);
        io.f(c.simpleWind10m), io.f(c.simpleWindStack);
    }
    io.f(v.simpleMax), io.f(v.simpleDistance), io.f(v.simpleTerrainHeight);
    io.f(v.complexMax), io.f(v.complexDistance), io.f(v.complexTerrainHeight);
    for (int k = 0; k < 2; ++k) io.f(v.cavityConcentration[k]), io.f(v.cavityLength[k]);
    io.f(v.fumigationMax), io.f(v.fumigationDistance), io.f(v.shorelineMax), io.f(v.shorelineDistance);
}

template <class IO>
void puffFields(IO& io, PuffValues& v) {
    for (std::size_t k = 0, n = io.n(v.distances); k < n; ++k) io.f(v.distances[k]);
    for (PuffSamplingTime& t : v.times) {
        io.f(t.maxConcentration), io.f(t.maxDistance);
        io.c(t.stability);
        for (std::size_t k = 0, n = io.n(t.concentrations); k < n; ++k) io.f(t.concentrations[k]);
        for (std::size_t k = 0, n = io.n(t.stabilities); k < n; ++k) io.c(t.stabilities[k]);
    }
    io.i(v.selected);
    io.f(v.minimumDistance);
}

template <class IO>
void ktlFields(IO& io, KtlValues& v) {
    for (std::size_t k = 0, n = io.n(v.receptors); k < n; ++k) {
        KtlReceptor& r = v.receptors[k];
        io.f(r.distance), io.f(r.concentration), io.f(r.ppm), io.f(r.windSpeed);
        io.s(r.stability);
    }
    io.f(v.maxConcentration), io.f(v.maxPpm), io.f(v.maxDistance), io.f(v.maxWindSpeed);
    io.s(v.maxStability);
    io.f(v.touchdownDistance), io.f(v.touchdownConcentration);
    io.b(v.dense);
    io.s(v.notDense);
    for (std::size_t k = 0, n = io.n(v.cases); k < n; ++k) {
        KtlCase& c = v.cases[k];
        io.f(c.windSpeed);
        io.s(c.stability);
        io.i(c.dense);
        io.f(c.touchdownDistance), io.f(c.touchdownConcentration);
    }
}

}  // namespace

std::string valuesFileText(Model model, const std::optional<ValtorValues>& valtor,
                           const std::optional<PuffValues>& puff, const std::optional<KtlValues>& ktl) {
    Writer w;
    w.out() += kMagic;
    w.out() += nameOf(model);
    w.out() += '\n';
    Put put{w};
    // The field functions read and write through one reference; a copy
    // keeps the caller's values const.
    if (model == Model::Valtor && valtor) {
        ValtorValues v = *valtor;
        valtorFields(put, v);
    } else if (model == Model::Puff && puff) {
        PuffValues v = *puff;
        puffFields(put, v);
    } else if (model == Model::Ktl && ktl) {
        KtlValues v = *ktl;
        ktlFields(put, v);
    }
    return std::move(w.out());
}

std::optional<FileValues> readValuesFile(Model model, std::string_view text) {
    const std::string head = std::string(kMagic) + std::string(nameOf(model)) + "\n";
    if (text.substr(0, head.size()) != head) return std::nullopt;
    Reader r(text.substr(head.size()));
    Get get{r};
    FileValues out;
    if (model == Model::Valtor) valtorFields(get, out.valtor.emplace());
    if (model == Model::Puff) puffFields(get, out.puff.emplace());
    if (model == Model::Ktl) ktlFields(get, out.ktl.emplace());
    if (!r.atEnd()) return std::nullopt;
    return out;
}

}  // namespace engine
