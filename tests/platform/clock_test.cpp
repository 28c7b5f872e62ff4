/*
 * Checks that a reading set with fix_clock outlives the call and replaces the real clock until
 * std::nullopt releases it, and that local_time_of follows the TZ variable in force.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(ClockTest, AFixedReadingIsReturnedUntilReleased) {
    const platform::ClockReading fixed{std::chrono::system_clock::time_point{},
                                       {2026, 12, 31, 23, 59, 59}};
    platform::fix_clock(fixed);
    EXPECT_EQ(platform::read_clock().local, fixed.local);
    EXPECT_EQ(platform::read_clock().utc, fixed.utc);
    platform::fix_clock(std::nullopt);
    // Taken before the reading as its lower bound: a clock still fixed would return the epoch and
    // fail.
    const auto before = std::chrono::system_clock::now();
    const platform::ClockReading now = platform::read_clock();
    EXPECT_GE(now.utc, before);
    EXPECT_EQ(now.local, platform::local_time_of(now.utc));
}

TEST(ClockTest, LocalTimeIsTheCalendarTimeOfTheInstantInTheProcessTimeZone) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // 2026-03-07 09:05:04 UTC.
    const auto instant = std::chrono::system_clock::from_time_t(1772874304);
    EXPECT_EQ(platform::local_time_of(instant), (platform::LocalTime{2026, 3, 7, 9, 5, 4}));
    // POSIX offsets count west of UTC as positive, so CET-1 is one hour ahead: 09 becomes 10.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(platform::local_time_of(instant), (platform::LocalTime{2026, 3, 7, 10, 5, 4}));
    unsetenv("TZ");
    tzset();
}

}  // namespace
