// sarnex_1103 as the campaign runs it on a highway drive with 2-Hz receivers, started in a turn:
// once its course heading has been confirmed, the yaw strays 0.2-0.5 deg off the course on the
// straights at one-sigmas of 0.08-0.11 deg, the velocity right. The course shows it; yet a
// departure under a degree was left to the sigmas, and the yaw went out valid. Held while the
// heading stands off its course beyond three combined sigmas, the build goes out with 174 valid
// yaws beyond three sigma instead of 1,139 (the campaign's drive 0027).
#include <gtest/gtest.h>

#include "tests/sim/sarnex/plugin/sarnex_campaign_yaw_check.h"

namespace sarnex_drive {
namespace {

// Just above what the build lets out (174), and just under the share of outputs whose attitude
// it keeps valid (71.3 %), so that flagging fewer yaws valid cannot pass.
constexpr YawBounds bounds_off_course{300, 70.0};

drivegen::Scenario yaw_straying_off_its_course() {
    return scenario_from_text(R"(
{"gnss": {"antennas": [{"clock_bias_s": -0.00016209999999999998, "clock_drift_s_s": 2.3100000000000002e-08, "lever_arm_m": [0.88, -0.08, -1.2]}, {"clock_bias_s": -0.0001953, "clock_drift_s_s": -2.4300000000000003e-08, "lever_arm_m": [-0.42, -0.14, -1.23]}], "horizontal_noise_m": 0.89, "rate_hz": 2, "raw_observations": {"carrier_phase_noise_cycles": 0.005, "doppler_noise_hz": 0.05, "ephemeris_interval_s": 60, "pseudorange_noise_m": 0.43, "signals": ["GPS_L1CA", "GPS_L2CL", "GALILEO_E1C", "GALILEO_E5BQ", "GLONASS_G1CA", "GLONASS_G2C"]}, "satellites": 18, "velocity_noise_m_s": 0.07200000000000001, "vertical_noise_m": 1.2}, "imu": {"accel_bias_m_s2": [0.0009142970512308553, -0.0009577984112198518, 0.0010195341072033153], "accel_noise_m_s_per_sqrt_s": 0.001, "accel_scale_factor_ppm": [-116.12655242693349, 141.223265136386, -91.3234669521476], "gyro_bias_rad_s": [3.279233088002687e-05, 2.1379085335528072e-05, 3.0255618051434356e-05], "gyro_noise_rad_per_sqrt_s": 5e-05, "gyro_scale_factor_ppm": [-92.78936811170252, 92.4295341622118, -122.10618296966649]}, "name": "a highway drive whose yaw strays under a degree off its course", "recorder": {"imu_rate_hz": 200, "starts_at_s": 15.4}, "seed": 271295804, "segments": [{"duration_s": 2.0, "type": "static"}, {"duration_s": 6.0, "target_speed_m_s": 12.0, "type": "accelerate"}, {"duration_s": 3.0, "type": "constant_speed"}, {"duration_s": 20.0, "rate_deg_s": -11.5, "type": "turn"}, {"duration_s": 8.2, "target_speed_m_s": 30.8, "type": "accelerate"}, {"duration_s": 9.9, "rate_deg_s": 3.8, "type": "turn"}, {"duration_s": 12.4, "rate_deg_s": 2.0, "type": "turn"}, {"duration_s": 28.6, "type": "constant_speed"}, {"duration_s": 5.4, "target_speed_m_s": 20.6, "type": "accelerate"}, {"duration_s": 11.5, "rate_deg_s": -3.3, "type": "turn"}, {"duration_s": 6.3, "rate_deg_s": 1.8, "type": "turn"}, {"duration_s": 15.7, "height_change_m": 10.9, "type": "climb"}, {"duration_s": 7.8, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.9, "type": "static"}, {"duration_s": 2.2, "target_speed_m_s": -2.2, "type": "accelerate"}, {"duration_s": 9.0, "type": "constant_speed"}, {"duration_s": 2.2, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.1, "type": "static"}, {"duration_s": 24.4, "target_speed_m_s": 30.0, "type": "accelerate"}, {"duration_s": 10.9, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.5, "type": "static"}, {"duration_s": 2.0, "target_speed_m_s": -1.9, "type": "accelerate"}, {"duration_s": 11.1, "type": "constant_speed"}, {"duration_s": 2.0, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 2.4, "type": "static"}, {"duration_s": 10.5, "target_speed_m_s": 20.4, "type": "accelerate"}, {"duration_s": 6.0, "type": "constant_speed"}, {"duration_s": 27.4, "height_change_m": 23.8, "type": "climb"}, {"duration_s": 21.0, "type": "constant_speed"}, {"duration_s": 6.9, "rate_deg_s": 2.5, "type": "turn"}, {"duration_s": 8.8, "rate_deg_s": 4.0, "type": "turn"}, {"duration_s": 6.1, "target_speed_m_s": 0.0, "type": "accelerate"}, {"duration_s": 5.0, "type": "static"}], "start": {"gps_week": 2366.0, "heading_deg": 115.5, "height_m": 815.1, "latitude_deg": 8.3811, "longitude_deg": 179.99603199999999, "time_of_week_s": 321013.0}}
)");
}

TEST(SarnexYawOffCourse, AYawStrayingUnderADegreeOffItsCourseGoesOutInvalid) {
    expect_campaign_yaws_within("yaw off its course", yaw_straying_off_its_course(),
                                bounds_off_course);
}

}  // namespace
}  // namespace sarnex_drive
