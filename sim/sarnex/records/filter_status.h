#pragma once

#include <array>
#include <cstdint>

namespace sarnex {

// The EKF's status as the navigator and the output translation read it; rewritten by the filter
// at every epoch, all zero (mode 0, condition 0) before the first one.
struct FilterStatus {
    std::uint8_t filter_mode;       // navigator mode the filter last saw
    std::uint8_t filter_condition;  // 1, 2 or 3; 0 before the first epoch
    std::uint8_t roll_pitch_warning;
    std::uint8_t heading_warning;
    std::uint8_t position_warning;
    std::uint8_t velocity_warning;
    std::uint8_t imu_bias_warning;
    std::uint8_t gnss_clk_warning;
    std::uint8_t antenna_lever_arm_warning;
    std::uint8_t mounting_transform_warning;
    std::uint8_t second_flag_latch;
    std::array<double, 4> status_values;
    std::uint8_t fault;
};

}  // namespace sarnex
