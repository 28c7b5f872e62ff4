// Gaps in the IMU data, bridged before a run: against hand-computed values of a recording made
// here, and the output round trip that leaves only what was recorded.
#include "runner/sensor_gaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double week_s = 604800.0;

// A 100-Hz recording from `first_s` (store seconds, week 2300) whose angle increments rise by
// 1e-4 rad per second on x and whose velocity increments are 0.01 g·s on z; the samples whose
// time lies in [gap_from_s, gap_to_s) are lost.
ZEB_Data ramp_recording(double first_s, double last_s, double gap_from_s, double gap_to_s) {
    ZEB_Data in;
    const double week_start = 2300 * week_s;
    for (int k = 0;; ++k) {
        const double t = first_s + 0.01 * k;
        if (t > last_s + 1e-9) break;
        if (t >= gap_from_s - 1e-9 && t < gap_to_s - 1e-9) continue;
        const auto x = static_cast<float>(1e-4 * (t - first_s));
        in.delta_theta.add_entry(t, {{x, 0.0F, 0.0F}});
        in.delta_velocity.add_entry(t, {{0.0F, 0.0F, 0.01F}});
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = t - week_start;
        stamp.week_number = 2300;
        stamp.valid_flags = 3;
        in.gps_timestamp.add_entry(t, stamp);
    }
    return in;
}

TEST(SensorGaps, AGapIsWhereSamplesLieMoreThanOneAndAHalfPeriodsApart) {
    const double t0 = 2300 * week_s + 1000.0;
    // One sample lost at t0 + 1: a gap of 0.02 s; none elsewhere.
    ZEB_Data in = ramp_recording(t0, t0 + 2.0, t0 + 1.0, t0 + 1.01);
    EXPECT_NEAR(runner::imu_sample_period(in), 0.01, 1e-9);
    const auto gaps = runner::imu_gaps(in, t0, t0 + 2.0);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_NEAR(gaps[0].from_s, t0 + 0.99, 1e-6);
    EXPECT_NEAR(gaps[0].length_s(), 0.02, 1e-6);
    // A span that ends before the gap does not see it.
    EXPECT_TRUE(runner::imu_gaps(in, t0, t0 + 0.5).empty());
}

// A span that ends where a gap opens, or a gap no span may cross (a stray packet a week on),
// is no gap of the run: bridging it would fill the week with samples.
TEST(SensorGaps, AGapTheSpanEndsAtOrCannotCrossIsNoGapOfTheRun) {
    const double t0 = 2300 * week_s + 1000.0;
    ZEB_Data in = ramp_recording(t0, t0 + 2.0, t0 + 1.0, t0 + 1.5);
    EXPECT_TRUE(runner::imu_gaps(in, t0, t0 + 0.99).empty()) << "the span ends where it opens";
    in.delta_theta.add_entry(t0 + week_s, {{0.0F, 0.0F, 0.0F}});
    const auto gaps = runner::imu_gaps(in, t0, t0 + week_s);
    ASSERT_EQ(gaps.size(), 1u) << "the 0.5-s gap only";
    EXPECT_NEAR(gaps[0].length_s(), 0.51, 1e-6);
}

// Stamps 4 ms either side of a 10-ms grid (a clock disciplined to GPS time) lie up to 18 ms
// apart with nothing lost, and a lost sample may leave them 12 ms apart: the grid they keep
// tells. A span that starts on the first sample after a gap does not take the gap.
TEST(SensorGaps, JitteredStampsLoseNoSampleAndAGapEndingAtTheStartIsNone) {
    const double t0 = 2300 * week_s + 1000.0;
    ZEB_Data jittered;
    std::uint32_t x = 7;
    for (int k = 0; k < 3000; ++k) {
        x = x * 1664525U + 1013904223U;
        const int jitter_ms = static_cast<int>(x >> 28) % 9 - 4;
        if (k == 1500) continue;  // one sample lost
        jittered.delta_theta.add_entry(t0 + 0.01 * k + 1e-3 * jitter_ms, {});
    }
    const auto gaps = runner::imu_gaps(jittered, t0, t0 + 30.0);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].lost_samples, 1);
    EXPECT_NEAR(gaps[0].from_s - t0, 14.99, 0.0045);

    ZEB_Data paused = ramp_recording(t0, t0 + 10.0, t0 + 4.0, t0 + 7.0);
    EXPECT_EQ(runner::imu_gaps(paused, t0, t0 + 10.0).size(), 1u);
    EXPECT_TRUE(runner::imu_gaps(paused, t0 + 7.0, t0 + 10.0).empty());
}

