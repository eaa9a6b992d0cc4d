#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {

bool parseLocalTime(const char* text, LocalTime& out) {
    if (text == nullptr) return false;
    LocalTime t;
    char tail = 0;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                    &tail) != 6)
        return false;
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    out = t;
    return true;
}

LocalTime now() {
    LocalTime fixed;
    if (parseLocalTime(std::getenv("PLUME_FIXED_TIME"), fixed)) return fixed;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace platform
