/*
 * Pins the conversions between int64 nanosecond counts, Timestamp and double seconds: differences,
 * truncation, seconds of the GPS week and in-place rounding to a period. The tables feed free
 * functions that share no state, and SCOPED_TRACE names the failing row. Most rows sit at edges
 * such as negative times, the int64 limits and zero periods.
 */
#include "sim/navigation/timestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Navigation {
namespace {

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

TEST(ElapsedSeconds, SplitsWholeSecondsFromTheRemainder) {
    struct Case {
        std::int64_t from_ns, to_ns;
        double seconds;
    };
    const Case cases[] = {
        {0, 0, 0.0},
        {1'500'000'000, 0, -1.5},
        {0, 1'500'000'000, 1.5},
        {0, 1, 1e-9},
        // A GPS time in 2026 in ns: a plain double difference would lose the nanoseconds.
        {1'450'000'000'000'000'000, 1'450'000'000'000'000'001, 1e-9},
        {1'450'000'000'123'456'789, 1'450'000'003'000'000'000, 2.876543211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_ns << " -> " << c.to_ns);
        // The absolute part of the tolerance covers the zero and 1 ns rows, the relative part the
        // larger ones. Near 1.45e18 neighbouring doubles lie 256 apart, so converting before
        // subtracting would turn 1 ns into 0.
        EXPECT_NEAR(elapsed_seconds(c.from_ns, c.to_ns), c.seconds,
                    1e-15 + 1e-15 * std::abs(c.seconds));
        // The two flags differ, so the result must not depend on them.
        EXPECT_DOUBLE_EQ(
            elapsed_seconds(Timestamp{c.from_ns, 0, true}, Timestamp{c.to_ns, 0, false}),
            elapsed_seconds(c.from_ns, c.to_ns));
    }
}

TEST(ElapsedSeconds, TimesTooFarApartForInt64StillOrderCorrectly) {
    // The true difference is 2^64 - 1 ns, about 1.845e10 s. Subtracted in int64 it would wrap to
    // -1 ns and get the order wrong.
    EXPECT_GT(elapsed_seconds(int64_min, int64_max), 1.8e10);
    EXPECT_LT(elapsed_seconds(int64_max, int64_min), -1.8e10);
}

TEST(TruncateToNanoseconds, TruncatesTowardsZeroAndSaturates) {
    EXPECT_EQ(truncate_to_nanoseconds(1.5), 1'500'000'000);
    // -1.9 ns becomes -1; flooring or rounding would give -2.
    EXPECT_EQ(truncate_to_nanoseconds(-0.0000000019), -1);
    EXPECT_EQ(truncate_to_nanoseconds(0.0), 0);
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
    // need defined results of their own.
    EXPECT_EQ(truncate_to_nanoseconds(std::nan("")), 0);
    EXPECT_EQ(truncate_to_nanoseconds(1e30), int64_max);
    EXPECT_EQ(truncate_to_nanoseconds(-1e30), int64_min);
    EXPECT_EQ(truncate_to_nanoseconds(std::numeric_limits<double>::infinity()), int64_max);
}

TEST(GpsSecondsOfWeek, WrapsAtTheWeekAndIsZeroBeforeTheEpoch) {
    struct Case {
        std::int64_t ns;
        double seconds;
    };
    const Case cases[] = {
        {0, 0.0},
        {-5'000'000'000, 0.0},
        {604'800'000'000'000, 0.0},
        {604'801'000'000'000, 1.0},
        // Week 2400, 345600.25 s into it.
        {2400LL * 604'800'000'000'000 + 345'600'250'000'000, 345600.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        EXPECT_DOUBLE_EQ(gps_seconds_of_week(Timestamp{c.ns, 0, true}), c.seconds);
    }
}

TEST(RoundToPeriod, RoundsHalfUpAndNegativeTimesTowardsZero) {
    struct Case {
        std::int64_t t, period, rounded;
    };
    // A remainder of at least half the period goes up: 300 ms by 200 ms leaves 100 ms and gives
    // 400 ms. In C++ -151 % 100 is -51, which stays below that threshold, hence -100 and not the
    // nearer -200.
    const Case cases[] = {
        {250'000'000, 200'000'000, 200'000'000},
        {300'000'000, 200'000'000, 400'000'000},
        {299'999'999, 200'000'000, 200'000'000},
        {400'000'000, 200'000'000, 400'000'000},
        {-150, 100, -100},
        {-151, 100, -100},
        {7, 5, 10},  // odd period: the threshold is ⌊5/2⌋ = 2
        {6, 5, 5},
        {0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " by " << c.period);
        // round_to_period changes its argument, so it works on a copy of the const row.
        std::int64_t t = c.t;
        round_to_period(t, c.period);
        EXPECT_EQ(t, c.rounded);
    }
}

TEST(RoundToPeriod, DegeneratePeriodsAndOverflowAreHarmless) {
    struct Case {
        std::int64_t t, period, rounded;
    };
    // With period 1 the half is 0 and a remainder of 0 would reach it, turning 123 into 124. The
    // last row leaves 854'775'807, more than half, yet has to go down.
    const Case cases[] = {
        {123, 1, 123},  // an exact multiple stays, also for a half-period of 0
        {-123, 1, -123},
        {123, 0, 123},  // no period: unchanged rather than a division by zero
        {123, -10, 123},
        {int64_max, 1'000'000'000, int64_max - int64_max % 1'000'000'000},  // up would overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " by " << c.period);
        std::int64_t t = c.t;
        round_to_period(t, c.period);
        EXPECT_EQ(t, c.rounded);
    }
}

}  // namespace
}  // namespace Navigation
