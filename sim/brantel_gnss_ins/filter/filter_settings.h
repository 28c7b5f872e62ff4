#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/filter/navigation_types.h"

namespace brantel_gnss_ins {

// Every setting of the navigation filter as one plain record, copied member-wise (the filter
// keeps the active record, the copy frozen at each epoch close and the built-in defaults).
// Field order and defaults are those of the device build; fields named reserved_* are carried
// and copied but read by nothing in this filter.
struct FilterSettings {
    AidingFrame aiding_frames[10]{};
    FramePose reserved_pose{};
    float output_lever_arm[3]{};
    std::uint8_t levelling_enabled = 0;
    double angle_random_walk = 0.0;
    double gyro_bias_random_walk = 0.0;
    double position_random_walk = 0.0;
    double velocity_random_walk = 0.0;
    double accel_bias_random_walk = 0.0;
    double initial_position_sigma = 0.0;
    double initial_velocity_sigma = 0.0;
    double initial_attitude_sigma = 0.0;
    double initial_accel_bias_sigma = 0.0;
    double initial_gyro_bias_sigma = 0.0;
    double reserved_sigma_a = 0.0;
    double reserved_sigma_b = 0.0;
    std::uint8_t vibration_process_noise = 0;
    std::uint8_t use_conditioned_sample = 0;
    double imu_rate = 0.0;            // Hz
    double mean_window_rate = 0.0;    // Hz, vibration windows 0 and 1
    double spread_window_rate = 0.0;  // Hz, vibration windows 2 and 3
    double vibration_tau = 0.0;       // s
    double vibration_velocity_coefficient = 0.0;
    double vibration_position_coefficient = 0.0;
    AttitudeEstimate configured_attitude{};
    Timestamp reserved_time{};
    double heading_reset_value = 0.0;  // rad
    std::uint8_t reserved_byte_a = 0;
    std::uint8_t disabled = 0;
    // Heading alignment method byte: 0 automatic (selector), 1 initial heading, 3 configured
    // initial state. The settings reader only ever writes 0 or 1 into it.
    std::uint8_t initial_heading_given = 0;
    std::uint8_t heading_alignment_selector = 0;
    float initial_heading = 0.0F;  // degrees
    float reserved_float_a = 0.0F;
    float reserved_float_b = 0.0F;
    float configured_position[3]{};
    float configured_velocity[3]{};
    std::uint8_t configured_state_kind = 0;  // 0 none, 1 ECEF, 2 geodetic
    Quaternion reserved_quaternion{};
    std::uint8_t reserved_byte_b = 0;
    std::uint8_t reserved_byte_c = 0;
    std::uint8_t reserved_byte_d = 0;
    std::uint8_t reserved_byte_e = 0;
    std::uint8_t vert_gyro_enabled = 0;
    double tilt_sigma_rate = 0.0;
    std::uint8_t vehicle_velocity_enabled = 0;
    std::uint8_t external_heading_option = 0;
    double reserved_double_a = 0.0;
    std::uint8_t external_heading_enabled = 0;
    std::uint8_t angular_zupt_enabled = 0;
    double angular_zupt_threshold = 0.0;
    std::uint8_t wheeled_vehicle_constraint_enabled = 0;
    double vehicle_constraint_sigma_a = 0.0;
    double vehicle_constraint_sigma_b = 0.0;
    double vehicle_constraint_sigma_c = 0.0;
    std::uint8_t odometer_enabled = 0;
    double odometer_scale_prior_sigma = 0.0;
    double odometer_scale_random_walk = 0.0;
    double reserved_double_b = 0.0;
    VectorEstimate<double, 3> reserved_vectors[4]{};
    std::uint8_t reserved_byte_f = 0;
    std::uint8_t reserved_byte_g = 0;
    std::uint8_t gnss_position_enabled = 0;
    std::uint8_t gnss_velocity_enabled = 0;
    std::uint8_t prefer_ecef_position = 0;
    std::uint8_t prefer_ecef_velocity = 0;
    std::uint8_t tight_coupling_enabled = 0;
    double reserved_double_c = 0.0;
    double reserved_double_d = 0.0;
    std::uint8_t reserved_byte_h = 0;
    double course_speed_threshold = 0.0;  // m/s
    std::uint8_t reserved_byte_i = 0;
    std::uint8_t reserved_byte_j = 0;
    double reserved_double_e = 0.0;
    double reserved_double_f = 0.0;
    double reserved_double_g = 0.0;
    double initial_clock_drift_sigma = 0.0;
    double clock_drift_random_walk = 0.0;
    std::uint8_t dual_antenna_enabled = 0;
    double reserved_double_h = 0.0;
    std::uint8_t aiding_source_mode = 0;  // 3 or more: external position and velocity inputs
    std::uint8_t magnetometer_enabled = 0;
    std::uint8_t aiding_magnetometer_enabled = 0;
    std::uint8_t declination_source = 0;
    double manual_declination = 0.0;  // rad
    std::uint8_t reserved_byte_k = 0;
    double initial_pressure_bias_sigma = 0.0;  // hPa
    double pressure_bias_random_walk = 0.0;
    std::uint8_t pressure_enabled = 0;
    std::uint8_t aiding_pressure_enabled = 0;
    double reserved_double_i = 0.0;
    double reserved_double_j = 0.0;
    double reserved_double_k = 0.0;
    std::uint8_t adaptive_filter_level = 0;
    double adaptive_lockup_threshold = 0.0;  // s
    std::uint8_t vibration_enabled = 0;
};

// The built-in defaults of the device: what a run starts from before its settings JSON.
void set_default_parameters(FilterSettings& settings);

}  // namespace brantel_gnss_ins
