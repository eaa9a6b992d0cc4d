#include "ktl/run.h"

#include <cerrno>
#include <cstdio>

#include "ktl/compute.h"
#include "ktl/failure.h"
#include "ktl/input.h"
#include "platform/clock.h"

namespace ktl {
namespace {

int openErrorCode(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return code::kPathNotFound;
        case ENAMETOOLONG:
        case EILSEQ: return code::kBadFileName;
        case ENOSPC:
        case EDQUOT: return code::kDiskFull;
        default: return code::kPathFileAccess;
    }
}

int writeErrorCode(int err) { return err == ENOSPC || err == EDQUOT ? code::kDiskFull : code::kDeviceIoError; }

// A file of the run directory, its content kept until close() writes it;
// a failure carries the code of its cause.
class OutputFile {
public:
    // An empty name is refused here because create() would answer ENOENT, which openErrorCode
    // turns into "path not found" instead of a bad file name.
    OutputFile(platform::RunDirectory& dir, const std::string& name) : dir_(dir), name_(name) {
        if (name.empty()) throw Failure{code::kBadFileName};
        if (const int e = dir.create(name); e != 0) throw Failure{openErrorCode(e)};
    }
    void write(std::string_view bytes) { text_ += bytes; }
    // Without this call the collected text is dropped and the file stays as create() left it,
    // since no destructor writes it.
    void close() {
        if (const int e = dir_.write(name_, text_); e != 0) throw Failure{writeErrorCode(e)};
    }

private:
    platform::RunDirectory& dir_;
    std::string name_;
    std::string text_;
};

class ConsoleChannel : public ReportChannel {
public:
    explicit ConsoleChannel(Console& console) : console_(console) {}
    void write(std::string_view bytes) override { console_.write(bytes); }
    bool isConsole() const override { return true; }
    void waitKey() override { console_.waitKey(); }

private:
    Console& console_;
};

class FileChannel : public ReportChannel {
public:
    FileChannel(platform::RunDirectory& dir, const std::string& name) : file_(dir, name) {}
    void write(std::string_view bytes) override { file_.write(bytes); }
    bool isConsole() const override { return false; }
    void close() override { file_.close(); }

private:
    OutputFile file_;
};

class PrinterChannel : public ReportChannel {
public:
    explicit PrinterChannel(platform::RunDirectory& dir) : printer_(dir.openPrinter()) {
        // Stopping here on a null port lets the other methods use printer_ without a check.
        if (!printer_) throw Failure{code::kDeviceUnavailable};
    }
    void write(std::string_view bytes) override {
        // The port's send() returns nothing, so the failure flag is asked after each piece and the
        // report stops at the first loss noticed.
        printer_->send(bytes);
        if (printer_->failed()) throw Failure{code::kDeviceIoError};
    }
    bool isConsole() const override { return false; }
    void close() override {
        if (!printer_->close()) throw Failure{code::kDeviceIoError};
    }

private:
    std::unique_ptr<platform::PrinterPort> printer_;
};

KtlInput readInput(platform::RunDirectory& dir) {
    int error = 0;
    const auto text = dir.read(kInputFile, error);
    if (!text) {
        if (error == ENOENT) throw Failure{code::kFileNotFound};
        // A folder opens but cannot be read.
        throw Failure{error == EISDIR ? code::kDeviceIoError : code::kPathFileAccess};
    }
    return parseInput(*text);
}

}  // namespace

std::unique_ptr<ReportChannel> openReportChannel(const KtlInput& input, Console& console, platform::RunDirectory& dir) {
    if (input.outputOption == 0.0f) return std::make_unique<ConsoleChannel>(console);
    if (input.outputOption == 2.0f) {
        // The check comes before the channel is built, because building it already creates or
        // replaces the file.
        if (!isUsableReportName(input.outputFileName, {kInputFile, kGraphFile, kMarkerFile, kMessageFile}))
            throw Failure{code::kBadFileName};
        return std::make_unique<FileChannel>(dir, input.outputFileName);
    }
    return std::make_unique<PrinterChannel>(dir);
}

std::string failureMessageIn(const std::optional<std::string>& messageFile, int failureCode) {
    std::string record;
    if (messageFile && failureCode >= 1) {
        // Code 53 starts at 52 * 35 = byte 1820 and ends at byte 1854. A file that ends inside the
        // record gives a shorter text, and one that ends before it gives none.
        const std::size_t offset = static_cast<std::size_t>(failureCode - 1) * kMessageRecordSize;
        if (offset < messageFile->size()) record = messageFile->substr(offset, kMessageRecordSize);
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\0'; };
    // The text kept is the half-open range from b to e; an empty or wholly blank record makes the
    // two meet.
    std::size_t b = 0, e = record.size();
    while (b < e && isBlank(record[b])) ++b;
    while (e > b && isBlank(record[e - 1])) --e;
    if (b == e) return "KTL failure code " + std::to_string(failureCode);
    return record.substr(b, e - b);
}

std::string failureMessage(const std::string& messageFilePath, int failureCode) {
    std::optional<std::string> bytes;
    if (std::FILE* f = std::fopen(messageFilePath.c_str(), "rb")) {
        std::string text;
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        // After a read error the part already read is discarded, so the fallback text is shown
        // instead of a record cut from incomplete bytes.
        if (!std::ferror(f)) bytes = std::move(text);
        std::fclose(f);
    }
    return failureMessageIn(bytes, failureCode);
}

int runKtl(Console& console, platform::RunDirectory& dir, const platform::LocalTime& time, std::string* message,
           KtlRun* finished, bool valuesOnly) {
    if (!valuesOnly) console.start();
    try {
        KtlRun run;
        setUp(run, time.year, time.month, time.day);
        run.input = readInput(dir);
        chooseWindExponents(run);

        const Progress progress = [&console, valuesOnly](std::string_view line) {
            if (!valuesOnly) console.progress(line);
        };
        compute(run, progress);

        if (valuesOnly) {
            if (run.input.outputOption != 0.0f) openReportChannel(run.input, console, dir)->close();
            if (finished) *finished = run;
            return 0;
        }
        OutputFile graph(dir, kGraphFile);
        graph.write(graphFileText(run));
        graph.close();
        progress("65 % Complete");
        const std::unique_ptr<ReportChannel> report = openReportChannel(run.input, console, dir);
        writeReport(run, *report, progress);
        report->close();
        if (finished) *finished = run;
        return 0;
    } catch (const Failure& failure) {
        if (valuesOnly) {
            int error = 0;
            const std::string line = failureLine(failureMessageIn(dir.read(kMessageFile, error), failure.code),
                                                 failure.detail);
            if (message) *message = line;
            return 1;
        }
        const std::string line = reportFailure(console, dir, failure.code, failure.detail);
        if (message) *message = line;
        return 1;
    }
}

int markerRemovalCode(int error) { return error == ENOENT ? code::kFileNotFound : code::kPathFileAccess; }

std::string reportFailure(Console& console, platform::RunDirectory& dir, int failureCode, const std::string& detail) {
    int error = 0;
    // `error` is not looked at: an unreadable message file arrives as nullopt and leads to the
    // fallback line.
    const std::string line = failureLine(failureMessageIn(dir.read(kMessageFile, error), failureCode), detail);
    console.write(line + "\r\n");
    return line;
}

}  // namespace ktl
