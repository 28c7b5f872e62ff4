#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/brantel_gnss_ins/support/filter_harness.h"

namespace brantel_gnss_ins::imu_step_test {
namespace {

using Navigation::Vector3;
using testing::FixedOffsetClock;

const Vector3 at_rest{0.0, 0.0, -9.80665};

// Steps (1-based) at which an epoch closed, over the given number of steps; every closed epoch
// is updated right away, as the adapter does.
std::vector<std::int64_t> closing_steps(NavFilterOrvaneGnssIns& filter, std::int64_t steps,
                                        std::int64_t first_step = 1) {
    std::vector<std::int64_t> closes;
    for (std::int64_t k = first_step; k < first_step + steps; ++k) {
        filter.input.monitor.monitor_imu_sample(
            testing::imu_sample(testing::step_time_ns(k), at_rest, Vector3(0.0)));
        filter.imu_step(testing::step_time_ns(k));
        if (filter.update_pending) closes.push_back(k - first_step + 1);
        filter.update_step();
    }
    return closes;
}

TEST(ImuStep, WithoutAValidClockEveryTwentiethStepClosesAnEpoch) {
    FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    EXPECT_EQ(closing_steps(*filter, 65), (std::vector<std::int64_t>{20, 40, 60}));
    EXPECT_EQ(filter->imu_step_count, 5);
    EXPECT_EQ(filter->epoch_counter, 3);
}

TEST(ImuStep, WithAValidClockTheSlotBeforeTheGpsBoundaryClosesAfterTenSteps) {
    struct Case {
        const char* name;
        std::int64_t gps_offset_ns;  // GPS time minus local time
        std::vector<std::int64_t> closes;
    };
    // Local step k is at 250 + k·10 ms. An offset placing step 15 in slot 19 closes at 15, then
    // every 20 steps. With slot 19 at steps 10, 30, 50, ... the first is too early (count not
    // above 10); the count limit then closes every 23 steps until step 90 meets the grid.
    const Case cases[] = {
        {"slot 19 at step 15", 1'000'000'000'000 + 40'000'000, {15, 35, 55, 75, 95}},
        {"slot 19 at step 10", 1'000'000'000'000 + 90'000'000, {23, 46, 69, 90}},
    };
    for (const Case& c : cases) {
        FixedOffsetClock clock(c.gps_offset_ns, true);
        auto filter = testing::make_filter(clock);
        EXPECT_EQ(closing_steps(*filter, 100), c.closes) << c.name;
    }
}

// A clock whose GPS time stands still: the slot before a boundary never comes.
class StalledClock : public FixedOffsetClock {
public:
    StalledClock() : FixedOffsetClock(0, true) {}
    std::int64_t to_gps_time(std::int64_t) const override { return 5'000'000'000; }
};

TEST(ImuStep, AStalledGpsClockClosesAtTheTwentyThirdStep) {
    StalledClock clock;
    auto filter = testing::make_filter(clock);
    EXPECT_EQ(closing_steps(*filter, 50), (std::vector<std::int64_t>{23, 46}));
}

TEST(ImuStep, NoEpochClosesWhileAnUpdateIsPending) {
    FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    for (std::int64_t k = 1; k <= 45; ++k) {
        filter->input.monitor.monitor_imu_sample(
            testing::imu_sample(testing::step_time_ns(k), at_rest, Vector3(0.0)));
        filter->imu_step(testing::step_time_ns(k));  // no update_step: the epoch stays pending
    }
    EXPECT_TRUE(filter->update_pending);
    EXPECT_EQ(filter->imu_step_count, 25);
    EXPECT_EQ(filter->epoch_close_time, testing::step_time_ns(20));
}

TEST(ImuStep, ADisabledFilterOnlyCountsStepsAndReportsItsStatus) {
    FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    filter->settings.disabled = 1;
    EXPECT_FALSE(filter->reset_filter());
    EXPECT_TRUE(closing_steps(*filter, 45).empty());
    EXPECT_EQ(filter->imu_step_count, 45);
    EXPECT_EQ(filter->solution.time, testing::step_time_ns(45));
    EXPECT_EQ(filter->solution.status_flags, 0x1);
    EXPECT_EQ(filter->strapdown_records.size(), 0U);
    EXPECT_FALSE(filter->solution.state.time.valid);
}

TEST(ImuStep, StrapdownRecordsCoverFiveStepsEach) {
    FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    closing_steps(*filter, 17);
    ASSERT_EQ(filter->strapdown_records.size(), 3U);
    EXPECT_NEAR(filter->strapdown_records.at(0).duration, 0.04, 1e-12);  // the first sample starts the state's time
    EXPECT_NEAR(filter->strapdown_records.at(1).duration, 0.05, 1e-12);
    EXPECT_EQ(filter->strapdown_records.back().end_time.ns, testing::step_time_ns(15));
    EXPECT_NEAR(filter->solution.state.delta.duration, 0.02, 1e-12);
}

TEST(ImuStep, VibrationWindowLengthsFollowTheRateSettings) {
    struct Case {
        double imu_rate, mean_rate, spread_rate;
        bool configured;
        std::uint64_t mean_length, spread_length;
    };
    const Case cases[] = {
        {100, 25, 25, true, 4, 4},
        {100, 30, 40, true, 4, 3},
        {100, 25, 60, false, 0, 0},
        {100, 0, 25, false, 0, 0},
    };
    for (const Case& c : cases) {
        FixedOffsetClock clock;
        auto filter = testing::make_filter(clock);
        filter->settings.imu_rate = c.imu_rate;
        filter->settings.mean_window_rate = c.mean_rate;
        filter->settings.spread_window_rate = c.spread_rate;
        filter->accel_history.push_back(Vector3(1.0));
        closing_steps(*filter, 1);
        const ImuVibrationMonitor& monitor = filter->input.monitor;
        EXPECT_EQ(monitor.windows_ready, c.configured) << c.mean_rate << " " << c.spread_rate;
        if (c.configured) {
            EXPECT_EQ(monitor.windows[0].length, c.mean_length);
            EXPECT_EQ(monitor.windows[1].length, c.mean_length);
            EXPECT_EQ(monitor.windows[2].length, c.spread_length);
            EXPECT_EQ(monitor.windows[3].length, c.spread_length);
            // Configuring empties the histories (the step's own sample came before it).
            EXPECT_EQ(filter->accel_history.size(), 0U);
        }
        EXPECT_EQ(monitor.tau, 4.0);
    }
}

}  // namespace
}  // namespace brantel_gnss_ins::imu_step_test

namespace brantel_gnss_ins::imu_step_test {
namespace {

TEST(ImuStep, NonFiniteSamplesAreCountedAndPassedOver) {
    testing::FixedOffsetClock clock;
    auto filter = testing::make_filter(clock);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int64_t k = 1; k <= 40; ++k) {
        Vector3 force = at_rest;
        if (k == 25) force[1] = nan;
        if (k == 26) force[2] = std::numeric_limits<double>::infinity();
        const Navigation::ImuSample sample = testing::imu_sample(testing::step_time_ns(k), force, Vector3(0.0));
        if (k == 25 || k == 26) {
            // Straight into the sample the strapdown takes, past the monitor's own screening.
            filter->input.monitor.raw_sample = sample;
            filter->imu_step(sample.time.ns);
            filter->update_step();
        } else {
            testing::run_step(*filter, sample);
        }
    }
    EXPECT_EQ(filter->rejected_imu_samples, 2U);
    const NavState& s = filter->solution.state;
    EXPECT_TRUE(s.attitude.valid);
    EXPECT_TRUE(Navigation::all_finite(s.velocity.value));
    EXPECT_TRUE(std::isfinite(s.attitude.value.w));
    EXPECT_EQ(s.time.ns, testing::step_time_ns(40));
}

}  // namespace
}  // namespace brantel_gnss_ins::imu_step_test
