#pragma once

#include <cstdint>

#include "sim/navigation/aiding_frame.h"
#include "sim/navigation/value_types.h"

namespace brantel_dev {

// Adaptive gating of one aiding type: down-weighting above a·√rows and b·√rows, and the
// power by which a down-weighted factor lowers the information of its variables.
struct RobustThreshold {
    double a = 0;
    double b = 0;
    double power = 0;
};

// One aiding frame as the settings give it; four of them, stored by id − 1.
struct AidingFrame {
    std::uint8_t id = 0;
    std::uint8_t rotation_format = 1;  // 1 roll, pitch, yaw (rad); 2 quaternion
    std::uint8_t error_tracking_enabled = 0;
    float translation[3] = {0, 0, 0};  // m, frame origin in the body frame
    float rotation[4] = {0, 0, 0, 0};
};

inline constexpr int aiding_frame_count = 4;
// Frames 2 and 3 carry the lever arms of the two GNSS antennas.
inline constexpr std::uint8_t gnss_antenna_1_frame = 2;
inline constexpr std::uint8_t gnss_antenna_2_frame = 3;

// The filter's configuration. Three copies live in the filter: `configured` (what the settings
// file and the derived-settings pass write), `in_use` (what the epoch processing reads, taken
// from `configured` at every epoch and then adapted) and `defaults`.
struct FilterSettings {
    std::uint8_t levelling_enabled = 0;
    std::uint8_t frame_tracking_enabled[aiding_frame_count] = {0, 0, 0, 0};
    double yaw_random_walk = 0;
    double gyro_bias_random_walk = 0;
    double velocity_random_walk = 0;
    double accel_bias_random_walk = 0;
    double levelling_sigma = 0;
    double accel_bias_prior_sigma = 0;
    double gyro_bias_prior_sigma = 0;
    double accel_bias_limit = 0;
    double gyro_bias_limit = 0;
    std::uint8_t vibration_adaptation_enabled = 0;
    std::uint8_t use_conditioned_imu = 0;
    double imu_rate_hz = 0;
    double averaging_rate_hz = 0;
    double vibration_rate_hz = 0;
    double vibration_noise_gain = 0;
    double vibration_noise_scale = 0;
    Navigation::Heading initial_heading;
    std::uint8_t heading_from_external = 0;
    std::uint8_t vert_gyro_enabled = 0;
    double tilt_sigma = 0;
    RobustThreshold tilt_robust;
    std::uint8_t vehicle_velocity_enabled = 0;
    RobustThreshold vehicle_velocity_robust;
    RobustThreshold heading_robust;
    double tilt_prior_sigma = 0;
    std::uint8_t ext_heading_enabled = 0;
    std::uint8_t angular_zupt_enabled = 0;
    double angular_zupt_threshold = 0;  // rad over one epoch
    std::uint8_t init_position_from_gnss = 0;
    std::uint8_t init_velocity_from_gnss = 0;
    std::uint8_t gnss_position_enabled = 0;
    RobustThreshold position_robust;
    std::uint8_t gnss_velocity_enabled = 0;
    RobustThreshold velocity_robust;
    std::uint8_t heading_from_gnss_velocity = 0;
    double heading_speed_sq_threshold = 0;  // m²/s²
    std::uint8_t antenna_offset_tracking_enabled = 0;
    std::uint8_t heading_from_magnetometer = 0;
    std::uint8_t magnetometer_enabled = 0;
    std::uint8_t magnetometer2_enabled = 0;
    RobustThreshold magnetometer_robust;
    std::uint8_t declination_mode = 0;
    double declination = 0;  // rad
    std::uint8_t pressure_enabled = 0;
    double pressure_reference_sigma = 0;
    double pressure_bias_random_walk = 0;
    RobustThreshold pressure_robust;
    std::uint8_t pressure1_enabled = 0;
    std::uint8_t pressure2_enabled = 0;
    double altitude_offset = 0;  // m
    double sea_level_pressure_hpa = 0;
    double pressure_noise = 0;  // 1/m
    AidingFrame aiding_frames[aiding_frame_count];
    double position_prior_sigma_max = 0;
    double velocity_prior_sigma_max = 0;
    std::uint8_t heading_alignment_method = 0;    // 0 from the selected sources, 1 given heading
    std::uint8_t heading_alignment_selector = 0;  // 2 GNSS course, 4 magnetometer, 8 external
    float initial_heading_deg = 0;
    std::uint8_t adaptive_filter_level = 0;  // 0 to 3
    double adaptive_lockup_threshold = 0;    // s
};

// The frame's pose as the shared conversion builds it: format 1 rotates by the stored roll,
// pitch and yaw (single precision), format 2 keeps the identity, any other format gives the
// default pose without a valid flag.
Navigation::FramePose frame_pose_from_aiding_frame(const AidingFrame& frame);

// The built-in values.
FilterSettings default_filter_settings();

// Fills the heading and initialisation switches of `configured` from the user-facing heading
// keys.
void derive_configured_settings(FilterSettings& configured);

// The robust thresholds and vibration process-noise terms of the adaptive level, written into
// `in_use`. The power is 0.2 / the lockup threshold; a level outside 1 to 3 switches the gating
// and the vibration noise off.
void apply_adaptive_level_table(FilterSettings& in_use);

}  // namespace brantel_dev
