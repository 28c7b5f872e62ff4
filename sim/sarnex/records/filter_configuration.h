#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sarnex {

inline constexpr std::size_t error_state_count = 37;
using PerState = std::array<double, error_state_count>;  // index = error state − 1
using PerStateFlag = std::array<std::uint8_t, error_state_count>;

// The one configuration of the SARNEX models. The adapter's constructor fills the built-in
// defaults (default_filter_configuration); the settings keys overwrite single fields; the EKF
// works on a copy. Angles given in degrees are converted by their readers.
struct FilterConfiguration {
    std::uint8_t heading_alignment_method;    // below 4: the navigator aligns
    std::uint8_t heading_alignment_selector;  // 1 dual antenna, 2 GNSS velocity, 4 magnetometer
    double initial_heading;                   // deg
    double initial_pitch;                     // deg
    double initial_roll;                      // deg
    std::array<double, 3> initial_position;
    std::array<double, 3> initial_velocity;
    std::uint8_t initial_position_frame;  // 0 ECEF, 1 geodetic with NED velocity
    std::uint8_t relative_position_frame;
    std::array<double, 3> relative_position_coordinates;
    std::uint8_t filter_enabled;
    std::uint8_t manual_declination_enabled;
    double manual_declination;                  // rad
    std::array<double, 9> sensor_to_vehicle;    // column-major
    std::array<double, 3> antenna_1_lever_arm;  // m, vehicle axes
    std::array<double, 3> antenna_2_lever_arm;
    std::array<double, 3> external_aid_lever_arm;
    std::array<double, 3> odometer_lever_arm;
    std::array<double, 3> vehicle_reference_point;
    PerState initial_sigma;
    PerState process_noise;
    PerState state_limit;
    std::uint8_t adaptive_filter_level;
    double adaptive_filter_lockup_threshold;  // s
    PerState adaptive_inflation_gain;
    PerStateFlag state_enabled;
    std::uint8_t gnss_position_velocity_enabled;
    std::uint8_t gnss_coupling_tight;
    std::uint8_t gnss_coupling_hybrid;
    std::uint8_t dual_antenna_enabled;
    std::uint8_t pressure_enabled;
    std::uint8_t magnetometer_enabled;
    std::uint8_t heading_enabled;
    std::uint8_t speed_enabled;
    std::uint8_t vert_gyro_enabled;
    std::uint8_t zupt_enabled;
    std::uint8_t wheeled_vehicle_enabled;
    std::uint8_t angular_zupt_enabled;
    double zupt_threshold;          // m/s
    double angular_zupt_threshold;  // rad/s
    std::uint8_t adaptive_vibration_enabled;
    double output_interval;  // s
};

// Error states by their 1-based number, for the per-state arrays.
constexpr std::size_t state_index(int error_state) {
    return static_cast<std::size_t>(error_state - 1);
}

FilterConfiguration default_filter_configuration();

}  // namespace sarnex
