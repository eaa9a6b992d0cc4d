// KTL's run in the engine and its program.
#include <cstdio>

#include "engine/model_run.h"
#include "ktl/display_console.h"
#include "ktl/failure.h"
#include "ktl/run.h"

namespace engine {

namespace detail {

namespace {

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

class KtlSteps final : public ModelSteps {
public:
    explicit KtlSteps(const RunPlace& place) : place_(place), screen_(place.console) {}

    // KTL makes no marker: the host has made it.
    std::vector<std::string> markerNotCreated(int) override { return {}; }
    std::vector<std::string> displayNotKept(const std::string& problem) override {
        std::fprintf(stderr, "ktl: %s\n", problem.c_str());
        screen_.start();
        return {::ktl::reportFailure(screen_, place_.dir, ::ktl::code::kPathFileAccess)};
    }
    std::vector<std::string> markerNotRemoved(int error) override {
        return {::ktl::reportFailure(screen_, place_.dir, ::ktl::markerRemovalCode(error))};
    }

    Outcome run() override {
        Outcome out;
        std::string message;
        // The finished run's state (14 KB) only where its values are kept: a
        // program's stack does not take a copy it would only throw away.
        std::optional<::ktl::KtlRun> run;
        if (place_.keepValues) run.emplace();
        if (::ktl::runKtl(screen_, place_.dir, place_.time, &message, run ? &*run : nullptr, place_.valuesOnly) == 0) {
            out.status = Status::Completed;
            if (run) out.ktl = ktlValues(*run);
        } else {
            out.messages = {message};
        }
        return out;
    }

private:
    const RunPlace& place_;
    ::ktl::DisplayConsole screen_;
};

}  // namespace

Outcome runKtl(const RunPlace& place) {
    KtlSteps steps(place);
    return runSteps(steps, place);
}

}  // namespace detail

template <>
int runProgram<Model::Ktl>(const char* valuesFile) {
    return detail::runProgramWith(Model::Ktl, detail::runKtl, valuesFile);
}

}  // namespace engine