TEST(SensorGaps, BridgedSamplesFollowTheMotionOnTheRecordingsGrid) {
    const double t0 = 2300 * week_s + 1000.0;
    ZEB_Data in = ramp_recording(t0, t0 + 3.0, t0 + 1.0, t0 + 1.9);
    const std::size_t recorded = in.delta_theta.size();
    const auto gaps = runner::imu_gaps(in, t0, t0 + 3.0);
    ASSERT_EQ(gaps.size(), 1u);
    const runner::BridgedSamples filled = runner::bridge_imu_gaps(in, gaps);
    // 90 samples lost from 1.00 to 1.89 s, all filled.
    EXPECT_EQ(filled.delta_theta.size(), 90u);
    EXPECT_EQ(in.delta_theta.size(), recorded + 90);
    for (const auto& [t, d] : in.delta_theta.samples) {
        // The ramp is a straight line: the cubic through the edges with their slopes is that line.
        EXPECT_NEAR(d.delta_theta.x, 1e-4 * (t - t0), 1e-9) << t - t0;
    }
    for (const auto& [t, v] : in.delta_velocity.samples) EXPECT_FLOAT_EQ(v.delta_velocity.z, 0.01F);
    for (const auto& [t, s] : in.gps_timestamp.samples) {
        EXPECT_NEAR(s.tow, t - 2300 * week_s, 1e-6);
        EXPECT_EQ(s.valid_flags, 3);
    }
}

TEST(SensorGaps, AStampFilledAcrossTheWeeksEndTakesTheNextWeek) {
    const double t0 = 2300 * week_s + week_s - 1.0;  // one second before week 2301
    ZEB_Data in = ramp_recording(t0, t0 + 2.0, t0 + 0.5, t0 + 1.5);
    runner::bridge_imu_gaps(in, runner::imu_gaps(in, t0, t0 + 2.0));
    int filled_in_the_next_week = 0;
    for (const auto& [t, s] : in.gps_timestamp.samples) {
        if (t < t0 + 0.5 || t > t0 + 1.49) continue;  // the filled stretch
        const double next_week_s = t - (t0 + 1.0);
        if (std::fabs(next_week_s) < 1e-6) continue;  // the week's end itself, to rounding
        if (next_week_s < 0.0) {
            EXPECT_EQ(s.week_number, 2300);
            EXPECT_NEAR(s.tow, week_s + next_week_s, 1e-6);
        } else {
            ++filled_in_the_next_week;
            EXPECT_EQ(s.week_number, 2301);
            EXPECT_NEAR(s.tow, next_week_s, 1e-6);
        }
    }
    EXPECT_EQ(filled_in_the_next_week, 49);
}

// Damaged samples beside a gap (not finite, or absurd) give no slope and no undefined narrowing:
// the bridge is the straight line between the edges, or an infinite value the builds step over.
TEST(SensorGaps, DamagedSamplesBesideAGapLeaveTheStraightLine) {
    const double t0 = 2300 * week_s + 1000.0;
    ZEB_Data in = ramp_recording(t0, t0 + 3.0, t0 + 1.0, t0 + 1.5);
    in.delta_theta.samples[95].second.delta_theta.x = std::numeric_limits<float>::quiet_NaN();
    in.delta_velocity.samples[96].second.delta_velocity.z = 3e38F;
    runner::bridge_imu_gaps(in, runner::imu_gaps(in, t0, t0 + 3.0));
    for (const auto& [t, d] : in.delta_theta.samples) {
        if (t <= t0 + 0.995 || t >= t0 + 1.495) continue;
        EXPECT_NEAR(d.delta_theta.x, 1e-4 * (t - t0), 1e-9) << t - t0;
    }
    for (const auto& [t, v] : in.delta_velocity.samples) {
        if (t <= t0 + 0.995 || t >= t0 + 1.495) continue;
        EXPECT_FLOAT_EQ(v.delta_velocity.z, 0.01F) << t - t0;
    }
}

