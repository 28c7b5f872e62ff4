// sarnex_1103 as the campaign runs it (tightly coupled, dual-antenna measurements on) on a drive
// at 37 deg S with one receiver never heard, 2-Hz receivers: 53 s at rest, away at 22 m/s through
// a turn, and a stop of 29 s with the receivers on. The vehicle stops while the wait after the
// heading from the course still holds the outputs: the yaw 0.39 deg off at a one-sigma of
// 0.09 deg, which the filter's corrections take back and 0.2 deg the other side, every yaw let
// out within its sigmas. Judged from the yaw the wait held back, that turn lay beyond three
// sigmas less the stand's one, and the standing watch withheld the attitude for 11 s of the stop
// (550 outputs, 18.3 % of the outputs with a valid attitude); judged from the first yaw let out,
// it keeps it (27.5 %). The campaign's drive 0105, its first two minutes.
#include <gtest/gtest.h>

#include "tests/sim/sarnex/plugin/sarnex_campaign_yaw_check.h"

namespace sarnex_drive {
namespace {

// No valid yaw beyond three sigma, and just under the share of outputs whose attitude the build
// keeps valid, so that withholding the stop's yaws again cannot pass.
constexpr YawBounds bounds_settling_at_a_stop{0, 27.0};

drivegen::Scenario a_stop_in_the_wait_after_the_course_heading() {
    return scenario_from_text(R"(
{"gnss": {"antennas": [{"clock_bias_s": 3.84e-05, "clock_drift_s_s": 8.2e-09, "lever_arm_m": [0.91, 0.2, -1.6]}, {"clock_bias_s": -0.0003383, "clock_drift_s_s": 4.06e-08, "lever_arm_m": [-1.08, -0.19, -1.6300000000000001]}], "horizontal_noise_m": 0.48, "outages": [{"duration_s": 200.0, "receiver": 2, "start_s": 0.0}], "rate_hz": 2, "raw_observations": {"carrier_phase_noise_cycles": 0.005, "doppler_noise_hz": 0.05, "ephemeris_interval_s": 60, "pseudorange_noise_m": 0.71, "signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ"]}, "satellites": 9, "velocity_noise_m_s": 0.09, "vertical_noise_m": 0.72}, "imu": {"accel_bias_m_s2": [0.0010180844437644176, 0.000989821015238572, 0.000876036562400611], "accel_noise_m_s_per_sqrt_s": 0.001, "accel_scale_factor_ppm": [55.486411147137794, 117.84958859695152, -109.01904197768373], "gyro_bias_rad_s": [-4.4209811264630875e-05, -2.2094689165309427e-05, 3.859491724791462e-05], "gyro_noise_rad_per_sqrt_s": 5e-05, "gyro_scale_factor_ppm": [148.89734192574258, 74.24072636191065, -83.92963149923676]}, "name": "a stop after the heading from the course, one receiver never heard", "recorder": {"clock_offset_s": 0.06, "imu_rate_hz": 400}, "seed": 699251601, "segments": [{"duration_s": 52.6, "type": "static"}, {"duration_s": 10.9, "target_speed_m_s": 22.1, "type": "accelerate"}, {"duration_s": 7.0, "rate_deg_s": 3.2, "type": "turn"}, {"duration_s": 11.3, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 28.9, "type": "static"}, {"duration_s": 10.0, "target_speed_m_s": 15.0, "type": "accelerate"}], "start": {"gps_week": 2415.0, "heading_deg": 127.9, "height_m": 195.8, "latitude_deg": -37.4328, "longitude_deg": -55.011876, "time_of_week_s": 604590.0}}
)");
}

TEST(SarnexYawAtStand, AYawSettlingAsTheVehicleStopsIsNoDrift) {
    expect_campaign_yaws_within("yaw settling at a stop",
                                a_stop_in_the_wait_after_the_course_heading(),
                                bounds_settling_at_a_stop);
}

}  // namespace
}  // namespace sarnex_drive
