// brantel_dev's yaw while the vehicle stands for many minutes with its receivers on, near the
// equator: the Earth rate's vertical part is nil there, so what turns the yaw is the gyro bias
// about down that the estimate holds off, which a short drive before the stop does not show it.
// Nothing at rest shows the heading, and the receivers' positions through the antennas' lever
// arms hold the yaw sigma under a degree: the yaw runs beyond three of its sigmas. A standing
// vehicle does not turn, so the yaw the solution turns at the stand is its error's change: no
// yaw it flags valid may then lie beyond three of its sigmas and 2 deg off. Judged only by the
// Earth rate's share the bias estimate leaves, 7,825 valid yaws went out so, up to 3.0 deg off
// at 0.7 deg; judged by the turn, 291 lie beyond three sigma, 1.93 deg off at worst.
#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/loader_replay.h"
#include "support/stress_drive.h"

namespace {

constexpr double misleading_yaw_bound_deg = 2.0;

// A short straight at 14 m/s from rest, then standing 7 minutes at 0.9 deg N; an IMU of three
// times the base grade's biases and noise, the antennas 1.2 and 2.6 m ahead of it.
nlohmann::json stand_on_the_equator() {
    return nlohmann::json::parse(R"({
  "name": "yaw at rest on the equator", "seed": 4701,
  "start": {"latitude_deg": 0.9, "longitude_deg": -78.5, "height_m": 2800.0,
            "heading_deg": 40.0, "gps_week": 2300, "time_of_week_s": 347400.0},
  "imu": {"gyro_bias_rad_s": [7.0e-5, -9.0e-5, -1.2e-4], "accel_bias_m_s2": [0.003, -0.0035, 0.004],
          "gyro_noise_rad_per_sqrt_s": 1.5e-4, "accel_noise_m_s_per_sqrt_s": 3.0e-3},
  "gnss": {
    "antennas": [
      {"lever_arm_m": [2.6, 0.0, -2.2], "clock_bias_s": 1.2e-4, "clock_drift_s_s": 3.0e-8},
      {"lever_arm_m": [1.2, 0.1, -2.2], "clock_bias_s": -3.1e-4, "clock_drift_s_s": -2.0e-8}],
    "horizontal_noise_m": 0.9, "vertical_noise_m": 1.2, "velocity_noise_m_s": 0.03,
    "satellites": 14, "rate_hz": 2},
  "segments": [
    {"type": "static", "duration_s": 2},
    {"type": "accelerate", "duration_s": 7, "target_speed_m_s": 14},
    {"type": "constant_speed", "duration_s": 20},
    {"type": "accelerate", "duration_s": 5.5, "target_speed_m_s": 0},
    {"type": "static", "duration_s": 420}]
})");
}

// As the campaign runs it: the heading from the receivers' course, both GNSS updates on.
nlohmann::json settings_as_the_campaign_runs(const nlohmann::json& scenario) {
    return {{"Sensor Configuration", loader_replay::antenna_lever_arms(scenario)},
            {"Quenby Filter Configuration",
             {{"GNSS Position Measurements Enabled", true},
              {"GNSS Velocity Measurements Enabled", true},
              {"Heading Alignment Selector", 2}}}};
}

TEST(BrantelDevYawAtRest, NoValidYawTurnsBeyondItsSigmasWhileTheVehicleStands) {
    const nlohmann::json scenario = stand_on_the_equator();
    const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, scenario,
                                              "brantel_dev_yaw_at_rest");
    ASSERT_TRUE(drive.ok()) << drive.error();
    const loader_replay::Replay run = drive.replay({SIMLOAD_PROGRAM, BRANTEL_DEV_PLUGIN_PATH},
                                                   settings_as_the_campaign_runs(scenario), "run");
    ASSERT_TRUE(run.ok) << run.error;
    const stress_drive::FlagHonesty h = stress_drive::flag_honesty(run.out, drive.truth(), 1.0);
    std::cout << "brantel_dev yaw at rest: " << stress_drive::honesty_line(h) << "\n";
    ASSERT_GT(h.valid_outputs, 0u);
    EXPECT_LE(h.worst_misleading_attitude_deg, misleading_yaw_bound_deg)
        << "a valid attitude beyond three of its sigmas this far off, deg";
}

}  // namespace
