// Writing the model input files.
#include "host/core/input_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "engine/engine.h"

namespace plumehost {
namespace {

// Records of one input file, each ended by CR LF as on the original
// platform (every reader also accepts a bare LF).
class Records {
public:
    Records& line(const std::string& s) {
        text_ += s;
        text_ += "\r\n";
        return *this;
    }
    Records& yes(bool b) { return line(b ? "Y" : "N"); }
    Records& num(float v) { return line(number(v)); }
    Records& integer(int v) { return line(std::to_string(v)); }
    std::string str() const { return text_; }

private:
    std::string text_;
};

std::string join(const std::vector<float>& values) {
    std::string s;
    for (float v : values) s += (s.empty() ? "" : " ") + number(v);
    return s;
}

}  // namespace

std::string number(float v) {
    // Plain decimals where they stay short (5000000, 0.002), the exponent
    // form beyond; both are the shortest text that reads back as `v`.
    char buf[64];
    const float a = std::fabs(v);
    const bool plain = a == 0.0f || (a >= 1.0e-4f && a < 1.0e9f);
    auto r = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

ProgressCounts progressCounts(const ValtorScenario& v) {
    ProgressCounts c;
    for (const auto& p : v.discrete) c.discrete += static_cast<int>(p.distances.size());
    for (const auto& p : v.automated) c.automated += p.points();
    if (!v.automated.empty()) c.firstPassCount = engine::valtor::firstPassCount(v.automated.front().XMIN);
    return c;
}

std::string valtorDistnum(const ValtorScenario& v) {
    // The model's total is DNUM1 + DNUM2 + its own first-pass count; the
    // second number corrects that count to the evaluations really made, so
    // that the progress line ends at exactly 100.
    const ProgressCounts c = progressCounts(v);
    const int further = c.automated - c.firstPassCount;
    return std::to_string(c.discrete) + " " + std::to_string(c.automated > 0 ? further : 0) + "\r\n";
}

std::string valtorAnswers(const ValtorScenario& v) {
    Records r;
    r.line(v.title);
    switch (v.source) {
        case SourceType::Point:
            r.line("P").num(v.Q).num(v.HS).num(v.DS).num(v.VS).num(v.TS).num(v.TA).num(v.ZR).integer(v.IOPT);
            break;
        case SourceType::Flare: r.line("F").num(v.Q).num(v.HSTK).num(v.H).num(v.ZR).integer(v.IOPT); break;
        case SourceType::Area: r.line("A").num(v.Q).num(v.HS).num(v.S).num(v.ZR).integer(v.IOPT); break;
    }
    const bool area = v.source == SourceType::Area;
    if (!area) {
        r.yes(v.building.has_value());
        if (v.building) r.num(v.building->HB).num(v.building->HL).num(v.building->HW);
        r.yes(v.complexTerrain.has_value());
        if (v.complexTerrain) {
            for (const auto& p : v.complexTerrain->pairs) r.line(number(p.HTER) + " " + number(p.X));
            r.line("0 0");
            r.yes(v.complexTerrain->continueSimple);
        }
    }
    if (v.simpleProcedures()) {
        const bool askTerrain = !area && v.simpleTerrain;
        if (!area) r.yes(v.simpleTerrain);
        r.integer(v.IMET);
        if (v.IMET >= 2) r.integer(v.IST);
        if (v.IMET == 3) r.num(v.UINP);
        r.yes(!v.automated.empty());
        for (std::size_t i = 0; i < v.automated.size(); ++i) {
            const auto& p = v.automated[i];
            if (askTerrain) r.num(p.HTER);
            r.line(number(p.XMIN) + " " + number(p.XMAX));
            if (askTerrain) r.yes(i + 1 < v.automated.size());
        }
        r.yes(!v.discrete.empty());
        for (std::size_t i = 0; i < v.discrete.size(); ++i) {
            const auto& p = v.discrete[i];
            if (askTerrain) r.num(p.HTER);
            for (float x : p.distances) r.num(x);
            r.line("0");
            if (askTerrain) r.yes(i + 1 < v.discrete.size());
        }
        if (v.fumigationAsked()) {
            r.yes(v.fumigation.has_value());
            if (v.fumigation) {
                r.yes(v.fumigation->XS.has_value());
                if (v.fumigation->XS) r.num(*v.fumigation->XS);
            }
        }
    }
    r.yes(v.hardcopy);
    return r.str();
}

std::string puffCaseFile(const PuffScenario& p) {
    Records r;
    r.line(p.title);
    // The model keeps a group that a case does not read; a case that gives
    // a combination no case code reads on its own is written as code 1 with
    // the kept values of the missing groups.
    PuffSource source;
    PuffMeteorology met{0.0f, 0.0f, 0.0f, 0};
    std::vector<PuffReceptor> receptors;
    for (std::size_t i = 0; i < p.cases.size(); ++i) {
        const PuffCase& c = p.cases[i];
        const bool last = i + 1 == p.cases.size();
        const bool s = c.source.has_value(), m = c.meteorology.has_value(), q = c.receptors.has_value();
        int code = 1;
        if (!s && !m && !q) code = 2;
        else if (s && !m && !q) code = 3;
        else if (!s && m && !q) code = 4;
        else if (!s && !m && q) code = 5;
        else if (!s && m && q) code = 6;
        if (s) source = *c.source;
        if (m) met = *c.meteorology;
        if (q) receptors = *c.receptors;
        r.integer(code);
        r.line(std::string("0 0 ") + (c.CCRIT ? "1" : "0") + (last ? " 1" : " 0"));
        const bool readsSource = code == 1 || code == 3;
        const bool readsMet = code == 1 || code == 4 || code == 6;
        const bool readsReceptors = code == 1 || code == 5 || code == 6;
        if (readsSource) r.line(join({source.QMASS, source.HREL, source.SR0, source.SZ0}));
        if (readsMet) r.line(join({met.UWIND, met.ZMIX, met.TSAMP}) + " " + std::to_string(met.KCAT));
        if (readsReceptors) {
            r.integer(static_cast<int>(receptors.size()));
            for (const auto& x : receptors) r.line(join({x.XREC, x.YREC, x.ZREC}));
        }
        if (c.CCRIT) r.num(*c.CCRIT);
        r.integer(c.ISEL);
        if (last) r.num(c.DMIN.value_or(0.0f));
    }
    return r.str();
}

std::string ktlInputFile(const KtlScenario& k) {
    Records r;
    r.line(k.title)
        .num(k.emissionRate)
        .num(k.exitVelocity)
        .num(k.stackDiameter)
        .num(k.exitTemperature)
        .num(k.stackHeight)
        .num(k.pollutantVolPercent)
        .num(k.exhaustMolWeight)
        .num(k.exhaustMassFlow)
        .num(k.pollutantMolWeight)
        .num(k.releaseDuration)
        .num(k.averagingTime)
        .integer(k.outputOption)
        .integer(static_cast<int>(k.windSpeeds.size()))
        .line(join(k.windSpeeds))
        .integer(static_cast<int>(k.receptorDistances.size()))
        .line(join(k.receptorDistances))
        .line(join(k.ambientTemps))
        .integer(k.ruralFlag)
        .line(k.outputFileName)
        .integer(k.plotFlag);
    return r.str();
}

ModelInput modelInput(const Scenario& s) {
    ModelInput in;
    if (const auto* v = std::get_if<ValtorScenario>(&s)) {
        in.program = "valtor";
        in.files = {{"VALTOR.IN", valtorAnswers(*v)}, {"DISTNUM", valtorDistnum(*v)}};
        in.standardInput = "VALTOR.IN";
    } else if (const auto* p = std::get_if<PuffScenario>(&s)) {
        in.program = "puff";
        in.files = {{"IPUF.DAT", puffCaseFile(*p)}};
    } else {
        in.program = "ktl";
        in.files = {{"KTLIN.DAT", ktlInputFile(std::get<KtlScenario>(s))}};
    }
    in.marker = in.files.front().content;
    return in;
}

engine::Request engineRequest(const ModelInput& in) {
    engine::Request r;
    r.model = *engine::modelNamed(in.program);
    for (const auto& f : in.files) {
        if (f.name == in.standardInput) r.standardInput = f.content;
        else r.files.push_back({f.name, f.content});
    }
    r.files.push_back({"ERROR.OUT", in.marker});
    if (r.model == engine::Model::Ktl) r.files.push_back({"ErMsg.Dat", std::string(engine::ktlMessageFile())});
    return r;
}

std::string inputDigest(const ModelInput& in) {
    // FNV-1a over the model's input files.
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::string_view text) {
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
        h = (h ^ 0xFF) * 1099511628211ULL;
    };
    mix(in.program);
    for (const auto& f : in.files) mix(f.name), mix(f.content);
    return fmt::format("{:016x}", h);
}

}  // namespace plumehost
