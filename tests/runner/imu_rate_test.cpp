// An IMU recorded at another rate than the builds' 100 Hz: re-cut exactly onto their 10-ms steps
// at a whole multiple, refused otherwise; the output gets the recorded samples back.
#include "runner/imu_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "runner/run_error.h"

namespace imu_rate_test {

constexpr double seconds_per_week = 604800.0;
constexpr double t0 = 2300 * seconds_per_week + 1000.0;

// `count` samples every `period_s` from t0 + `offset_s`; sample k's angle increment on x is
// (k + 1) * 1e-6 rad, its rate k rad/s.
ZEB_Data recording(double period_s, int count, double offset_s = 0.0) {
    ZEB_Data in;
    for (int k = 0; k < count; ++k) {
        const double t = t0 + offset_s + period_s * k;
        in.delta_theta.add_entry(t, {{static_cast<float>((k + 1) * 1e-6), 0.0F, 0.0F}});
        in.delta_velocity.add_entry(t, {{0.0F, 0.0F, 0.0025F}});
        in.scaled_gyro.add_entry(t, {{static_cast<float>(k), 0.0F, 0.0F}});
        zeb::data_shared::GpsTimestamp stamp;
        stamp.tow = t - 2300 * seconds_per_week;
        stamp.week_number = 2300;
        stamp.valid_flags = 3;
        in.gps_timestamp.add_entry(t, stamp);
    }
    return in;
}

TEST(ImuRate, A400HzRecordingIsSummedIntoStepsEndingOnTheTenMillisecondGrid) {
    // From 2.5 ms before a grid line: the samples on the grid close each step.
    ZEB_Data in = recording(0.0025, 41, -0.0025);
    const runner::ImuRateCut cut = runner::cut_imu_to_build_rate(in, "drive.bin");
    ASSERT_EQ(cut.stretches.size(), 1u);
    ASSERT_EQ(cut.stretches[0].samples_per_step, 4);
    // Each sample on a grid line closes a step, the series' last one too: 10 + 1.
    ASSERT_EQ(in.delta_theta.size(), 11u);
    EXPECT_NEAR(in.delta_theta.samples[0].first, t0, 1e-6);
    EXPECT_FLOAT_EQ(in.delta_theta.samples[0].second.delta_theta.x, 3e-6F);
    EXPECT_NEAR(in.delta_theta.samples[1].first, t0 + 0.01, 1e-6);
    // Samples 2..5: (3 + 4 + 5 + 6) * 1e-6.
    EXPECT_FLOAT_EQ(in.delta_theta.samples[1].second.delta_theta.x, 18e-6F);
    EXPECT_FLOAT_EQ(in.delta_velocity.samples[1].second.delta_velocity.z, 0.01F);
    // Rates averaged: (2 + 3 + 4 + 5) / 4.
    EXPECT_FLOAT_EQ(in.scaled_gyro.samples[1].second.scaled_gyro.x, 3.5F);
    ASSERT_EQ(in.gps_timestamp.size(), 11u);
    EXPECT_EQ(in.gps_timestamp.samples[1].first, in.delta_theta.samples[1].first);
    EXPECT_NE(cut.warning().find("every 0.0025 s (400 Hz)"), std::string::npos) << cut.warning();

    // The output holds the samples as recorded.
    ZEB_Data out;
    out.delta_theta = in.delta_theta;
    out.gps_timestamp = in.gps_timestamp;
    runner::restore_recorded_imu(out, cut);
    EXPECT_EQ(out.delta_theta.size(), 41u);
    EXPECT_EQ(out.gps_timestamp.size(), 41u);
    EXPECT_EQ(out.scaled_gyro.size(), 0u) << "a series the build did not copy stays out";
}

TEST(ImuRate, NoStepSumsAcrossAGap) {
    ZEB_Data in = recording(0.005, 20);
    // Lose the samples at 25 and 30 ms: the one at 20 ms closes its step before the gap.
    auto& s = in.delta_theta.samples;
    s.erase(s.begin() + 5, s.begin() + 7);
    runner::cut_imu_to_build_rate(in, "drive.bin");
    for (const auto& [t, d] : in.delta_theta.samples) {
        if (std::fabs(t - (t0 + 0.04)) < 1e-6) {
            EXPECT_FLOAT_EQ(d.delta_theta.x, 17e-6F);
        }
        if (std::fabs(t - (t0 + 0.02)) < 1e-6) {
            EXPECT_FLOAT_EQ(d.delta_theta.x, 9e-6F);
        }
    }
}

TEST(ImuRate, A100HzRecordingIsLeftAsItIs) {
    ZEB_Data in = recording(0.01, 30);
    const ZEB_Data before = in;
    const runner::ImuRateCut cut = runner::cut_imu_to_build_rate(in, "drive.bin");
    EXPECT_FALSE(cut.cut());
    EXPECT_EQ(in.delta_theta.samples.size(), before.delta_theta.samples.size());
}

TEST(ImuRate, ARateThatIsNoWholeMultipleOf100HzIsRefusedWithBothRates) {
    for (const double period_s : {0.02, 0.004, 0.0125}) {
        ZEB_Data in = recording(period_s, 50);
        try {
            runner::cut_imu_to_build_rate(in, "drive.bin");
            ADD_FAILURE() << period_s << " s was not refused";
        } catch (const runner::RunError& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.file(), "drive.bin");
            EXPECT_NE(what.find("(" + std::to_string(static_cast<int>(std::lround(1 / period_s))) +
                                " Hz)"),
                      std::string::npos)
                << what;
            EXPECT_NE(what.find("takes one IMU sample every 0.01 s (100 Hz)"), std::string::npos)
                << what;
        }
    }
}

