// The free-form and A-format reader of records/: any byte stream, read by a
// sequence of reads that the input itself chooses.
//
// Input: byte 0 picks the read plan (a rotating list of read kinds), the
// rest is the stream. Invariants:
//   - every read returns Ok, Bad or End, and once End is returned every
//     later read returns End too (a run that re-asks a question must end);
//   - a read that does not return End consumes at least one record, so a
//     caller re-reading after a rejected answer always moves on;
//   - an Aw read yields exactly w characters; a record read holds no LF;
//   - a record holding one plain decimal integer or real reads as the
//     value the C library makes of it.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>

#include "check.h"
#include "records/records.h"

namespace {

enum class Kind { Int, Real, TwoReals, IntAndReal, Text1, Text79, Record, None };
constexpr Kind kKinds[] = {Kind::Int,   Kind::Real,   Kind::TwoReals, Kind::IntAndReal,
                           Kind::Text1, Kind::Text79, Kind::Record,   Kind::None};

// The record with its line end removed, as the reader sees it.
std::string firstRecord(std::string_view rest) {
    std::string r(rest.substr(0, rest.find('\n')));
    if (!r.empty() && r.back() == '\r') r.pop_back();
    return r;
}

void checkAgainstLibrary(Kind kind, const std::string& record, records::ReadStatus st, std::int32_t i, float r) {
    static const std::regex plainInt(R"([ ]*[+-]?[0-9]{1,9}[ ]*)");
    static const std::regex plainReal(R"([ ]*[+-]?[0-9]{1,8}\.[0-9]{0,8}([eE][+-]?[0-9]{1,2})?[ ]*)");
    if (kind == Kind::Int && std::regex_match(record, plainInt)) {
        FUZZ_CHECK(st == records::ReadStatus::Ok, "plain integer rejected: " + record);
        FUZZ_CHECK(i == std::strtol(record.c_str(), nullptr, 10), "integer misread: " + record);
    }
    if (kind == Kind::Real && std::regex_match(record, plainReal)) {
        errno = 0;
        const float expected = std::strtof(record.c_str(), nullptr);
        if (errno == 0 && std::isfinite(expected) && (expected == 0.0f || std::fabs(expected) >= 1.2e-38f)) {
            FUZZ_CHECK(st == records::ReadStatus::Ok, "plain real rejected: " + record);
            FUZZ_CHECK(r == expected, "real misread: " + record);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned plan = data[0];
    const std::string text(fuzz::bytes(data + 1, size - 1));
    std::istringstream in(text);
    records::Reader reader(in);

    bool ended = false;
    std::size_t consumed = 0;  // bytes of the stream taken by earlier reads
    // Every read but End takes a record, so the stream bounds the loop;
    // the extra passes check that End stays End.
    const std::size_t maxReads = text.size() + 4;
    for (std::size_t n = 0; n < maxReads; ++n) {
        const Kind kind = kKinds[(plan + n * (1 + plan / 8)) % std::size(kKinds)];
        const std::string record = firstRecord(std::string_view(text).substr(std::min(consumed, text.size())));
        std::int32_t i = 0;
        float r = 0.0f, r2 = 0.0f;
        std::string s;
        records::ReadStatus st = records::ReadStatus::Ok;
        switch (kind) {
            case Kind::Int: st = reader.readFree(i); break;
            case Kind::Real: st = reader.readFree(r); break;
            case Kind::TwoReals: st = reader.readFree(r, r2); break;
            case Kind::IntAndReal: st = reader.readFree(i, r); break;
            case Kind::Text1:
                st = reader.readText(s, 1);
                if (st == records::ReadStatus::Ok)
                    FUZZ_CHECK(s.size() == 1, "A1 read of width " + std::to_string(s.size()));
                break;
            case Kind::Text79:
                st = reader.readText(s, 79);
                if (st == records::ReadStatus::Ok)
                    FUZZ_CHECK(s.size() == 79, "79A1 read of width " + std::to_string(s.size()));
                break;
            case Kind::Record:
                st = reader.readRecord(s);
                if (st == records::ReadStatus::Ok)
                    FUZZ_CHECK(s.find('\n') == std::string::npos, "record holds a line end");
                break;
            case Kind::None: st = reader.readFree(); break;
        }
        FUZZ_CHECK(st == records::ReadStatus::Ok || st == records::ReadStatus::Bad || st == records::ReadStatus::End,
                   "unknown read status");
        if (ended) {
            FUZZ_CHECK(st == records::ReadStatus::End, "a read after the end returned a value");
            continue;
        }
        if (st == records::ReadStatus::End) {
            ended = true;
            continue;
        }
        checkAgainstLibrary(kind, record, st, i, r);
        in.clear();
        const std::streamoff pos = in.tellg();
        const std::size_t now = pos < 0 ? text.size() : static_cast<std::size_t>(pos);
        FUZZ_CHECK(now > consumed, "a read returned without taking a record");
        consumed = now;
    }
    FUZZ_CHECK(ended || text.empty() || consumed >= text.size(), "the reads did not reach the end of the stream");
    return 0;
}
