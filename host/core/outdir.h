// Folders the host writes into: an out directory is the tool's own only
// when the tool made it (or found it empty) and left its marker file in
// it; a lock file in it keeps a second plumehost out while one works.
#pragma once

#include <filesystem>
#include <string>

namespace plumehost {

// The marker file of a folder the tool made (an out directory or a row's
// run directory) and the lock file of an out directory.
inline constexpr const char* kMarkerFile = ".plumehost";
inline constexpr const char* kLockFile = ".plumehost.lock";

// True when `dir` holds the tool's marker.
bool madeByTool(const std::filesystem::path& dir);

// Puts the marker into `dir` (which exists). Throws std::runtime_error.
void markAsMade(const std::filesystem::path& dir);

// An exclusive lock on an out directory, held until destroyed.
class DirectoryLock {
public:
    DirectoryLock() = default;
    DirectoryLock(DirectoryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    DirectoryLock& operator=(DirectoryLock&& o) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

    // Takes the lock of `dir` without waiting; throws std::runtime_error
    // saying so when another process holds it.
    static DirectoryLock take(const std::filesystem::path& dir);

private:
    int fd_ = -1;
};

// Makes `dir` the tool's out directory and locks it: a new folder (made
// with its parents), an empty one, or one with the marker. A folder with
// other content and no marker is refused (std::runtime_error saying why),
// so that nothing of the user's is replaced or removed.
DirectoryLock claimOutDirectory(const std::filesystem::path& dir);

}  // namespace plumehost
