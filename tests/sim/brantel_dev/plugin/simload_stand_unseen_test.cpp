// brantel_dev standing where the receivers fall silent at the rest. Given drives at 60 deg N whose
// receivers fall silent as the vehicle brakes, seconds before it comes to rest (or just after),
// on an IMU of three times the usual grade's biases and noise, standing 5 minutes to the end:
// with no receiver at the rest, the solution tells where the vehicle came to stand once it lies
// within three of its velocity sigmas of the rest speed and the IMU shows it steady, and its
// drift from there is held to its position sigmas. Then no position it flags valid lies beyond
// three of its sigmas and 3 m off. Read against a velocity sigma of 0, the solution (0.1-0.3 m/s
// off as the vehicle stopped) never came to stand: 6591 and 5919 valid positions ran beyond
// three sigma, to 3.1 and 2.7 km. Where it stands its velocity is its error, judged against the
// velocity sigmas: on other noise the height, carried by a down velocity three of its sigmas off
// at rest, left its sigma while its drift from an anchor already 0.48 m off stayed within the
// bound (receivers lost 1.5 s before the rest: a valid position 254 m off, its height 3.04
// sigmas; lost 3 s after it, the receivers having seen the rest: 327 m). Judged by the velocity,
// 0.7 m at worst.
#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/loader_replay.h"
#include "support/stress_drive.h"

namespace {

constexpr double stops_at_s = 102.0;
constexpr double misleading_position_bound_m = 3.0;

nlohmann::json segment(const char* type, double duration_s, double target_speed_m_s = -1.0) {
    nlohmann::json s = {{"type", type}, {"duration_s", duration_s}};
    if (target_speed_m_s >= 0.0) s["target_speed_m_s"] = target_speed_m_s;
    return s;
}

// Rest, a figure of eight at 8 m/s, braking to rest at 102 s and standing 5 minutes; the
// receivers silent from `lost_before_rest_s` before the rest (negative: after it) to the end.
nlohmann::json braking_into_silence(double lost_before_rest_s, int seed) {
    nlohmann::json s = nlohmann::json::parse(R"({
  "name": "receivers lost before the rest", "seed": 4507,
  "start": {"latitude_deg": 60.0, "longitude_deg": 10.0, "height_m": 410.0,
            "heading_deg": 290.0, "gps_week": 2300, "time_of_week_s": 347400.0},
  "imu": {"gyro_bias_rad_s": [9.0e-5, -6.0e-5, 6.0e-5], "accel_bias_m_s2": [0.006, -0.0075, 0.009],
          "gyro_noise_rad_per_sqrt_s": 1.5e-4, "accel_noise_m_s_per_sqrt_s": 3.0e-3},
  "gnss": {
    "antennas": [
      {"lever_arm_m": [0.6, 0.0, -1.4], "clock_bias_s": 1.2e-4, "clock_drift_s_s": 3.0e-8},
      {"lever_arm_m": [-0.5, 0.1, -1.4], "clock_bias_s": -3.1e-4, "clock_drift_s_s": -2.0e-8}],
    "horizontal_noise_m": 0.5, "vertical_noise_m": 1.0, "velocity_noise_m_s": 0.05,
    "satellites": 16, "rate_hz": 2}
})");
    s["seed"] = seed;
    s["segments"] = {segment("static", 40),        segment("accelerate", 6, 8.0),
                     segment("constant_speed", 4), segment("figure_eight", 40),
                     segment("constant_speed", 6), segment("accelerate", 6, 0.0),
                     segment("static", 300)};
    s["gnss"]["outages"] = {{{"start_s", stops_at_s - lost_before_rest_s}, {"duration_s", 400.0}}};
    return s;
}

nlohmann::json brantel_dev_settings(const nlohmann::json& scenario) {
    return {{"Simulation Configuration", {{"Gnss Sampling Period ns", 5e8}}},
            {"Sensor Configuration", loader_replay::antenna_lever_arms(scenario)},
            {"Quenby Filter Configuration",
             {{"GNSS Position Measurements Enabled", true},
              {"GNSS Velocity Measurements Enabled", true},
              {"Heading Alignment Method", 1},
              {"Initial Heading", scenario["start"]["heading_deg"]}}}};
}

TEST(BrantelDevStandUnseen,
     NoValidPositionDriftsBeyondItsSigmasWhereTheReceiversFallSilentAtTheRest) {
    struct Case {
        std::string name;
        double lost_before_rest_s;
        int seed;
    };
    const std::vector<Case> cases = {
        {"lost_2_5_s_before_the_rest", 2.5, 4507},
        {"lost_1_5_s_before_the_rest", 1.5, 4507},
        {"lost_1_5_s_before_the_rest_other_noise", 1.5, 4611},
        {"lost_3_s_after_the_rest", -3.0, 4612},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json scenario = braking_into_silence(c.lost_before_rest_s, c.seed);
        const loader_replay::GeneratedDrive drive(DRIVEGEN_PROGRAM, scenario,
                                                  "brantel_dev_stand_unseen_" + c.name);
        ASSERT_TRUE(drive.ok()) << drive.error();
        const loader_replay::Replay run = drive.replay({SIMLOAD_PROGRAM, BRANTEL_DEV_PLUGIN_PATH},
                                                       brantel_dev_settings(scenario), "run");
        ASSERT_TRUE(run.ok) << run.error;
        const stress_drive::FlagHonesty h = stress_drive::flag_honesty(run.out, drive.truth(), 1.0);
        std::cout << "brantel_dev " << c.name << ": " << stress_drive::honesty_line(h) << "\n";
        ASSERT_GT(h.valid_outputs, 0u);
        EXPECT_LE(h.worst_misleading_position_m, misleading_position_bound_m)
            << "a valid position beyond three of its sigmas this far off, m";
    }
}

}  // namespace
