#pragma once
// The device filter's output (set 0x82) made from the truth: what a converged on-board filter
// would report, with fixed uncertainties. For consumers that read the device's own solution.

#include <cstddef>
#include <cstdint>

#include "tools/drivegen/drive_generator.h"

namespace drivegen {

inline constexpr double device_filter_position_sigma_m = 0.1;
inline constexpr double device_filter_velocity_sigma_m_s = 0.01;
inline constexpr double device_filter_attitude_sigma_rad = 0.001;

// A filter still searching its heading reports yaw 0 with this uncertainty (half a turn).
inline constexpr double device_filter_unknown_heading_sigma_rad = 3.141592653589793;

// Builds the packet into `buffer` (at least 261 bytes); returns its length, 0 if it did not fit.
// Without `heading_known` the yaw is 0 and its uncertainty half a turn.
std::size_t build_device_filter_packet(const TruthRecord& truth, std::uint8_t* buffer,
                                       std::size_t capacity, bool heading_known = true);

}  // namespace drivegen
