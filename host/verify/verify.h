// The installed copy proves it is the tested one: the reference cases that
// ship with it (the end-to-end case folders of the three models) are run
// again through the installed programs and through the engine in this
// process, and every file each run leaves is compared byte for byte with the
// case's expected files, by the rules the test harness of each model uses.
//
// A case folder holds the model's input files and expected/; the cases
// folder holds one folder per model (valtor/, puff/, ktl/), each either the
// case folders themselves or a cases/ folder of them (a source tree's
// tests/<model>/cases).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plumehost::verify {

struct CaseOutcome {
    std::string name;
    bool skipped = false;  // needs what this machine lacks (no print spooler allowed)
    std::string skipReason;
    // The differences of the program's run and of the in-process run, one
    // line each ("VALTOR.OUT differs at line 12"); empty: identical.
    std::vector<std::string> program, engine;
};

struct ModelOutcome {
    std::string model;  // "valtor", "puff", "ktl"
    std::filesystem::path programPath;
    std::string programDigest;  // SHA-256 of the program file
    std::vector<CaseOutcome> cases;
    std::size_t programIdentical() const;
    std::size_t engineIdentical() const;
    std::size_t skipped() const;
    bool identical() const;  // every case not skipped, both ways
};

struct Verification {
    std::string version, commit;
    std::filesystem::path casesFolder;
    std::string casesDigest;  // SHA-256 over every case file, by relative path
    std::vector<ModelOutcome> models;
    bool identical() const;
};

// The cases folder of an install: share/plume/cases beside the bin folder
// of `program`; none when there is none.
std::optional<std::filesystem::path> installedCases(const std::filesystem::path& program);

// Runs every case of the folder. The programs are looked for beside the
// running host first (an install has all five side by side), then as
// `plumehost run --processes` finds them. Throws std::runtime_error when
// the folder holds no case of some model or a program cannot be found.
Verification verifyCases(const std::filesystem::path& casesFolder);

// SHA-256 of bytes, as 64 lower-case hexadecimal digits.
//     sha256("abc") -> "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
std::string sha256(std::string_view bytes);

}  // namespace plumehost::verify
