// What the motion check tells on generated drives whose truth is known: receivers at 1 Hz with
// few turns and the clock in time, antennas 1.6-2 m ahead of the IMU with the settings' lever
// arms left at zero, and a clock 0.1 s ahead with the arms set; the same drive recorded by an
// IMU turned in the vehicle. Each drive is made by the drive generator; the check reads it as a
// run would, with the settings' forward arms.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "generated_drive.h"
#include "runner/motion_time_check.h"
#include "support/case_name.h"
#include "turn_lag_scenarios.h"

namespace turn_lag_drives_test {

using case_name::PrintTo;
using runner::TurnLagCause;

using turn_lag_scenarios::antennas_ahead;
using turn_lag_scenarios::antennas_ahead_at_rate;
using turn_lag_scenarios::one_hz_few_turns;
using turn_lag_scenarios::one_hz_figure_eight_antennas_apart;
using turn_lag_scenarios::one_hz_figure_eight_mems_gyro;

struct Case {
    const char* name;
    std::string scenario;
    std::array<double, 2> settings_forward_m;  // the arms a user gave
    TurnLagCause cause;
};

ZEB_Data generated(const std::string& scenario_text, const std::string& name) {
    return generated_drive::recorded(scenario_text, "turn_lag_" + name);
}

class TurnLagDrives : public ::testing::TestWithParam<Case> {};

TEST_P(TurnLagDrives, TellsTheClockFromTheArms) {
    const Case& c = GetParam();
    const ZEB_Data in = generated(c.scenario, c.name);
    const auto& imu = in.scaled_gyro.samples;
    const runner::ImuTurnLag lag =
        runner::imu_turn_lag(in, imu.front().first, imu.back().first, c.settings_forward_m);
    ASSERT_TRUE(lag.judged) << "the IMU's turns explain " << lag.explained
                            << " of the course changes";
    EXPECT_EQ(runner::turn_lag_cause(lag), c.cause)
        << "lag " << lag.lag_s << " s (spread " << lag.lag_sigma_s << " s), arms off by "
        << lag.arm_error_m[0] << " and " << lag.arm_error_m[1] << " m";
    const auto clock = runner::device_clock_off_warning(lag);
    const auto arms = runner::lever_arms_off_warning(lag);
    EXPECT_EQ(clock.has_value(), c.cause == TurnLagCause::device_clock) << clock.value_or("");
    ASSERT_EQ(arms.has_value(), c.cause == TurnLagCause::lever_arms);
    if (arms) {
        EXPECT_NE(arms->find("\"GNSS Antenna 1\""), std::string::npos) << *arms;
    }
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedDrives, TurnLagDrives,
    ::testing::Values(
        // The lag found at 1 Hz, 0.070 s, lies within its spread over the drive's stretches
        // (0.078 s): four turns tell no clock.
        Case{"one_hz_few_turns_in_time", one_hz_few_turns, {-2.1, -1.7}, TurnLagCause::none},
        // Clean 1-Hz drives on which the check warned of a clock or of the arms.
        Case{"one_hz_mems_gyro_seed_1059",
             one_hz_figure_eight_mems_gyro(1059),
             {2.23, 1.23},
             TurnLagCause::none},
        Case{"one_hz_mems_gyro_seed_16",
             one_hz_figure_eight_mems_gyro(16),
             {2.23, 1.23},
             TurnLagCause::none},
        Case{"one_hz_antennas_apart",
             one_hz_figure_eight_antennas_apart,
             {-0.19, -1.82},
             TurnLagCause::none},
        // The antennas' lead, 0.19 s at these speeds, was read as the clock 0.19 s ahead.
        Case{"arms_left_at_zero", antennas_ahead(""), {0.0, 0.0}, TurnLagCause::lever_arms},
        Case{"arms_set", antennas_ahead(""), {1.6, 2.0}, TurnLagCause::none},
        Case{"clock_0_1_s_ahead_arms_set",
             antennas_ahead(R"(, "recorder": {"clock_offset_s": 0.1})"),
             {1.6, 2.0},
             TurnLagCause::device_clock},
        // 20-Hz receivers: the course changes of neighbouring epochs, 0.05 s apart, are mostly
        // velocity noise, and the IMU's turns explained too little of them to judge the clock.
        Case{"clock_0_08_s_behind_20_hz",
             antennas_ahead_at_rate(20, R"(, "recorder": {"clock_offset_s": -0.08})"),
             {1.6, 2.0},
             TurnLagCause::device_clock},
        Case{"clock_in_time_20_hz", antennas_ahead_at_rate(20), {1.6, 2.0}, TurnLagCause::none},
        // Antenna 2's arm left out: the two antennas lead by different times.
        Case{"clock_0_1_s_ahead_arm_2_left_at_zero",
             antennas_ahead(R"(, "recorder": {"clock_offset_s": 0.1})"),
             {1.6, 0.0},
             TurnLagCause::lever_arms}),
    case_name::ByName());

// The drive with antennas ahead recorded by an IMU turned in the vehicle, no mounting given, and
// the settings' arms in the IMU's axes, as the builds told nothing of the mounting take them, or
// in the vehicle's, as a user may give them.
struct TurnedCase {
    const char* name;
    double imu_yaw_deg;
    nlohmann::json settings;
    const char* recorder = "";
    TurnLagCause cause = TurnLagCause::none;
};

std::string with_imu_yaw(double yaw_deg, const char* recorder) {
    std::string text = antennas_ahead(recorder);
    const std::string imu = "\"imu\": {";
    return text.replace(
        text.find(imu), imu.size(),
        imu + "\"sensor_to_vehicle\": {\"yaw_deg\": " + std::to_string(yaw_deg) + "}, ");
}

nlohmann::json settings_arms(const std::array<double, 3>& antenna_1_m,
                             const std::array<double, 3>& antenna_2_m) {
    return {{"Sensor Configuration",
             {{"GNSS Antenna 1", antenna_1_m}, {"GNSS Antenna 2", antenna_2_m}}}};
}

class TurnedImuDrives : public ::testing::TestWithParam<TurnedCase> {};

TEST_P(TurnedImuDrives, AreReadInTheVehiclesAxes) {
    const TurnedCase& c = GetParam();
    const ZEB_Data in = generated(with_imu_yaw(c.imu_yaw_deg, c.recorder), c.name);
    const auto& imu = in.scaled_gyro.samples;
    const double start_s = imu.front().first, stop_s = imu.back().first;
    const runner::ImuTurnLag lag =
        runner::imu_turn_lag_with_settings(in, start_s, stop_s, c.settings);
    ASSERT_TRUE(lag.judged);
    EXPECT_EQ(runner::turn_lag_cause(lag), c.cause)
        << "lag " << lag.lag_s << " s (spread " << lag.lag_sigma_s << " s), arms off by "
        << lag.arm_error_m[0] << " and " << lag.arm_error_m[1] << " m";
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedDrives, TurnedImuDrives,
    ::testing::Values(
        // Facing backwards: the arms' x and y of the other sign.
        TurnedCase{"imu_facing_backwards", 180.0,
                   settings_arms({-1.6, 0.5, -1.2}, {-2.0, -0.5, -1.2})},
        TurnedCase{"imu_facing_backwards_arms_in_vehicle_axes", 180.0,
                   settings_arms({1.6, -0.5, -1.2}, {2.0, 0.5, -1.2})},
        TurnedCase{"imu_facing_backwards_clock_0_1_s_ahead", 180.0,
                   settings_arms({-1.6, 0.5, -1.2}, {-2.0, -0.5, -1.2}),
                   R"(, "recorder": {"clock_offset_s": 0.1})", TurnLagCause::device_clock},
        // Its x axis to the vehicle's right: x is the vehicle's right, y its back.
        TurnedCase{"imu_facing_right", 90.0, settings_arms({-0.5, -1.6, -1.2}, {0.5, -2.0, -1.2})}),
    case_name::ByName());

}  // namespace turn_lag_drives_test
