#include "engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unistd.h>

#include "ktl/display_console.h"
#include "ktl/failure.h"
#include "ktl/run.h"
#include "platform/run_directory.h"
#include "puff/program.h"
#include "records/records.h"
#include "textdisplay/console.h"
#include "valtor/distances.h"
#include "valtor/metsel.h"
#include "valtor/run.h"
#include "valtor/state.h"

namespace engine {

namespace {

constexpr const char* kMarker = "ERROR.OUT";

// What a model run leaves besides its files.
struct Outcome {
    Status status = Status::Failed;
    std::vector<std::string> messages;
    std::optional<ValtorValues> valtor;
    std::optional<PuffValues> puff;
    std::optional<KtlValues> ktl;
};

ValtorValues valtorValues(const ::valtor::RunContext& ctx) {
    ValtorValues v;
    using K = ::valtor::DistanceRecord::Kind;
    for (const auto& r : ctx.distanceRows) {
        ValtorDistance d;
        d.kind = r.kind == K::Automated ? ValtorDistance::Kind::Automated
                 : r.kind == K::Refined ? ValtorDistance::Kind::Refined
                                        : ValtorDistance::Kind::Discrete;
        d.pass = r.pass;
        d.terrainHeight = r.HTER;
        d.distance = r.X;
        d.concentration = r.CMAX;
        d.stabilityClass = r.KST;
        d.wind10m = r.U10;
        d.windStack = r.US;
        d.mixingHeight = r.ZI;
        d.plumeHeight = r.HE;
        d.sigmaY = r.SY;
        d.sigmaZ = r.SZ;
        d.downwash = r.downwash;
        v.distances.push_back(std::move(d));
    }
    for (const auto& r : ctx.complexRows)
        v.complexTerrain.push_back({r.HTER, r.X, r.CM, r.CV, r.HV, r.CS, r.HES, r.KSS, r.U10S, r.USS});
    const auto& m = ctx.summary;
    v.simpleMax = m.CSIMP, v.simpleDistance = m.XSIMP, v.simpleTerrainHeight = m.HSIMP;
    v.complexMax = m.CCMPLX, v.complexDistance = m.XCMPLX, v.complexTerrainHeight = m.HCMPLX;
    for (int i = 0; i < 2; ++i) v.cavityConcentration[i] = m.CAVCON[i], v.cavityLength[i] = m.CAVLEN[i];
    v.fumigationMax = m.CFUMI, v.fumigationDistance = m.XFUMI;
    v.shorelineMax = m.CSHORE, v.shorelineDistance = m.XSHORE;
    return v;
}

// In the units of the plot file, scaled as the model scales its plot
// numbers: micrograms and metres.
PuffValues puffValues(const puff::Program& run) {
    PuffValues v;
    const puff::SummaryValues& s = run.summaryValues();
    for (float x : s.distances) v.distances.push_back(x * 1000.0f);
    for (int i = 0; i < puff::NTIME; ++i) {
        const auto k = static_cast<std::size_t>(i);
        PuffSamplingTime& t = v.times[i];
        t.maxConcentration = s.tables.CMAX[k] * 1.0E6f;
        t.maxDistance = s.tables.XCMAX[k] * 1000.0f;
        t.stability = s.tables.LCMAX[k];
        for (std::size_t j = 0; j < static_cast<std::size_t>(puff::NDIST); ++j) {
            t.concentrations.push_back(s.tables.CDIST[k][j] * 1.0E6f);
            t.stabilities.push_back(s.tables.LDIST[k][j]);
        }
    }
    v.selected = run.state().ISEL;
    v.minimumDistance = run.state().DMIN * 1000.0f;
    return v;
}

KtlValues ktlValues(const ::ktl::KtlRun& run) {
    KtlValues v;
    const ::ktl::KtlInput& in = run.input;
    auto letter = [](int s) {
        return std::string(s >= 0 && s <= ::ktl::kClasses ? ::ktl::kStabilityLetters[static_cast<std::size_t>(s)] : "");
    };
    for (int k = 1; k <= in.receptors(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        const float c = ::ktl::reportedConcentration(run, run.worstConc[i]);
        v.receptors.push_back({in.receptorDistances[i], c, ::ktl::ppmEquivalent(run, c), run.worstWind[i],
                               letter(run.worstStability[i])});
    }
    v.maxConcentration = ::ktl::reportedConcentration(run, run.maxConc);
    v.maxPpm = ::ktl::ppmEquivalent(run, v.maxConcentration);
    v.maxDistance = run.maxDistance;
    v.maxWindSpeed = in.windSpeeds[static_cast<std::size_t>(run.maxWindIndex)];
    v.maxStability = letter(run.maxStabilityIndex);
    v.dense = !run.neutralOnly;
    if (run.neutralOnly) v.notDense = "Treat as neutrally-buoyant for all stabilities and wind speeds";
    const auto j = static_cast<std::size_t>(run.maxWindIndex), s = static_cast<std::size_t>(run.maxStabilityIndex);
    if (run.maxWindIndex > 0 && run.maxStabilityIndex > 0 && run.denseFlag[j][s] == 1) {
        v.touchdownDistance = run.touchdownDistance[j][s];
        v.touchdownConcentration = ::ktl::reportedConcentration(run, run.touchdownConc[j][s]);
    }
    for (int w = 1; w <= in.winds(); ++w)
        for (int c = 1; c <= ::ktl::kClasses; ++c) {
            const auto a = static_cast<std::size_t>(w), b = static_cast<std::size_t>(c);
            const bool dense = run.denseFlag[a][b] == 1;
            v.cases.push_back({in.windSpeeds[a], letter(c), run.denseFlag[a][b],
                               dense ? run.touchdownDistance[a][b] : 0.0f,
                               dense ? ::ktl::reportedConcentration(run, run.touchdownConc[a][b]) : 0.0f});
        }
    return v;
}

// ---- the models on a run directory and a console
//
// Each model's run ends in an Outcome; the failure marker around it is
// handled below, once for all three.

Outcome runValtor(platform::RunDirectory& dir, records::Unit& icon, records::LineSource& answers,
                  const platform::LocalTime& time, bool keepValues) {
    Outcome out;
    ::valtor::RunContext ctx;
    ctx.clock = [time] { return time; };
    ctx.keepRows = keepValues;
    const ::valtor::RunOutcome o = ::valtor::runInDirectory(dir, answers, icon, ctx);
    out.messages = ctx.stopLines;
    if (o != ::valtor::RunOutcome::Failed && keepValues) out.valtor = valtorValues(ctx);
    if (o == ::valtor::RunOutcome::Completed) out.status = Status::Completed;
    if (o == ::valtor::RunOutcome::PrinterFailed) {
        out.status = Status::PrinterFailed;
        out.messages = {"PRINTER COPY FAILED - THE REPORT IS IN VALTOR.OUT"};
    }
    return out;
}

Outcome runPuff(puff::Program& run, bool keepValues) {
    Outcome out;
    if (run.run()) {
        if (run.summaryWritten()) {
            out.status = Status::Completed;
            if (keepValues) out.puff = puffValues(run);
        }
        // The stop code ends the cases without a summary: the marker stays
        // and the run is not complete.
        else
            out.messages = {"Stop - Program terminated."};
    } else {
        out.messages = {run.message()};
    }
    return out;
}

Outcome runKtl(platform::RunDirectory& dir, ktl::Console& screen, const platform::LocalTime& time, bool keepValues) {
    Outcome out;
    std::string message;
    // The finished run's state (14 KB) only where its values are kept: a
    // program's stack does not take a copy it would only throw away.
    std::optional<::ktl::KtlRun> run;
    if (keepValues) run.emplace();
    if (::ktl::runKtl(screen, dir, time, &message, run ? &*run : nullptr) == 0) {
        out.status = Status::Completed;
        if (run) out.ktl = ktlValues(*run);
    } else {
        out.messages = {message};
    }
    return out;
}

// ---- the failure marker, the same for every model
//
// VALTOR and PUFF create "ERROR.OUT" before anything else when it is
// missing (an existing one, the host's data in it, is left as it is); KTL
// expects the host to have made it. Every model removes it as the very
// last step of a normal end, and only then; a marker that cannot be made
// or removed fails the run, in each model's own words.

bool createsMarker(Model m) { return m != Model::Ktl; }

// Creates the marker when the model does: 0 or the errno value.
int createMarker(Model m, platform::RunDirectory& dir) { return createsMarker(m) ? dir.createIfMissing(kMarker) : 0; }

// Stands in for the objects of the other models in runModelOf.
struct NotThisModel {
    template <class... Args>
    explicit NotThisModel(Args&&...) {}
};

// The run of model M. Each model's own objects and calls only, so that a
// program, which runs one model (runProgram<M>), links no other model's
// code. `keepValues`: the values behind the reports are gathered into the
// outcome (in-process runs); a program needs only its files and status.
template <Model M>
Outcome runModelOf(platform::RunDirectory& dir, textdisplay::Console& console, records::LineSource& answers,
                   const platform::LocalTime& time, int markerError, bool keepValues) {
    records::DeviceUnit icon(console.sink());
    std::conditional_t<M == Model::Ktl, ::ktl::DisplayConsole, NotThisModel> screen(console);
    std::conditional_t<M == Model::Puff, puff::Program, NotThisModel> puffRun(dir, icon);
    Outcome out;
    if (markerError != 0) {
        if constexpr (M == Model::Valtor) {
            out.messages = {"CANNOT CREATE ERROR.OUT"};
            ::valtor::reportStop(icon, out.messages);
        } else if constexpr (M == Model::Puff) {
            puffRun.markerNotCreated(markerError);
            out.messages = {puffRun.message()};
        }
        return out;
    }
    // A display image that cannot be kept (a FIFO or a link at its name)
    // fails the run: the host's failure display reads the messages from it.
    if (const std::string& problem = console.imageProblem(); !problem.empty()) {
        if constexpr (M == Model::Valtor) {
            out.messages = {"CANNOT OPEN " + problem};
            ::valtor::reportStop(icon, out.messages);
        } else if constexpr (M == Model::Puff) {
            puffRun.displayNotKept(problem);
            out.messages = {puffRun.message()};
        } else {
            std::fprintf(stderr, "ktl: %s\n", problem.c_str());
            screen.start();
            out.messages = {::ktl::reportFailure(screen, dir, ::ktl::code::kPathFileAccess)};
        }
        return out;
    }
    if constexpr (M == Model::Valtor) {
        out = runValtor(dir, icon, answers, time, keepValues);
    } else if constexpr (M == Model::Puff) {
        out = runPuff(puffRun, keepValues);
    } else {
        out = runKtl(dir, screen, time, keepValues);
    }
    if (out.status != Status::Failed) {
        if (const int e = dir.remove(kMarker); e != 0) {
            out.status = Status::Failed;
            out.valtor.reset();
            out.puff.reset();
            out.ktl.reset();
            if constexpr (M == Model::Valtor) {
                // VALTOR's reports are complete: it ends without a word.
                out.messages = {"CANNOT REMOVE ERROR.OUT"};
            } else if constexpr (M == Model::Puff) {
                puffRun.markerNotRemoved(e);
                out.messages = {puffRun.message()};
            } else {
                out.messages = {::ktl::reportFailure(screen, dir, ::ktl::markerRemovalCode(e))};
            }
        }
    }
    if constexpr (M == Model::Puff) icon.close();
    return out;
}

Outcome runModel(Model model, platform::RunDirectory& dir, textdisplay::Console& console, records::LineSource& answers,
                 const platform::LocalTime& time, int markerError) {
    switch (model) {
        case Model::Valtor: return runModelOf<Model::Valtor>(dir, console, answers, time, markerError, true);
        case Model::Puff: return runModelOf<Model::Puff>(dir, console, answers, time, markerError, true);
        case Model::Ktl: return runModelOf<Model::Ktl>(dir, console, answers, time, markerError, true);
    }
    return {};
}

// The console device of an in-process run: keeps every byte and passes it
// on as it comes.
class EchoDevice : public textdisplay::MemoryDevice {
public:
    explicit EchoDevice(std::function<void(std::string_view)> echo) : echo_(std::move(echo)) {}
    void teletype(std::string_view bytes) override {
        output.append(bytes);
        if (echo_) echo_(bytes);
    }

private:
    std::function<void(std::string_view)> echo_;
};

// The lines of standard input, read as they are needed (VALTOR's answers
// may come from a person at a terminal, a line at a time). No stream: the
// C++ stream machinery would cost every program's start its locale.
class StandardInputLines final : public records::LineSource {
public:
    bool getline(std::string& out) override {
        out.clear();
        for (;;) {
            if (next_ == end_ && !fill()) return !out.empty();
            const char* lf = static_cast<const char*>(std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
            if (lf != nullptr) {
                out.append(next_, lf);
                next_ = lf + 1;
                return true;
            }
            out.append(next_, end_);
            next_ = end_;
        }
    }

private:
    // False at the end of the input or on an error, and from then on.
    bool fill() {
        while (!ended_) {
            const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended_ = true;
                break;
            }
            next_ = buffer_;
            end_ = buffer_ + n;
            return true;
        }
        return false;
    }

    char buffer_[4096];
    const char* next_ = buffer_;
    const char* end_ = buffer_;
    bool ended_ = false;
};

// ---- checks of a request's text inputs

// The text inputs of a model (the message file and a display image are
// binary and checked by their readers).
bool isTextInput(Model m, std::string_view name) {
    switch (m) {
        case Model::Valtor: return name == "DISTNUM";
        case Model::Puff: return name == "IPUF.DAT";
        case Model::Ktl: return name == "KTLIN.DAT";
    }
    return false;
}

// "" when the text is acceptable, else why not.
std::string textProblem(std::string_view what, std::string_view text) {
    if (text.size() > kMaxInputBytes)
        return std::string(what) + " IS LARGER THAN " + std::to_string(kMaxInputBytes) + " BYTES";
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
            ++i;
            continue;
        }
        if (i - lineStart >= kMaxRecordBytes)
            return std::string(what) + " LINE " + std::to_string(line) + " IS LONGER THAN " +
                   std::to_string(kMaxRecordBytes) + " BYTES";
        if (c == 0) return std::string(what) + " LINE " + std::to_string(line) + " HOLDS A NUL BYTE";
        if (c < 0x80) {
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, continuation
        // bytes 10xxxxxx, no overlong form, no surrogate, at most U+10FFFF.
        std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = n != 0 && i + n <= text.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && n >= 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xE0 && c1 < 0xA0) ok = false;
            if (c == 0xED && c1 >= 0xA0) ok = false;
            if (c == 0xF0 && c1 < 0x90) ok = false;
            if (c == 0xF4 && c1 >= 0x90) ok = false;
        }
        if (!ok) return std::string(what) + " LINE " + std::to_string(line) + " IS NOT UTF-8 TEXT";
        i += n;
    }
    return {};
}

}  // namespace

