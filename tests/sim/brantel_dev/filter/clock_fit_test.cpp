// The straight-line fit between internal time and GPS time, against synthetic clocks.
#include "sim/brantel_dev/filter/clock_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace brantel_dev {
namespace {

constexpr std::int64_t gps_start_ns = 2300LL * 604'800'000'000'000LL + 345'600'000'000'000LL;

// Internal clock of a sensor that runs 50 ppm fast and started 1.234 ms after GPS.
std::int64_t synthetic_internal(std::int64_t gps_ns) {
    const double elapsed = static_cast<double>(gps_ns - gps_start_ns);
    return 1'234'000 + std::llround(elapsed * (1.0 + 50e-6));
}

TEST(ClockFit, TwoPairsFitExactly) {
    TimeSyncRing ring;
    ring.push_back({100, 1'000'000'000});
    ring.push_back({100 + 20'000'000, 1'000'000'000 + 10'000'000});
    ClockFit fit;
    fit_gps_clock(ring, fit);
    ASSERT_EQ(fit.valid, 1);
    EXPECT_EQ(fit.offset_ns, 0);
    EXPECT_NEAR(fit.drift_minus_one, 1.0, 1e-12);
    EXPECT_EQ(fit.ref_internal_ns, 100);
    EXPECT_EQ(fit.ref_gps_ns, 1'000'000'000);
    EXPECT_NEAR(fit.inverse_drift_term, -0.5, 1e-12);
}

TEST(ClockFit, SyntheticClockToTheNanosecondAndRoundTrip) {
    TimeSyncRing ring;
    for (int k = 0; k < 12; ++k) {
        const std::int64_t g = gps_start_ns + k * 10'000'000LL;
        ring.push_back({synthetic_internal(g), g});
    }
    ClockFit fit;
    fit_gps_clock(ring, fit);
    ASSERT_EQ(fit.valid, 1);
    // The reference moved with the ring: the oldest of the last eight pairs.
    EXPECT_EQ(fit.ref_gps_ns, gps_start_ns + 4 * 10'000'000LL);
    EXPECT_NEAR(fit.drift_minus_one, 50e-6, 1e-9);
    for (std::int64_t g = gps_start_ns; g < gps_start_ns + 2'000'000'000LL; g += 7'777'777) {
        const std::int64_t internal = gps_to_internal_ns(fit, g);
        EXPECT_LE(std::llabs(internal - synthetic_internal(g)), 1) << g;
        EXPECT_LE(std::llabs(internal_to_gps_ns(fit, internal) - g), 1) << g;
    }
}

// Jittered pairs leave a fitted offset at the reference pair; the way back must take it off
// again rather than add it.
TEST(ClockFit, RoundTripHoldsWithAFittedOffset) {
    TimeSyncRing ring;
    const int jitter[] = {0, 900, -700, 400, -300, 800, -900, 200};
    for (int k = 0; k < 8; ++k) {
        const std::int64_t g = gps_start_ns + k * 10'000'000LL;
        ring.push_back({synthetic_internal(g) + jitter[k], g});
    }
    ClockFit fit;
    fit_gps_clock(ring, fit);
    ASSERT_EQ(fit.valid, 1);
    ASSERT_GT(std::llabs(fit.offset_ns), 50);
    for (std::int64_t g = gps_start_ns; g < gps_start_ns + 1'000'000'000LL; g += 3'333'333) {
        EXPECT_LE(std::llabs(internal_to_gps_ns(fit, gps_to_internal_ns(fit, g)) - g), 2) << g;
    }
}

TEST(ClockFit, EqualStepsGiveDriftOneAndAPureOffset) {
    TimeSyncRing ring;
    for (int k = 0; k < 5; ++k) ring.push_back({k * 10'000'000LL, gps_start_ns + k * 10'000'000LL});
    ClockFit fit;
    fit_gps_clock(ring, fit);
    ASSERT_EQ(fit.valid, 1);
    EXPECT_NEAR(fit.drift_minus_one, 0.0, 1e-12);
    EXPECT_NEAR(fit.inverse_drift_term, 0.0, 1e-12);
    EXPECT_EQ(gps_to_internal_ns(fit, gps_start_ns + 123), 123);
}

TEST(ClockFit, RefusedFitsKeepThePreviousOne) {
    ClockFit fit;
    fit.valid = 1;
    fit.offset_ns = 77;
    TimeSyncRing one;
    one.push_back({0, gps_start_ns});
    fit_gps_clock(one, fit);
    EXPECT_EQ(fit.offset_ns, 77);

    TimeSyncRing same_gps;  // no drift column: the solve fails
    same_gps.push_back({0, gps_start_ns});
    same_gps.push_back({10'000'000, gps_start_ns});
    fit_gps_clock(same_gps, fit);
    EXPECT_EQ(fit.offset_ns, 77);

    TimeSyncRing backwards;  // negative drift
    backwards.push_back({10'000'000, gps_start_ns});
    backwards.push_back({0, gps_start_ns + 10'000'000});
    fit_gps_clock(backwards, fit);
    EXPECT_EQ(fit.offset_ns, 77);
    EXPECT_EQ(fit.valid, 1);
}

TEST(ClockFit, WithoutAFitBothConversionsAreTheIdentity) {
    const ClockFit none;
    EXPECT_EQ(gps_to_internal_ns(none, gps_start_ns), gps_start_ns);
    EXPECT_EQ(internal_to_gps_ns(none, 12345), 12345);
}

}  // namespace
}  // namespace brantel_dev