// A recording whose IMU runs at `periods_s[k]` for `counts[k]` samples in turn, turning at a
// steady 0.1 rad/s: each sample's angle increment is its period's share, a stamp's jitter
// (whole milliseconds drawn from -jitter_ms to jitter_ms) moving only its time.
ZEB_Data changing_rate(const std::vector<std::pair<double, int>>& stretches, int jitter_ms = 0) {
    ZEB_Data in;
    double stretch_start = t0;
    unsigned draw = 7;
    for (const auto& [period_s, count] : stretches) {
        for (int k = 0; k < count; ++k) {
            const double t = stretch_start + period_s * (k + 1);
            draw = draw * 1103515245u + 12345u;
            const int jitter =
                jitter_ms == 0 ? 0
                               : static_cast<int>((draw >> 16) % (2 * jitter_ms + 1)) - jitter_ms;
            const double stamp = t + jitter * 1e-3;
            in.delta_theta.add_entry(stamp, {{static_cast<float>(0.1 * period_s), 0.0F, 0.0F}});
            zeb::data_shared::GpsTimestamp gps;
            gps.tow = stamp - 2300 * seconds_per_week;
            gps.week_number = 2300;
            gps.valid_flags = 3;
            in.gps_timestamp.add_entry(stamp, gps);
        }
        stretch_start += period_s * count;
    }
    return in;
}

struct RateChangeCase {
    const char* name;
    std::vector<std::pair<double, int>> stretches;
    int jitter_ms;
    std::size_t rates_told;  // stretches the run tells apart
};

// The angle each 10 ms holds once cut, 1e-3 rad, at every step: no sample taken at another
// rate than its own.
TEST(ImuRate, EachStretchOfARecordingWhoseRateChangesIsCutOnItsOwnRate) {
    const RateChangeCase cases[] = {
        {"100_then_200_hz", {{0.01, 4500}, {0.005, 3000}}, 0, 2},
        {"200_then_100_hz", {{0.005, 3000}, {0.01, 4500}}, 0, 2},
        {"100_then_400_then_200_hz", {{0.01, 300}, {0.0025, 1200}, {0.005, 600}}, 0, 3},
        {"200_hz_throughout", {{0.005, 3000}}, 0, 1},
        {"100_hz_with_a_jitter_of_4_ms", {{0.01, 6000}}, 4, 1},
        {"100_then_200_hz_with_a_jitter_of_2_ms", {{0.01, 4500}, {0.005, 3000}}, 2, 2},
        {"100_hz_across_a_3_s_gap", {{0.01, 3000}, {3.0, 1}, {0.01, 3000}}, 0, 1},
    };
    for (const RateChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZEB_Data in = changing_rate(c.stretches, c.jitter_ms);
        const runner::ImuRateCut cut = runner::cut_imu_to_build_rate(in, "drive.bin");
        EXPECT_EQ(cut.stretches.size(), c.rates_told);
        if (c.jitter_ms != 0) continue;
        const auto& s = in.delta_theta.samples;
        int off = 0;
        for (std::size_t k = 1; k < s.size(); ++k) {
            const double spacing = s[k].first - s[k - 1].first;
            const double expected = spacing < 0.5 ? 1e-3 : 0.1 * spacing;
            if (std::fabs(s[k].second.delta_theta.x - expected) > 1e-6 * expected) ++off;
        }
        EXPECT_EQ(off, 0) << "steps not holding 10 ms of turn";
    }
}

TEST(ImuRate, ARateChangeIsToldWithWhereEachRateHolds) {
    ZEB_Data in = changing_rate({{0.01, 4500}, {0.005, 3000}});
    const runner::ImuRateCut cut = runner::cut_imu_to_build_rate(in, "drive.bin");
    EXPECT_EQ(cut.warning(),
              "its IMU samples change their rate: every 0.01 s (100 Hz) up to GPS 1391041045 s "
              "(44.99 s into the recording, week 2300, time of week 1045 s), then every 0.005 s "
              "(200 Hz) from GPS 1391041045.005 s (44.995 s into the recording, week 2300, time "
              "of week 1045.005 s); every simulation build takes one IMU sample every 0.01 s "
              "(100 Hz): for the run each stretch was re-cut on the recording's own grid at its "
              "own rate (at 200 Hz every 2 samples into one; the angle and velocity increments "
              "summed, the rates averaged); the output recording holds the samples as recorded");
}

TEST(ImuRate, AStretchAtARateThatCannotBeCutIsRefusedWhereItBegins) {
    ZEB_Data in = changing_rate({{0.01, 4500}, {0.02, 1000}});
    try {
        runner::cut_imu_to_build_rate(in, "drive.bin");
        ADD_FAILURE() << "not refused";
    } catch (const runner::RunError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "its IMU samples change their rate: every 0.01 s (100 Hz) up to GPS "
                  "1391041045 s (44.99 s into the recording, week 2300, time of week 1045 s), "
                  "then every 0.02 s (50 Hz) from GPS 1391041045.02 s (45.01 s into the "
                  "recording, week 2300, time of week 1045.02 s); every simulation build takes "
                  "one IMU sample every 0.01 s (100 Hz): a recording at 100 Hz or a whole "
                  "multiple of it (200, 400 Hz) can be run, its increments summed exactly onto "
                  "the builds' period; the stretch at 50 Hz from GPS 1391041045.02 s (45.01 s "
                  "into the recording, week 2300, time of week 1045.02 s) cannot be made exact: "
                  "nothing was run or written");
    }
}

}  // namespace imu_rate_test
