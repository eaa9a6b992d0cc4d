#include "ktl/run.h"

#include <cerrno>
#include <cstdio>

#include "ktl/compute.h"
#include "ktl/failure.h"
#include "ktl/input.h"
#include "platform/clock.h"
#include "platform/printer.h"

namespace ktl {
namespace {

int openErrorCode(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return code::kPathNotFound;
        case ENAMETOOLONG:
        case EILSEQ:
            return code::kBadFileName;
        case ENOSPC:
        case EDQUOT:
            return code::kDiskFull;
        default:
            return code::kPathFileAccess;
    }
}

int writeErrorCode(int err) { return err == ENOSPC || err == EDQUOT ? code::kDiskFull : code::kDeviceIoError; }

// A file written from the start; a failure carries the code of its cause.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) {
        if (path.empty()) throw Failure{code::kBadFileName};
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) throw Failure{openErrorCode(errno)};
    }
    ~OutputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            throw Failure{writeErrorCode(errno)};
    }
    void close() {
        std::FILE* f = file_;
        file_ = nullptr;
        if (f != nullptr && std::fclose(f) != 0) throw Failure{writeErrorCode(errno)};
    }

private:
    std::FILE* file_ = nullptr;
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
    explicit FileChannel(const std::string& path) : file_(path) {}
    void write(std::string_view bytes) override { file_.write(bytes); }
    bool isConsole() const override { return false; }
    void close() override { file_.close(); }

private:
    OutputFile file_;
};

class PrinterChannel : public ReportChannel {
public:
    PrinterChannel() {
        if (!printer_.open()) throw Failure{code::kDeviceUnavailable};
    }
    void write(std::string_view bytes) override {
        printer_.send(bytes);
        if (printer_.failed()) throw Failure{code::kDeviceIoError};
    }
    bool isConsole() const override { return false; }
    void close() override {
        if (!printer_.close()) throw Failure{code::kDeviceIoError};
    }

private:
    platform::Printer printer_;
};

void deleteMarker() {
    if (std::remove(kMarkerFile) != 0)
        throw Failure{errno == ENOENT ? code::kFileNotFound : code::kPathFileAccess};
}

}  // namespace

void writeWholeFile(const std::string& path, const std::string& bytes) {
    OutputFile f(path);
    f.write(bytes);
    f.close();
}

std::unique_ptr<ReportChannel> openReportChannel(const KtlInput& input, Console& console) {
    if (input.outputOption == 0.0f) return std::make_unique<ConsoleChannel>(console);
    if (input.outputOption == 2.0f) return std::make_unique<FileChannel>(input.outputFileName);
    return std::make_unique<PrinterChannel>();
}

std::string failureMessage(const std::string& messageFile, int failureCode) {
    std::string record;
    if (std::FILE* f = std::fopen(messageFile.c_str(), "rb")) {
        char buf[kMessageRecordSize];
        const long offset = static_cast<long>(failureCode - 1) * kMessageRecordSize;
        if (failureCode >= 1 && std::fseek(f, offset, SEEK_SET) == 0)
            record.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t b = 0, e = record.size();
    while (b < e && isBlank(record[b])) ++b;
    while (e > b && isBlank(record[e - 1])) --e;
    if (b == e) return "KTL failure code " + std::to_string(failureCode);
    return record.substr(b, e - b);
}

int runKtl(Console& console) {
    console.start();
    try {
        KtlRun run;
        const platform::LocalTime t = platform::now();
        setUp(run, t.year, t.month, t.day);
        run.input = readInputFile(kInputFile);
        chooseWindExponents(run);

        const Progress progress = [&console](std::string_view line) { console.progress(line); };
        compute(run, progress);

        writeWholeFile(kGraphFile, graphFileText(run));
        progress("65 % Complete");
        const std::unique_ptr<ReportChannel> report = openReportChannel(run.input, console);
        writeReport(run, *report, progress);
        report->close();
        deleteMarker();
        return 0;
    } catch (const Failure& failure) {
        console.write(failureMessage(kMessageFile, failure.code) + "\r\n");
        return 1;
    }
}

}  // namespace ktl
