/*
 * Checks that parseLocalTime accepts only complete date and time texts with fields in range, and
 * that now() returns the time in PLUME_FIXED_TIME while that is set and the system time otherwise.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    platform::LocalTime expect;
};

TEST(Clock, ParsesOnlyWellFormedTimes) {
    const ParseCase cases[] = {
        {"2026-12-22 13:05:09", true, {2026, 12, 22, 13, 5, 9}},
        {"1999-01-01 00:00:00", true, {1999, 1, 1, 0, 0, 0}},
        {"2026-13-01 00:00:00", false, {}},
        {"2026-12-22 24:00:00", false, {}},
        {"2026-12-22 13:05", false, {}},
        {"2026-12-22 13:05:09x", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
    };
    for (const auto& c : cases) {
        // The sevens are a marker: if a rejected text changed the year, the check below would show
        // it.
        platform::LocalTime t{7, 7, 7, 7, 7, 7};
        EXPECT_EQ(platform::parseLocalTime(c.text, t), c.ok) << (c.text ? c.text : "(null)");
        if (c.ok) {
            EXPECT_EQ(t.year, c.expect.year);
            EXPECT_EQ(t.month, c.expect.month);
            EXPECT_EQ(t.day, c.expect.day);
            EXPECT_EQ(t.hour, c.expect.hour);
            EXPECT_EQ(t.minute, c.expect.minute);
            EXPECT_EQ(t.second, c.expect.second);
        } else {
            EXPECT_EQ(t.year, 7) << "a rejected text must leave the result alone";
        }
    }
}

TEST(Clock, FixedTimeOverridesTheSystemClock) {
    ::setenv("PLUME_FIXED_TIME", "2001-02-03 04:05:06", 1);
    // The six fields all differ, so two swapped ones would be noticed.
    const auto t = platform::now();
    ::unsetenv("PLUME_FIXED_TIME");
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 3);
    EXPECT_EQ(t.hour, 4);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 6);
    // The variable is gone again, so now() has to look at the environment on each call and not
    // keep its first answer.
    const auto real = platform::now();
    EXPECT_GE(real.year, 2024);
}

}  // namespace
