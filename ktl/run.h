// The KTL run sequence, callable in-process: read "KTLIN.DAT", compute,
// write "graph.fil" and the report, delete "ERROR.OUT". All files are in
// the current directory. Any failure ends the run through one handler that
// shows the failure's line from "ErMsg.Dat" on the console.
#pragma once

#include <memory>
#include <string>

#include "ktl/console.h"
#include "ktl/report.h"

namespace ktl {

inline constexpr const char* kInputFile = "KTLIN.DAT";
inline constexpr const char* kGraphFile = "graph.fil";
inline constexpr const char* kMarkerFile = "ERROR.OUT";
inline constexpr const char* kMessageFile = "ErMsg.Dat";
inline constexpr int kMessageRecordSize = 35;  // bytes

// Returns 0 after a complete run, 1 after a failure.
int runKtl(Console& console);

// Record `code` (1-based, 35 bytes) of the message file without blanks at
// either end. A missing file or record, or a blank one, gives
// "KTL failure code <code>" so that the console never shows an empty line.
std::string failureMessage(const std::string& messageFile, int code);

// The report destination for outputOption: 0 the console, 2 the file
// outputFileName (created or replaced), anything else the printer "LPT1:".
// Throws Failure with the code of the open failure (64, 68, 75, 76, ...).
std::unique_ptr<ReportChannel> openReportChannel(const KtlInput& input, Console& console);

// Writes a whole file, created or replaced; Failure on any error.
void writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace ktl
