#pragma once
// The generated drives the clock check must tell apart, shared by the check's own test and the
// simrunner runs: a 1-Hz drive with four turns, on which the check once read a 0.070-s lag from
// noise (the lag rests on the few epochs in which the turn rate changes), and antennas well ahead
// of the IMU, which turn early as a clock ahead would.

#include <string>

namespace turn_lag_scenarios {

// 1-Hz receivers, four turns of 5-10 deg/s at 4-7 m/s in five minutes, the antennas behind.
inline constexpr const char* one_hz_few_turns = R"({
  "name": "one hz few turns", "seed": 1808,
  "start": {"latitude_deg": 47.3, "longitude_deg": 8.5, "height_m": 400.0, "heading_deg": 288.0,
            "gps_week": 2300, "time_of_week_s": 347400.0},
  "segments": [
    {"type": "static", "duration_s": 30}, {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 4.1},
    {"type": "constant_speed", "duration_s": 148.3}, {"type": "turn", "duration_s": 11.8, "rate_deg_s": 5.1},
    {"type": "accelerate", "duration_s": 5.8, "target_speed_m_s": 7.2},
    {"type": "turn", "duration_s": 4.0, "rate_deg_s": -5.8}, {"type": "constant_speed", "duration_s": 35.7},
    {"type": "turn", "duration_s": 8.6, "rate_deg_s": -10.3}, {"type": "constant_speed", "duration_s": 15.4},
    {"type": "turn", "duration_s": 4.3, "rate_deg_s": 5.4}, {"type": "constant_speed", "duration_s": 36.9}],
  "gnss": {"antennas": [
      {"lever_arm_m": [-2.1, 0.33, -0.935], "clock_bias_s": 0.0001, "clock_drift_s_s": 1e-08},
      {"lever_arm_m": [-1.7, -0.592, -0.818], "clock_bias_s": -0.0002, "clock_drift_s_s": -1e-08}],
    "satellites": 12, "rate_hz": 1, "horizontal_noise_m": 0.5, "vertical_noise_m": 1.0,
    "velocity_noise_m_s": 0.05},
  "imu": {"gyro_bias_rad_s": [3e-05, -2e-05, 2e-05], "accel_bias_m_s2": [0.002, -0.0025, 0.003],
          "gyro_noise_rad_per_sqrt_s": 5e-05, "accel_noise_m_s_per_sqrt_s": 0.001}
})";

// 2-Hz receivers, antennas 1.6 and 2.0 m ahead of the IMU; the speed between 6 and 18 m/s.
// `more_keys` joins the scenario's top level (", \"recorder\": {...}").
inline std::string antennas_ahead(const std::string& more_keys = "") {
    std::string text = R"({
  "name": "antennas ahead", "seed": 72,
  "start": {"latitude_deg": 47.3769, "longitude_deg": 8.5417, "height_m": 410.0,
            "heading_deg": 75.0, "gps_week": 2300, "time_of_week_s": 347400.0},
  "segments": [
    {"type": "static", "duration_s": 30}, {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 14},
    {"type": "turn", "duration_s": 8, "rate_deg_s": 8}, {"type": "constant_speed", "duration_s": 10},
    {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 6},
    {"type": "turn", "duration_s": 10, "rate_deg_s": -12}, {"type": "constant_speed", "duration_s": 10},
    {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 18},
    {"type": "turn", "duration_s": 6, "rate_deg_s": 6}, {"type": "constant_speed", "duration_s": 10},
    {"type": "accelerate", "duration_s": 6, "target_speed_m_s": 9},
    {"type": "figure_eight", "duration_s": 30}, {"type": "constant_speed", "duration_s": 6}],
  "imu": {"gyro_bias_rad_s": [3.0e-5, -2.0e-5, 2.0e-5], "accel_bias_m_s2": [0.002, -0.0025, 0.003],
          "gyro_noise_rad_per_sqrt_s": 5.0e-5, "accel_noise_m_s_per_sqrt_s": 1.0e-3},
  "gnss": {"antennas": [
      {"lever_arm_m": [1.6, -0.5, -1.2], "clock_bias_s": 1.2e-4, "clock_drift_s_s": 3.0e-8},
      {"lever_arm_m": [2.0, 0.5, -1.2], "clock_bias_s": -3.1e-4, "clock_drift_s_s": -2.0e-8}],
    "horizontal_noise_m": 0.5, "vertical_noise_m": 1.0, "velocity_noise_m_s": 0.05,
    "satellites": 16, "rate_hz": 2}%s
})";;
    return text.replace(text.find("%s"), 2, more_keys);
}

