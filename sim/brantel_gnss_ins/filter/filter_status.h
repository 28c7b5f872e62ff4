/*
 * Gives the protocol library's filter modes, dynamics mode and status bits as 16-bit constants,
 * which update_filter_status stores in the solution as they are.
 */
#pragma once

#include <cstdint>

#include "zeb/data_filter.h"

namespace brantel_gnss_ins {

// The filter reports its state in the protocol's terms (filter mode and the newer devices'
// status flags), so the values are those of the filter field set.
namespace filter_fields = zeb::data_filter;

// The modes exclude one another: the solution holds one of these four values after an update, and
// check_tilt_at_rest compares against the full-navigation one.
inline constexpr std::uint16_t filter_mode_init = static_cast<std::uint16_t>(filter_fields::FilterMode::INIT);
inline constexpr std::uint16_t filter_mode_vert_gyro =
    static_cast<std::uint16_t>(filter_fields::FilterMode::VERT_GYRO);
inline constexpr std::uint16_t filter_mode_ahrs = static_cast<std::uint16_t>(filter_fields::FilterMode::AHRS);
inline constexpr std::uint16_t filter_mode_full_nav =
    static_cast<std::uint16_t>(filter_fields::FilterMode::FULL_NAV);
inline constexpr std::uint16_t filter_dynamics_default =
    static_cast<std::uint16_t>(filter_fields::FilterDynamicsMode::SARNEX_DEFAULT);

// Masks a small number, not a flag: the update clears these bits before it writes 1 or 2 into
// them.
inline constexpr std::uint16_t status_condition_mask = filter_fields::FilterStatusFlags::sarnex_filter_condition;
// The warning bits are also the hysteresis memory: the next update reads them back from the
// solution to choose its limits.
inline constexpr std::uint16_t status_roll_pitch_warning =
    filter_fields::FilterStatusFlags::sarnex_roll_pitch_warning;
inline constexpr std::uint16_t status_heading_warning = filter_fields::FilterStatusFlags::sarnex_heading_warning;
inline constexpr std::uint16_t status_position_warning =
    filter_fields::FilterStatusFlags::sarnex_position_warning;
inline constexpr std::uint16_t status_velocity_warning =
    filter_fields::FilterStatusFlags::sarnex_velocity_warning;
inline constexpr std::uint16_t status_imu_bias_warning =
    filter_fields::FilterStatusFlags::sarnex_imu_bias_warning;

}  // namespace brantel_gnss_ins
