// The KTL run sequence, callable in-process: read "KTLIN.DAT", compute,
// write "graph.fil" and the report (the engine then deletes "ERROR.OUT"). All files are in
// the run directory given. Any failure ends the run through one handler
// that shows the failure's line from "ErMsg.Dat" on the console.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ktl/console.h"
#include "ktl/report.h"
#include "platform/clock.h"
#include "platform/run_directory.h"

namespace ktl {

inline constexpr const char* kInputFile = "KTLIN.DAT";
inline constexpr const char* kGraphFile = "graph.fil";
inline constexpr const char* kMarkerFile = "ERROR.OUT";
inline constexpr const char* kMessageFile = "ErMsg.Dat";
inline constexpr int kMessageRecordSize = 35;  // bytes

// Returns 0 once the report is complete, 1 after a failure; `message` then
// holds the line shown on the console. The date of the report is `time`'s.
// The failure marker is the caller's: removing it is the run's last step.
// After a complete run `finished`, when given, receives the run state with
// every value the report was printed from. With `valuesOnly` the run is
// made for those values alone: nothing reaches the console, neither the
// plot file nor the report is formed (the report's destination is still
// opened, so that a run fails where a whole run would).
int runKtl(Console& console, platform::RunDirectory& dir, const platform::LocalTime& time,
           std::string* message = nullptr, KtlRun* finished = nullptr, bool valuesOnly = false);

// The failure code for a marker that could not be removed (errno `error`):
// "file not found" when it was missing, else a path/file access error.
int markerRemovalCode(int error);

// Shows the failure's line of the message file on the console, followed by
// `detail` in parentheses when there is one; returns it.
std::string reportFailure(Console& console, platform::RunDirectory& dir, int failureCode,
                          const std::string& detail = {});

// Record `code` (1-based, 35 bytes) of the message file without blanks at
// either end. A missing file or record, or a blank one, gives
// "KTL failure code <code>" so that the console never shows an empty line.
// `messageFile` holds the bytes of the file (nullopt: it could not be read).
std::string failureMessageIn(const std::optional<std::string>& messageFile, int code);
std::string failureMessage(const std::string& messageFilePath, int code);

// The report destination for outputOption: 0 the console, 2 the file
// outputFileName (created or replaced), anything else the printer "LPT1:".
// Throws Failure with the code of the open failure (64, 68, 75, 76, ...).
std::unique_ptr<ReportChannel> openReportChannel(const KtlInput& input, Console& console, platform::RunDirectory& dir);

}  // namespace ktl
