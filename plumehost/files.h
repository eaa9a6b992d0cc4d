// Whole files of the host, read and written as bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plumehost {

// The bytes of the file; none when it cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& p);

// Creates or replaces the file with `content`; throws std::runtime_error
// ("cannot write <file>") when that fails.
void writeFile(const std::filesystem::path& p, const std::string& content);

}  // namespace plumehost
