#include "engine/engine.h"

#include <memory>

#include "engine/model_run.h"

namespace engine {

using detail::Outcome;

namespace {

// The model of an in-process run.
Outcome runModel(Model model, const detail::RunPlace& place) {
    switch (model) {
        case Model::Valtor: return detail::runValtor(place);
        case Model::Puff: return detail::runPuff(place);
        case Model::Ktl: return detail::runKtl(place);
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
        detail::createMarker(request.model, dir);
        outcome.messages = {refused};
        console.write(refused + "\r\n");
    } else {
        const int markerError = detail::createMarker(request.model, dir);
        records::TextLines answers(request.standardInput);
        outcome = runModel(request.model, {dir, console, answers, request.time, markerError, true, request.valuesOnly});
    }

    result.status = outcome.status;
    result.messages = std::move(outcome.messages);
    if (result.status != Status::Failed) {
        result.valtor = std::move(outcome.valtor);
        result.puff = std::move(outcome.puff);
        result.ktl = std::move(outcome.ktl);
    }
    if (request.valuesOnly) return result;
    result.console = std::move(screen.output);
    for (const auto& e : dir.entries())
        if (e.touched || e.name == detail::kMarker) result.files.push_back({e.name, e.bytes});
    if (request.displayImage)
        result.files.push_back({textdisplay::kImageFile, textdisplay::encodeImage(console.display())});
    return result;
}

}  // namespace engine
