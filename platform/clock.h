// Local date and time from the system clock.
#pragma once

namespace platform {

struct LocalTime {
    int year = 0;    // four digits, e.g. 2026
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
};

// The current local time. End-to-end tests fix it through the variable
// PLUME_FIXED_TIME="YYYY-MM-DD HH:MM:SS"; nothing else in the programs
// reads the environment. A malformed value is ignored.
LocalTime now();

// Parses "YYYY-MM-DD HH:MM:SS"; false when the text is not such a time.
bool parseLocalTime(const char* text, LocalTime& out);

}  // namespace platform
