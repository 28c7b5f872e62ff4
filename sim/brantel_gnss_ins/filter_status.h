#pragma once

#include <cstdint>

namespace brantel_gnss_ins {

// Values of NavSolution::filter_state (the protocol's filter mode, newer devices).
enum FilterMode : std::uint16_t {
    filter_mode_init = 1,
    filter_mode_vert_gyro = 2,
    filter_mode_ahrs = 3,
    filter_mode_full_nav = 4,
};

// Bits of NavSolution::status_flags that the filter writes (newer devices' reading).
enum FilterStatusFlags : std::uint16_t {
    status_condition_mask = 0x3,  // 1 nominal, 2 warning
    status_roll_pitch_warning = 0x4,
    status_heading_warning = 0x8,
    status_position_warning = 0x10,
    status_velocity_warning = 0x20,
    status_imu_bias_warning = 0x40,
};

}  // namespace brantel_gnss_ins
