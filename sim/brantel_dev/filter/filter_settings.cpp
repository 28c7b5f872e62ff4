/*
 * Supplies the filter's built-in configuration and turns the user-facing keys into the switches
 * and thresholds the filter works with. The defaults fill all three copies at start. At each epoch
 * hand-over `in_use` is first copied from `configured`; one IMU step later the heading keys are
 * derived into `configured` and the adaptive level is written into `in_use`. Derived switches
 * therefore reach `in_use` with the following copy, while the adaptive values are overwritten by
 * each copy and must be applied again every epoch.
 */
#include "sim/brantel_dev/filter/filter_settings.h"

#include <numbers>

namespace brantel_dev {

// Converts field by field into the shared type and leaves the interpretation to the shared
// conversion. All four rotation slots are copied whatever the format.
Navigation::FramePose frame_pose_from_aiding_frame(const AidingFrame& frame) {
    Navigation::AidingFrame shared;
    shared.id = frame.id;
    shared.rotation_format = frame.rotation_format;
    shared.error_tracking = frame.error_tracking_enabled;
    for (int k = 0; k < 3; ++k) shared.translation[k] = frame.translation[k];
    for (int k = 0; k < 4; ++k) shared.rotation[k] = frame.rotation[k];
    return Navigation::frame_pose_from_aiding_frame(shared);
}

FilterSettings default_filter_settings() {
    FilterSettings s;
    s.levelling_enabled = 1;
    s.frame_tracking_enabled[0] = 1;
    s.yaw_random_walk = 0.0003;
    s.gyro_bias_random_walk = 1e-8;
    s.velocity_random_walk = 0.001;
    s.accel_bias_random_walk = 2e-6;
    s.levelling_sigma = 0.1;
    s.accel_bias_prior_sigma = 0.001;
    s.gyro_bias_prior_sigma = 0.0001;
    s.accel_bias_limit = 0.025;
    s.gyro_bias_limit = 0.01;
    s.vibration_adaptation_enabled = 1;
    s.use_conditioned_imu = 0;
    s.imu_rate_hz = 100;
    s.averaging_rate_hz = 20;
    s.vibration_rate_hz = 25;
    s.vibration_noise_gain = 0;
    s.vibration_noise_scale = 0;
    // The sigma of 0.05 matters although the heading is invalid: derive_configured_settings later
    // sets heading and flag but leaves this sigma, which a configured heading then uses.
    s.initial_heading = {0, 0.05, false};
    s.heading_from_external = 0;
    s.vert_gyro_enabled = 0;
    s.tilt_sigma = 0.03;
    s.tilt_robust = {1, 0, 0};
    s.vehicle_velocity_enabled = 0;
    s.vehicle_velocity_robust = {1, 0, 0};
    s.heading_robust = {1, 0, 0};
    s.tilt_prior_sigma = 0.05;
    s.ext_heading_enabled = 0;
    s.angular_zupt_enabled = 0;
    s.angular_zupt_threshold = 0.017;
    s.init_position_from_gnss = 1;
    s.init_velocity_from_gnss = 1;
    s.gnss_position_enabled = 1;
    // The gates given here are starting values; apply_adaptive_level_table replaces them in
    // `in_use` at each epoch.
    s.position_robust = {1000, 0, 0};
    s.gnss_velocity_enabled = 1;
    s.velocity_robust = {1000, 0, 0};
    s.heading_from_gnss_velocity = 0;
    s.heading_speed_sq_threshold = 2.0;
    s.antenna_offset_tracking_enabled = 0;
    s.heading_from_magnetometer = 0;
    s.magnetometer_enabled = 0;
    s.magnetometer2_enabled = 0;
    s.magnetometer_robust = {1000, 0, 0};
    s.declination_mode = 1;
    s.declination = 0;
    s.pressure_enabled = 1;
    s.pressure_reference_sigma = 10.0;
    s.pressure_bias_random_walk = 0.01;
    s.pressure_robust = {1000, 0, 0};
    s.pressure1_enabled = 0;
    s.pressure2_enabled = 0;
    s.altitude_offset = 0;
    s.sea_level_pressure_hpa = 1013.25;
    s.pressure_noise = 0.00011860989206499822;
    for (int i = 0; i < aiding_frame_count; ++i) {
        s.aiding_frames[i] = AidingFrame{};
        s.aiding_frames[i].id = static_cast<std::uint8_t>(i + 1);
        s.aiding_frames[i].rotation_format = 1;
    }
    s.position_prior_sigma_max = 100;
    s.velocity_prior_sigma_max = 10;
    s.heading_alignment_method = 0;
    // Together with method 0 this selects the GNSS course, so the derived pass switches
    // heading_from_gnss_velocity on although it is 0 above.
    s.heading_alignment_selector = 2;
    s.initial_heading_deg = 0;
    s.adaptive_filter_level = 2;
    s.adaptive_lockup_threshold = 15;
    return s;
}

void derive_configured_settings(FilterSettings& s) {
    // The device rounds the converted heading to single precision.
    s.initial_heading.heading =
        static_cast<float>(static_cast<double>(s.initial_heading_deg) * std::numbers::pi / 180.0);
    s.initial_heading.valid = true;
    // Method 0 treats the selector as a bit mask, so sources combine: 6 enables GNSS velocity and
    // magnetometer. Any other method uses the given heading and turns the three sources off.
    if (s.heading_alignment_method == 0) {
        s.initial_heading.valid = false;
        s.heading_from_gnss_velocity = (s.heading_alignment_selector & 2) != 0 ? 1 : 0;
        s.heading_from_magnetometer = (s.heading_alignment_selector & 4) != 0 ? 1 : 0;
        s.heading_from_external = (s.heading_alignment_selector & 8) != 0 ? 1 : 0;
    } else {
        s.heading_from_gnss_velocity = 0;
        s.heading_from_magnetometer = 0;
        s.heading_from_external = 0;
    }
    // Forced on at every pass, whatever `configured` held before.
    s.levelling_enabled = 1;
    s.init_position_from_gnss = 1;
    s.init_velocity_from_gnss = 1;
}

void apply_adaptive_level_table(FilterSettings& s) {
    // The settings reader refuses a lockup threshold that is not positive, so p stays finite.
    const double p = 0.2 / s.adaptive_lockup_threshold;
    RobustThreshold gate;
    double gain = 0;
    double scale = 0;
    // Higher levels gate earlier and add more vibration noise. For three rows, level 2 starts
    // down-weighting at 3·√3 ≈ 5.2, with the second threshold at about 17.3.
    switch (s.adaptive_filter_level) {
        case 1:
            gate = {10, 100, p};
            gain = 0.005;
            scale = 1;
            break;
        case 2:
            gate = {3, 10, p};
            gain = 0.01;
            scale = 1;
            break;
        case 3:
            gate = {3, 3, p};
            gain = 0.015;
            scale = 1;
            break;
        default:
            gate = {0, 0, 0};
            // Cleared in the epoch's copy, so choosing level 1 to 3 later brings the configured
            // switch back with the next copy.
            s.vibration_adaptation_enabled = 0;
            break;
    }
    s.tilt_robust = gate;
    s.vehicle_velocity_robust = gate;
    s.heading_robust = gate;
    s.position_robust = gate;
    s.velocity_robust = gate;
    s.magnetometer_robust = gate;
    s.pressure_robust = gate;
    s.vibration_noise_gain = gain;
    s.vibration_noise_scale = scale;
}

}  // namespace brantel_dev