std::string_view modelName(Model m) {
    switch (m) {
        case Model::Valtor: return "valtor";
        case Model::Puff: return "puff";
        case Model::Ktl: return "ktl";
    }
    return "?";
}

std::optional<Model> modelNamed(std::string_view name) {
    for (Model m : {Model::Valtor, Model::Puff, Model::Ktl})
        if (modelName(m) == name) return m;
    return std::nullopt;
}

std::string_view statusName(Status s) {
    switch (s) {
        case Status::Completed: return "completed";
        case Status::Failed: return "failed";
        case Status::PrinterFailed: return "printer failed";
    }
    return "?";
}

const std::string* Result::file(std::string_view name) const {
    for (const File& f : files)
        if (f.name == name) return &f.bytes;
    return nullptr;
}

Result run(const Request& request) {
    Result result;
    platform::MemoryDirectory dir;
    for (const File& f : request.files) dir.put(f.name, f.bytes);
    for (const std::string& folder : request.folders) dir.addFolder(folder);

    // A console in memory: the bytes as a redirected program writes them,
    // the display cells as the program leaves them.
    auto device = std::make_unique<EchoDevice>(request.consoleEcho);
    EchoDevice& screen = *device;
    textdisplay::Console console(std::move(device));
    if (const std::string* image = dir.find(textdisplay::kImageFile)) {
        textdisplay::Display start;
        if (textdisplay::decodeImage(*image, start)) console.restoreDisplay(start);
    }

    std::string refused;
    if (request.model == Model::Valtor) refused = textProblem("STANDARD INPUT", request.standardInput);
    for (const File& f : request.files)
        if (refused.empty() && isTextInput(request.model, f.name)) refused = textProblem(f.name, f.bytes);

    Outcome outcome;
    if (!refused.empty()) {
        // Nothing of the model runs; the marker is left as a failed run
        // leaves it.
        createMarker(request.model, dir);
        outcome.messages = {refused};
        console.write(refused + "\r\n");
    } else {
        const int markerError = createMarker(request.model, dir);
        records::TextLines answers(request.standardInput);
        outcome = runModel(request.model, dir, console, answers, request.time, markerError);
    }

    result.status = outcome.status;
    result.messages = std::move(outcome.messages);
    if (result.status != Status::Failed) {
        result.valtor = std::move(outcome.valtor);
        result.puff = std::move(outcome.puff);
        result.ktl = std::move(outcome.ktl);
    }
    result.console = std::move(screen.output);
    for (const auto& e : dir.entries())
        if (e.touched || e.name == kMarker) result.files.push_back({e.name, e.bytes});
    if (request.displayImage)
        result.files.push_back({textdisplay::kImageFile, textdisplay::encodeImage(console.display())});
    return result;
}

