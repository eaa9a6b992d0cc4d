// A run failure of KTL: its numeric code picks the message record of
// "ErMsg.Dat". Thrown where the failure happens and caught by the one
// failure handler of the run.
#pragma once

#include <string>

namespace ktl {

namespace code {
inline constexpr int kIllegalFunctionCall = 5;  // negative base, fractional power; log of x <= 0
inline constexpr int kOverflow = 6;
inline constexpr int kCountOutOfRange = 9;  // wind or receptor count outside 1..9, 1..30
inline constexpr int kDivisionByZero = 11;
inline constexpr int kBadNumber = 13;  // a numeric item of KTLIN.DAT that is not a number
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace code

struct Failure {
    int code;
    // What the message record alone cannot say, for example which item of
    // "KTLIN.DAT" was refused: "line 14: windCount 2.5 is not whole".
    // Empty for most failures.
    std::string detail = {};
};

// The console line of a failure: its message record, then the failure's
// detail in parentheses when there is one.
//   failureLine("Bad file name", "")  -> "Bad file name"
//   failureLine("Wind or receptor count out of range", "line 14: windCount 2.5 is not whole")
//     -> "Wind or receptor count out of range (line 14: windCount 2.5 is not whole)"
inline std::string failureLine(const std::string& record, const std::string& detail) {
    return detail.empty() ? record : record + " (" + detail + ")";
}

}  // namespace ktl