// A damaged sample at a gap's very edge: the filled samples come from the nearest usable ones
// (not NaN, which no filter could use), and the warning says so instead of "interpolated" alone.
TEST(SensorGaps, ADamagedEdgeIsPassedOverForTheNearestUsableSample) {
    const double t0 = 2300 * week_s + 1000.0;
    for (const float damaged :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(damaged);
        ZEB_Data in = ramp_recording(t0, t0 + 3.0, t0 + 1.0, t0 + 1.5);
        in.delta_theta.samples[99].second.delta_theta.x = damaged;  // the sample at 0.99 s
        const auto gaps = runner::imu_gaps(in, t0, t0 + 3.0);
        ASSERT_EQ(gaps.size(), 1u);
        const runner::BridgedSamples filled = runner::bridge_imu_gaps(in, gaps);
        ASSERT_EQ(filled.delta_theta.size(), 50u);
        for (const auto& [t, d] : in.delta_theta.samples) {
            if (t <= t0 + 0.995 || t >= t0 + 1.495) continue;
            EXPECT_NEAR(d.delta_theta.x, 1e-4 * (t - t0), 1e-9) << t - t0;
        }
        EXPECT_EQ(filled.gaps_beside_damaged_samples, 1u);
        const std::string warning = runner::bridged_gaps_warning(gaps, 0, filled);
        EXPECT_NE(warning.find("it lies beside an IMU sample that is not finite or beyond any "
                               "sensor's range: bridged from the nearest usable samples instead"),
                  std::string::npos)
            << warning;
    }
}

TEST(SensorGaps, TheOutputHoldsOnlyWhatWasRecorded) {
    const double t0 = 2300 * week_s + 1000.0;
    ZEB_Data in = ramp_recording(t0, t0 + 3.0, t0 + 1.0, t0 + 1.9);
    const auto recorded_theta = in.delta_theta.samples;
    const auto recorded_stamps = in.gps_timestamp.samples;
    const runner::BridgedSamples filled =
        runner::bridge_imu_gaps(in, runner::imu_gaps(in, t0, t0 + 3.0));
    ZEB_Data out;
    out.delta_theta = in.delta_theta;
    out.gps_timestamp = in.gps_timestamp;
    runner::remove_bridged_samples(out, filled);
    EXPECT_EQ(out.delta_theta.samples, recorded_theta);
    EXPECT_EQ(out.gps_timestamp.samples, recorded_stamps);
}

TEST(SensorGaps, OutputsAfterAGapOverOneAndAHalfSecondsAreFlaggedInvalid) {
    const double t0 = 2300 * week_s + 1000.0;
    struct Case {
        double gap_s;
        bool flagged;
    };
    for (const Case c : {Case{0.3, false}, Case{1.4, false}, Case{1.6, true}, Case{4.0, true}}) {
        SCOPED_TRACE(c.gap_s);
        ZEB_Data in = ramp_recording(t0, t0 + 10.0, t0 + 2.0, t0 + 2.0 + c.gap_s - 0.01);
        const auto from = runner::outputs_invalid_from(runner::imu_gaps(in, t0, t0 + 10.0));
        ASSERT_EQ(from.has_value(), c.flagged);
        if (!from) continue;
        // One and a half periods after the last sample before the gap (1.99 s).
        EXPECT_NEAR(*from - t0, 2.005, 1e-6);
        ZEB_Data out;
        for (double t : {1.99, 2.0, 2.01, 9.0}) {
            zeb::data_filter::PositionLlh p;
            p.valid_flags = 1;
            out.filter_position_llh.add_entry(t0 + t, p);
        }
        runner::flag_outputs_invalid_from(out, *from);
        std::vector<int> flags;
        for (const auto& [t, p] : out.filter_position_llh.samples) flags.push_back(p.valid_flags);
        EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 0}));
    }
}

}  // namespace