// The drive with antennas ahead, its receivers at `rate_hz` (20: the course of epochs 0.05 s
// apart as noisy as the turns' rates).
inline std::string antennas_ahead_at_rate(int rate_hz, const std::string& more_keys = "") {
    std::string text = antennas_ahead(more_keys);
    const std::string rate = "\"rate_hz\": 2";
    return text.replace(text.find(rate), rate.size(), "\"rate_hz\": " + std::to_string(rate_hz));
}

// 1-Hz receivers whose velocity is 0.15 m/s noisy, a turn and a figure of eight at 5.5 m/s, a
// MEMS gyro (1e-3 rad/sqrt(s)): on the seeds 1059 and 16 the check read the clock 0.071 and
// 0.075 s behind from the noise of single gyro samples and of the course in the few changes of
// the turn rate, with the clock in time.
inline std::string one_hz_figure_eight_mems_gyro(int seed) {
    std::string text = R"({
  "name": "one hz figure eight mems gyro", "seed": %d,
  "start": {"latitude_deg": 42.742, "longitude_deg": 13.81, "height_m": 300.0, "heading_deg": 38.2,
            "gps_week": 2300, "time_of_week_s": 347400.0},
  "vehicle": {"body_roll_deg_per_m_s2": 1.08},
  "segments": [
    {"type": "static", "duration_s": 30}, {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 5.5},
    {"type": "turn", "duration_s": 8.2, "rate_deg_s": -10.1}, {"type": "figure_eight", "duration_s": 60},
    {"type": "constant_speed", "duration_s": 5}],
  "imu": {"gyro_bias_rad_s": [-8.825e-05, 9.089e-05, 8.537e-05], "accel_bias_m_s2": [0.00047, -0.00616, -0.00239],
          "gyro_scale_factor_ppm": [241.5, -305.6, -411.6],
          "gyro_noise_rad_per_sqrt_s": 0.001, "accel_noise_m_s_per_sqrt_s": 0.003},
  "gnss": {"antennas": [
      {"lever_arm_m": [2.23, 0.76, -1.17], "clock_bias_s": 0.0001, "clock_drift_s_s": 1e-08},
      {"lever_arm_m": [1.23, 0.71, -1.56], "clock_bias_s": -0.0002, "clock_drift_s_s": -1e-08}],
    "satellites": 12, "rate_hz": 1, "horizontal_noise_m": 0.3, "vertical_noise_m": 1.0,
    "velocity_noise_m_s": 0.15}
})";
    return text.replace(text.find("%d"), 2, std::to_string(seed));
}

// The same drive at 9.1 m/s with a gyro of 2e-4 rad/sqrt(s), antenna 1 0.19 m and antenna 2
// 1.82 m behind the IMU: the check read antenna 1 as 1.1 m further ahead than the settings put
// it against antenna 2, three of its spreads over the stretches left out, while one arm shared
// by both fitted the courses within 1.3 of the scatter.
inline constexpr const char* one_hz_figure_eight_antennas_apart = R"({
  "name": "one hz figure eight antennas apart", "seed": 2001,
  "start": {"latitude_deg": 22.184, "longitude_deg": 8.603, "height_m": 300.0, "heading_deg": 90.8,
            "gps_week": 2300, "time_of_week_s": 347400.0},
  "vehicle": {"body_roll_deg_per_m_s2": 0.4},
  "segments": [
    {"type": "static", "duration_s": 30}, {"type": "accelerate", "duration_s": 8, "target_speed_m_s": 9.1},
    {"type": "turn", "duration_s": 8.9, "rate_deg_s": -12.7}, {"type": "figure_eight", "duration_s": 60},
    {"type": "constant_speed", "duration_s": 5}],
  "imu": {"gyro_bias_rad_s": [2.835e-05, -8.291e-05, 8.577e-05], "accel_bias_m_s2": [-0.00129, 0.00322, -0.00293],
          "gyro_scale_factor_ppm": [-124.2, 424.4, -28.4],
          "gyro_noise_rad_per_sqrt_s": 0.0002, "accel_noise_m_s_per_sqrt_s": 0.001},
  "gnss": {"antennas": [
      {"lever_arm_m": [-0.19, -0.4, -1.43], "clock_bias_s": 0.0001, "clock_drift_s_s": 1e-08},
      {"lever_arm_m": [-1.82, 0.47, -1.75], "clock_bias_s": -0.0002, "clock_drift_s_s": -1e-08}],
    "satellites": 12, "rate_hz": 1, "horizontal_noise_m": 0.3, "vertical_noise_m": 1.0,
    "velocity_noise_m_s": 0.15}
})";

}  // namespace turn_lag_scenarios
