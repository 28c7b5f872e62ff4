// sarnex_1103 as the campaign runs it on a drive at 10 deg S with one receiver never heard: a
// course heading taken from the other, pulled in through a stop and a reversing, leaves the z
// gyro-bias estimate some four of its sigmas off, and a 130-s outage follows, driven with stops
// of 1.4-2.9 s. Through the outage the yaw drifts with the bias held off, its sigma growing
// slower than its error; at each stop the solution's yaw turns at that rate, which the gyro
// bias's sigma and the stop's noise do not cover, and the attitude is withheld from there to
// the receivers' return. Without the stops' judgement the build went out with 5,080 valid yaws
// beyond three sigma; with it 705 (the campaign's drive 0112, cut short, under another noise
// seed).
#include <gtest/gtest.h>

#include "tests/sim/sarnex/plugin/sarnex_campaign_yaw_check.h"

namespace sarnex_drive {
namespace {

// Just above what the build lets out (705), and just under the share of outputs whose attitude
// it keeps valid (32.8 %), so that flagging fewer yaws valid cannot pass.
constexpr YawBounds bounds_at_outage_stops{1000, 30.0};

drivegen::Scenario outage_with_short_stops() {
    return scenario_from_text(R"(
{"gnss": {"antennas": [{"clock_bias_s": 5.71e-05, "clock_drift_s_s": -4.08e-08, "lever_arm_m": [0.8300000000000001, 0.04, -1.74]}, {"clock_bias_s": -0.0001191, "clock_drift_s_s": 3.7e-08, "lever_arm_m": [-0.59, -0.04, -1.67]}], "horizontal_noise_m": 0.56, "outages": [{"duration_s": 130.0, "start_s": 126.4}, {"duration_s": 276.30000000000007, "receiver": 2, "start_s": 0.0}], "rate_hz": 20, "raw_observations": {"carrier_phase_noise_cycles": 0.005, "doppler_noise_hz": 0.05, "ephemeris_interval_s": 60, "pseudorange_noise_m": 0.59, "signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ", "GLONASS_G1CA", "GLONASS_G2C"]}, "satellites": 18, "velocity_noise_m_s": 0.083, "vertical_noise_m": 0.97}, "imu": {"accel_bias_m_s2": [0.0012037209162729747, -0.0007170464549250164, -0.0008481570611124391], "accel_noise_m_s_per_sqrt_s": 0.001, "accel_scale_factor_ppm": [-89.60514140071939, -61.39325921292512, -142.26186908469805], "gyro_bias_rad_s": [-3.4751310494702086e-05, -1.652865338621271e-05, -2.9034877544276947e-05], "gyro_noise_rad_per_sqrt_s": 5e-05, "gyro_scale_factor_ppm": [-140.13815324483443, -92.56810442713234, -86.89110720801914]}, "name": "an outage with short stops after a course heading", "recorder": {"imu_rate_hz": 200, "pauses": [{"duration_s": 3.63, "start_s": 57.800000000000004}, {"duration_s": 2.4, "start_s": 56.400000000000006}]}, "seed": 11112, "segments": [{"duration_s": 32.9, "type": "static"}, {"duration_s": 20.9, "target_speed_m_s": 27.3, "type": "accelerate"}, {"duration_s": 9.2, "type": "constant_speed"}, {"duration_s": 2.0, "target_speed_m_s": 25.0, "type": "accelerate"}, {"duration_s": 12.6, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.2, "type": "static"}, {"duration_s": 3.9, "target_speed_m_s": -3.9, "type": "accelerate"}, {"duration_s": 11.2, "type": "constant_speed"}, {"duration_s": 3.9, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 1.6, "type": "static"}, {"duration_s": 10.9, "target_speed_m_s": 24.8, "type": "accelerate"}, {"duration_s": 3.5, "target_speed_m_s": 29.0, "type": "accelerate"}, {"duration_s": 15.2, "type": "constant_speed"}, {"duration_s": 7.3, "type": "constant_speed"}, {"duration_s": 5.5, "rate_deg_s": -3.7, "type": "turn"}, {"duration_s": 11.0, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.9, "type": "static"}, {"duration_s": 15.8, "target_speed_m_s": 31.5, "type": "accelerate"}, {"duration_s": 11.3, "rate_deg_s": -1.3, "type": "turn"}, {"duration_s": 11.0, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.6, "type": "static"}, {"duration_s": 2.7, "target_speed_m_s": -2.7, "type": "accelerate"}, {"duration_s": 10.1, "type": "constant_speed"}, {"duration_s": 2.7, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 1.4, "type": "static"}, {"duration_s": 12.9, "target_speed_m_s": 26.1, "type": "accelerate"}, {"duration_s": 5.6, "rate_deg_s": -1.7, "type": "turn"}, {"duration_s": 4.4, "rate_deg_s": 3.5, "type": "turn"}, {"duration_s": 12.3, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 1.8, "type": "static"}, {"duration_s": 10.0, "target_speed_m_s": 20.0, "type": "accelerate"}, {"duration_s": 10.0, "type": "constant_speed"}], "start": {"gps_week": 2399.0, "heading_deg": 312.8, "height_m": 576.9, "latitude_deg": -10.3978, "longitude_deg": -53.645917999999995, "time_of_week_s": 135475.0}}
)");
}

TEST(SarnexYawAtOutageStops, TheYawTurningAtTheStopsOfAnOutageGoesOutInvalid) {
    expect_campaign_yaws_within("yaw at an outage's stops", outage_with_short_stops(), bounds_at_outage_stops);
}

}  // namespace
}  // namespace sarnex_drive
