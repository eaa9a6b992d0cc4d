// Whole files of the host, read and written as bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plumehost {

// The bytes of the file; none when it cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& p);

// Creates or replaces the file with `content`, whole or not at all: written
// to a new name in the same folder, flushed, then renamed over the old
// file (never written through a symbolic link). Throws std::runtime_error
// ("cannot write <file>: <reason>") when that fails; the old file is then
// as it was.
void writeFile(const std::filesystem::path& p, const std::string& content);

// The same without waiting for the disk: for files that a run can form
// again from its inputs (the model's own files in a run directory).
void writeRunFile(const std::filesystem::path& p, const std::string& content);

}  // namespace plumehost
