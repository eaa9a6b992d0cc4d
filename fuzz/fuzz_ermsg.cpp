// "ErMsg.Dat" of any size and content, read for any failure code.
//
// Input: two bytes give the failure code (0..65535), the rest is the
// message file. Invariants: the line shown is never empty, has no blank at
// either end, and is record `code` (35 bytes) trimmed when that record
// exists and holds a character other than a blank, else the fallback line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "check.h"
#include "ktl/run.h"

namespace {

// One file per process, rewritten for every input.
const std::string& messageFile() {
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz_ermsg.XXXXXX";
        FUZZ_CHECK(mkdtemp(dir) != nullptr, "no temporary folder");
        return std::string(dir) + "/ErMsg.Dat";
    }();
    return path;
}

std::string expectedLine(std::string_view file, int code) {
    const std::size_t size = ktl::kMessageRecordSize;
    std::string_view record;
    if (code >= 1 && (static_cast<std::size_t>(code) - 1) * size < file.size())
        record = file.substr((static_cast<std::size_t>(code) - 1) * size, size);
    const auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (!record.empty() && blank(record.front())) record.remove_prefix(1);
    while (!record.empty() && blank(record.back())) record.remove_suffix(1);
    if (record.empty()) return "KTL failure code " + std::to_string(code);
    return std::string(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int code = data[0] | (data[1] << 8);
    const std::string_view file = fuzz::bytes(data + 2, size - 2);

    std::FILE* f = std::fopen(messageFile().c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write the message file");
    FUZZ_CHECK(std::fwrite(file.data(), 1, file.size(), f) == file.size(), "short write");
    std::fclose(f);

    const std::string line = ktl::failureMessage(messageFile(), code);
    FUZZ_CHECK(!line.empty(), "empty message line");
    FUZZ_CHECK(line.front() != ' ' && line.back() != ' ', "blank at an end: '" + line + "'");
    FUZZ_CHECK(line.size() <= static_cast<std::size_t>(ktl::kMessageRecordSize) ||
                   line.rfind("KTL failure code ", 0) == 0,
               "line longer than a record: '" + line + "'");
    FUZZ_CHECK(line == expectedLine(file, code), "record " + std::to_string(code) + " read as '" + line + "'");
    return 0;
}
