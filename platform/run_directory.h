// Where one model run finds its input files and leaves its outputs.
//
// A model never names a path of the file system itself: it asks its run
// directory for a file by its plain name ("KTLIN.DAT", "VALTOR.OUT"). The
// programs run on the current directory; in-process runs on a directory
// held in memory, which touches no file at all. Failures are reported as
// errno values, so that each model can word them as it always has.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The printer device of a run ("PRN", "LPT1:").
class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // Bytes as they stand (the caller supplies line ends and form feeds).
    virtual void send(std::string_view bytes) = 0;
    // True once a send has failed.
    virtual bool failed() const = 0;
    // Ends the copy; false when any part of it did not go through.
    virtual bool close() = 0;
};

class RunDirectory {
public:
    virtual ~RunDirectory() = default;

    // The whole content of a regular file. On failure nullopt and `error`
    // set (ENOENT for a missing file, EISDIR for a folder, ...).
    virtual std::optional<std::string> read(std::string_view name, int& error) = 0;
    // True when a regular file of that name is there.
    virtual bool exists(std::string_view name) = 0;
    // True when a folder of that name is there.
    virtual bool isFolder(std::string_view name) = 0;
    // Creates the file empty, or replaces it with an empty one: 0, or the
    // errno value of the failure. The file stays open for write().
    virtual int create(std::string_view name) = 0;
    // Sets the whole content of a file made by create(): 0 or an errno value.
    virtual int write(std::string_view name, std::string_view bytes) = 0;
    // Creates the file empty unless it exists; an existing one is left as
    // it is. 0 or an errno value.
    virtual int createIfMissing(std::string_view name) = 0;
    // Deletes a file: 0 or an errno value.
    virtual int remove(std::string_view name) = 0;
    // Opens the printer; nullptr when there is none.
    virtual std::unique_ptr<PrinterPort> openPrinter() = 0;
};

// The current directory of the process, for the programs. Files made by
// create() are new files (an existing one is unlinked first rather than
// truncated, which would make the file system write it back on close);
// nothing is followed through a symbolic link or opened on a FIFO.
class CurrentDirectory : public RunDirectory {
public:
    CurrentDirectory() = default;
    ~CurrentDirectory() override;
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

    std::optional<std::string> read(std::string_view name, int& error) override;
    bool exists(std::string_view name) override;
    bool isFolder(std::string_view name) override;
    int create(std::string_view name) override;
    int write(std::string_view name, std::string_view bytes) override;
    int createIfMissing(std::string_view name) override;
    int remove(std::string_view name) override;
    // The system print spooler, or PRINTER.OUT in the current directory.
    std::unique_ptr<PrinterPort> openPrinter() override;

private:
    std::map<std::string, int, std::less<>> open_;  // descriptors of created files
};

// A run directory in memory. It starts with the files (and folder names)
// it is given; a file is then read, created, replaced and removed in
// memory only. The printer copy becomes the file "PRINTER.OUT". Names
// follow the rules of a real directory: "." and ".." and the folders are
// folders, a name with '/' would be in a folder that does not exist
// (ENOENT), an empty name does not exist, a name over 255 bytes is too long.
class MemoryDirectory : public RunDirectory {
public:
    void put(std::string name, std::string bytes);
    void addFolder(std::string name) { folders_.insert(std::move(name)); }

    std::optional<std::string> read(std::string_view name, int& error) override;
    bool exists(std::string_view name) override;
    bool isFolder(std::string_view name) override;
    int create(std::string_view name) override;
    int write(std::string_view name, std::string_view bytes) override;
    int createIfMissing(std::string_view name) override;
    int remove(std::string_view name) override;
    std::unique_ptr<PrinterPort> openPrinter() override;

    struct Entry {
        std::string name;
        std::string bytes;
        bool touched = false;  // made or rewritten by the run
    };
    // Every file there now, in the order each was first put or created.
    const std::vector<Entry>& entries() const { return files_; }
    const std::string* find(std::string_view name) const;

private:
    int check(std::string_view name) const;
    Entry* entry(std::string_view name);

    std::vector<Entry> files_;
    std::set<std::string, std::less<>> folders_;
};

}  // namespace platform
