// sarnex_1103 as the campaign runs it (tightly coupled, dual-antenna measurements on) on a
// highway drive at 44.7 deg N with two recorder gaps under way and 5-Hz receivers, ending in a
// stand of 168 s with the receivers on. Through the stand the yaw drifts at some 9 deg/h at a
// one-sigma of 0.04-0.1 deg, unseen by its sigma; a vehicle that stands does not turn, so the
// yaw the solution turns there is its error's change, and the standing watch withholds the
// attitude once that turn lies beyond three yaw one-sigmas less the one it had at the stand.
// Without it the build went out with 10,486 valid yaws beyond three sigma, 0.44 deg off at a
// one-sigma of 0.06 deg at worst; with it 3,570, the worst under way before the stand (the
// campaign's drive 0159 under another noise seed).
#include <gtest/gtest.h>

#include "tests/sim/sarnex/plugin/sarnex_campaign_yaw_check.h"

namespace sarnex_drive {
namespace {

// Just above what the build lets out (3,570), and just under the share of outputs whose attitude
// it keeps valid (30.8 %), so that flagging fewer yaws valid cannot pass.
constexpr YawBounds bounds_at_a_stand{4000, 30.0};

drivegen::Scenario highway_then_a_stand() {
    return scenario_from_text(R"(
{"gnss": {"antennas": [{"clock_bias_s": -8.98e-05, "clock_drift_s_s": -2.7e-09, "lever_arm_m": [0.79, -0.12, -1.34]}, {"clock_bias_s": -2.26e-05, "clock_drift_s_s": 4.1800000000000004e-08, "lever_arm_m": [-1.11, -0.16, -1.34]}], "horizontal_noise_m": 0.98, "rate_hz": 5, "raw_observations": {"carrier_phase_noise_cycles": 0.005, "doppler_noise_hz": 0.05, "ephemeris_interval_s": 60, "pseudorange_noise_m": 0.24, "signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ"]}, "satellites": 9, "velocity_noise_m_s": 0.028, "vertical_noise_m": 1.9000000000000001}, "imu": {"accel_bias_m_s2": [-0.0007708758542474025, -0.0013572810392353074, 0.0007505895357037176], "accel_noise_m_s_per_sqrt_s": 0.001, "accel_scale_factor_ppm": [133.91705487543993, -75.3724560004209, -106.22831133223183], "gyro_bias_rad_s": [3.0470522823908276e-05, -2.0538209308075557e-05, -2.7102513672655303e-05], "gyro_noise_rad_per_sqrt_s": 5e-05, "gyro_scale_factor_ppm": [120.88646780661038, 127.40909295504382, 139.49232462783684]}, "name": "highway with recorder gaps, then a stand of 168 s", "recorder": {"pauses": [{"duration_s": 1.73, "start_s": 128.0}, {"duration_s": 3.3000000000000003, "start_s": 195.70000000000002}]}, "seed": 7159, "segments": [{"duration_s": 57.4, "type": "static"}, {"duration_s": 14.8, "target_speed_m_s": 30.8, "type": "accelerate"}, {"duration_s": 13.2, "rate_deg_s": 1.2, "type": "turn"}, {"duration_s": 29.1, "type": "constant_speed"}, {"duration_s": 12.8, "type": "constant_speed"}, {"duration_s": 4.3, "rate_deg_s": 3.4, "type": "turn"}, {"duration_s": 13.1, "rate_deg_s": -1.8, "type": "turn"}, {"duration_s": 18.7, "height_change_m": -72.1, "type": "climb"}, {"duration_s": 10.9, "rate_deg_s": 2.1, "type": "turn"}, {"duration_s": 11.8, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 16.2, "type": "static"}, {"duration_s": 17.1, "target_speed_m_s": 27.1, "type": "accelerate"}, {"duration_s": 4.8, "target_speed_m_s": 32.0, "type": "accelerate"}, {"duration_s": 22.5, "height_change_m": -80.3, "type": "climb"}, {"duration_s": 5.3, "type": "constant_speed"}, {"duration_s": 5.3, "target_speed_m_s": 20.4, "type": "accelerate"}, {"duration_s": 11.6, "rate_deg_s": 2.2, "type": "turn"}, {"duration_s": 9.5, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 167.9, "type": "static"}, {"duration_s": 2.0, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 5.0, "type": "static"}], "start": {"gps_week": 2396.0, "heading_deg": 90.80000000000001, "height_m": 1188.5, "latitude_deg": 44.6617, "longitude_deg": 31.850558999999997, "time_of_week_s": 27266.0}}
)");
}

TEST(SarnexYawAtStand, TheYawTurnedAtAStandBeyondItsSigmasGoesOutInvalid) {
    expect_campaign_yaws_within("yaw at a stand", highway_then_a_stand(), bounds_at_a_stand);
}

}  // namespace
}  // namespace sarnex_drive
