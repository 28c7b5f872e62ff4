// The clock told by the speed changes on a generated highway drive without a turn the turns'
// reading could stand on: braking and speeding up, the device's clock 0.1 s ahead of GPS time,
// 0.1 s behind, and on GPS time. Each drive is made by the drive generator and read as a run
// reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "generated_drive.h"
#include "runner/motion_time_check.h"
#include "support/case_name.h"

namespace speed_change_lag_test {

using case_name::PrintTo;

// 5-Hz receivers, no turn: from rest to 25 m/s, down to 12 and back, braking into a stop and off
// again. `recorder` joins the scenario's top level.
std::string braking_highway(const std::string& recorder) {
    return R"({
  "name": "braking highway", "seed": 4402,
  "start": {"latitude_deg": -12.0, "longitude_deg": -14.8, "height_m": 600.0, "heading_deg": 185.0,
            "gps_week": 2300, "time_of_week_s": 347400.0},
  "segments": [
    {"type": "static", "duration_s": 20}, {"type": "accelerate", "duration_s": 10, "target_speed_m_s": 25},
    {"type": "constant_speed", "duration_s": 20}, {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 12},
    {"type": "constant_speed", "duration_s": 15}, {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 26},
    {"type": "constant_speed", "duration_s": 20}, {"type": "accelerate", "duration_s": 9, "target_speed_m_s": 0},
    {"type": "static", "duration_s": 5}, {"type": "accelerate", "duration_s": 12, "target_speed_m_s": 24},
    {"type": "constant_speed", "duration_s": 20}],
  "gnss": {"antennas": [
      {"lever_arm_m": [0.6, 0.15, -1.45], "clock_bias_s": 0.0002, "clock_drift_s_s": 1e-08},
      {"lever_arm_m": [-0.95, 0.0, -1.41], "clock_bias_s": -0.0001, "clock_drift_s_s": -1e-08}],
    "satellites": 12, "rate_hz": 5, "horizontal_noise_m": 0.5, "vertical_noise_m": 1.0,
    "velocity_noise_m_s": 0.07},
  "imu": {"gyro_bias_rad_s": [3e-05, -2e-05, 2e-05], "accel_bias_m_s2": [0.001, -0.001, 0.001],
          "gyro_noise_rad_per_sqrt_s": 5e-05, "accel_noise_m_s_per_sqrt_s": 0.001})" +
           recorder + "\n}";
}

struct Case {
    const char* name;
    std::string recorder;
    double clock_s;  // the device's stamps ahead of GPS time; 0: on it
};

class SpeedChangeLag : public ::testing::TestWithParam<Case> {};

TEST_P(SpeedChangeLag, TellsTheClockWhereNoTurnDoes) {
    const Case& c = GetParam();
    const ZEB_Data in = generated_drive::recorded(braking_highway(c.recorder), c.name);
    const auto& imu = in.scaled_gyro.samples;
    const runner::ImuTurnLag lag =
        runner::imu_turn_lag(in, imu.front().first, imu.back().first, {0.6, -0.95});
    ASSERT_FALSE(lag.judged) << "the drive has turns enough for the turns' reading";
    const runner::SpeedChangeLag& s = lag.speed_changes;
    ASSERT_TRUE(s.judged) << "the force explains " << s.explained << " of the speed changes";
    // Within three of its spreads and 20 ms of the clock's offset (the drive's 5-Hz velocities
    // tell it to 6-10 ms).
    EXPECT_NEAR(s.lag_s, c.clock_s, std::max(0.02, 3.0 * s.lag_sigma_s))
        << "spread " << s.lag_sigma_s << " s";
    if (c.clock_s == 0.0) {
        EXPECT_EQ(runner::turn_lag_cause(lag), runner::TurnLagCause::none) << s.lag_s;
        EXPECT_FALSE(runner::device_clock_off_warning(lag).has_value());
        return;
    }
    EXPECT_EQ(runner::turn_lag_cause(lag), runner::TurnLagCause::device_clock)
        << "lag " << s.lag_s << " s, spread " << s.lag_sigma_s << " s, " << s.lag_spreads_by_fit
        << " spreads by the fit";
    EXPECT_NEAR(runner::clock_lag_s(lag), s.lag_s, 1e-12);
    const auto warning = runner::device_clock_off_warning(lag);
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("speed changes"), std::string::npos) << *warning;
    EXPECT_NE(warning->find(c.clock_s > 0 ? "ahead of" : "behind"), std::string::npos) << *warning;
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedDrives, SpeedChangeLag,
    ::testing::Values(Case{"clock_0_1s_ahead", R"(, "recorder": {"clock_offset_s": 0.1})", 0.1},
                      Case{"clock_0_1s_behind", R"(, "recorder": {"clock_offset_s": -0.1})", -0.1},
                      Case{"clock_on_gps_time", "", 0.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace speed_change_lag_test
