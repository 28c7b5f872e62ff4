// How messages say times, places and durations: against hand-written texts.
#include "runner/time_words.h"

#include <gtest/gtest.h>

namespace {

constexpr double seconds_per_week = 604800.0;

TEST(TimeWords, SaysEveryTimeOneWay) {
    // A place just before the recording's start rounds to 0 s into it, not "-0".
    const double start_s = 2300 * seconds_per_week + 1000.0;
    EXPECT_EQ(runner::place_in_recording(start_s - 0.0002, start_s),
              "GPS 1391040999.9998 s (0 s into the recording, week 2300, time of week 1000 s)");
    EXPECT_EQ(runner::readable_number(-0.0), "0");
    EXPECT_EQ(runner::readable_number(-1e-9 * 0.4), "-4e-10");
    EXPECT_EQ(runner::readable_number(1e-300), "1e-300");
    EXPECT_EQ(runner::readable_number(1391041000.25), "1391041000.25");
    // Two places that read the same are said once.
    EXPECT_EQ(runner::between_places(start_s + 1.0, start_s + 1.0, start_s),
              "at GPS 1391041001 s (1 s into the recording, week 2300, time of week 1001 s)");
    EXPECT_EQ(
        runner::between_places(start_s + 1.0, start_s + 2.0, start_s).rfind("between GPS ", 0), 0u);
    // An offset the millisecond would hide, or not show beyond the limit, gets its digits.
    EXPECT_EQ(runner::offset_seconds(-0.1, 0.2), "0.1 s");
    EXPECT_EQ(runner::offset_seconds(0.2004, 0.2), "0.2004 s");
    EXPECT_EQ(runner::offset_seconds(0.0002, 0.2), "0.0002 s");
    // A step of 0.2 s computed from GPS seconds near 1e9 comes out a tenth of a microsecond
    // over: that noise is not shown.
    EXPECT_EQ(runner::offset_seconds(0.2000001, 0.2), "0.2 s");
    EXPECT_EQ(runner::gap_seconds(1.5104), "1.51");
}

}  // namespace