template <Model M>
int runProgram() {
    platform::CurrentDirectory dir;
    // The failure marker comes before any other file operation (the
    // console keeps its display image in the run directory too), so that a
    // run ending anywhere after this point leaves it for the host.
    const int markerError = createMarker(M, dir);
    // Beyond a file-size limit a write then fails, and the run reports it,
    // instead of the process being killed without a word.
    std::signal(SIGXFSZ, SIG_IGN);

    auto console = textdisplay::Console::open();
    StandardInputLines answers;
    // A program's caller sees its files and exit status: the values behind
    // the reports are not gathered.
    const Outcome outcome = runModelOf<M>(dir, *console, answers, platform::now(), markerError, false);
    console->close();
    const int status = outcome.status == Status::Completed ? 0 : outcome.status == Status::PrinterFailed ? 2 : 1;
#if !defined(__SANITIZE_ADDRESS__)
    // Every file of the run is written and closed through system calls and
    // the console has sent its bytes: what is left (the display image's
    // mapping and descriptor, the objects here, the C library's exit
    // handlers and the program's finalisers) the system releases with the
    // process anyway. The process ends here, the C streams flushed, without
    // that teardown: it cost an unmapping, a close and code paged in only
    // for the exit. (Under the sanitizers the run ends by returning, so that
    // the leak check at exit still runs.)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
    return status;
}

