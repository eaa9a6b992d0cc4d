// The engine's boundary: any bytes as any model's input must give a run
// that ends (never an exception or a crash of the caller), and the status,
// the messages and the failure marker must agree.
//
// Input: one byte picking the model, then the model's input. VALTOR's is
// "DISTNUM" up to the first line end, then the answers; PUFF's is
// "IPUF.DAT"; KTL's is "KTLIN.DAT" (with the shipped message file and a
// host's marker).
#include <cstdint>
#include <string>

#include "check.h"
#include "engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(fuzz::bytes(data + 1, size - 1));
    engine::Request r;
    switch (data[0] % 3) {
        case 0: {
            r.model = engine::Model::Valtor;
            const auto eol = text.find('\n');
            r.files = {{"DISTNUM", text.substr(0, eol == std::string::npos ? text.size() : eol + 1)}};
            r.standardInput = eol == std::string::npos ? std::string() : text.substr(eol + 1);
            break;
        }
        case 1:
            r.model = engine::Model::Puff;
            r.files = {{"IPUF.DAT", text}};
            break;
        default:
            r.model = engine::Model::Ktl;
            r.files = {{"KTLIN.DAT", text}, {"ERROR.OUT", ""}, {"ErMsg.Dat", std::string(engine::ktlMessageFile())}};
            break;
    }
    r.displayImage = (data[0] & 4) != 0;
    const engine::Result out = engine::run(r);
    const bool marker = out.file("ERROR.OUT") != nullptr;
    if (out.status == engine::Status::Failed) {
        FUZZ_CHECK(marker, "a failed run must leave the failure marker");
        FUZZ_CHECK(!out.messages.empty(), "a failed run must say why");
        for (const auto& m : out.messages) FUZZ_CHECK(!m.empty() || out.messages.size() > 1, "an empty message");
    } else {
        FUZZ_CHECK(!marker, "a run that ended normally must remove the failure marker");
    }
    for (const auto& f : out.files) FUZZ_CHECK(!f.name.empty(), "a file without a name");
    return 0;
}
