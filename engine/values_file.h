// The values file: a complete run's values, unrounded, as a model program
// writes them when it is started with "--values NAME", for a host that
// starts the programs and wants the numbers the program itself computed
// (its reports print them rounded). Every float is written in hexadecimal,
// so that reading it back gives the same bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace engine {

// The text of the file for a run of `model`: the values of that model,
// which must be present.
std::string valuesFileText(Model model, const std::optional<ValtorValues>& valtor,
                           const std::optional<PuffValues>& puff, const std::optional<KtlValues>& ktl);

struct FileValues {
    std::optional<ValtorValues> valtor;
    std::optional<PuffValues> puff;
    std::optional<KtlValues> ktl;
};

// The values of a file written by valuesFileText for `model`; nullopt when
// the text is not such a file (another model's, cut short, malformed).
std::optional<FileValues> readValuesFile(Model model, std::string_view text);

}  // namespace engine