template int runProgram<Model::Valtor>();
template int runProgram<Model::Puff>();
template int runProgram<Model::Ktl>();

int runProgram(Model model) {
    switch (model) {
        case Model::Valtor: return runProgram<Model::Valtor>();
        case Model::Puff: return runProgram<Model::Puff>();
        case Model::Ktl: return runProgram<Model::Ktl>();
    }
    return 1;
}

namespace valtor {

bool fumigationAsked(int IOPT, float releaseHeight, bool areaSource) {
    return ::valtor::fumigationAsked(IOPT, releaseHeight, areaSource);
}

float flareReleaseHeight(float HSTK, float H) { return ::valtor::flareReleaseHeight(HSTK, H); }

float maxSingleWindSpeed(int IST) {
    return IST >= 1 && IST <= 6 ? ::valtor::kMaxSingleSpeed[static_cast<std::size_t>(IST - 1)] : 0.0f;
}

std::span<const float> automatedDistances() { return ::valtor::XAUTO; }

int firstPassCount(float firstXmin) { return ::valtor::firstPassCount(firstXmin); }

std::optional<std::vector<std::string>> distanceRowFields(std::string_view line) {
    static constexpr records::Format kRow(::valtor::kDistanceRow);
    return records::readFields(kRow, line);
}

}  // namespace valtor

}  // namespace engine
