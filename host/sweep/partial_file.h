// An output file of a sweep written under a temporary name and renamed
// over its final one when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace plumehost::sweeping {
namespace fs = std::filesystem;

// A file written to a temporary name beside its final one, then renamed
// over it: never through a symbolic link, never half-written under the
// final name.
class PartialFile {
public:
    PartialFile(fs::path final, fs::path temp) : final_(std::move(final)), temp_(std::move(temp)) {}
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Opens the temporary file, emptied, or (resume) cut to `keep` bytes.
    void open(std::uint64_t keep = 0, bool resume = false);
    void write(std::string_view bytes);
    // Flushes, syncs and renames over the final name.
    void commit();
    // Leaves the temporary file (for a resume) and closes it.
    void abandon();
    const std::string& error() const { return error_; }
    const fs::path& temp() const { return temp_; }

private:
    void fail(int err);
    fs::path final_, temp_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace plumehost::sweeping
