#pragma once

#include <array>
#include <cstddef>

namespace sarnex {

// The sensor increments of one 0.01-s step as the navigator reads them: 15 doubles. Slots 4-6,
// 10-12 and 14 are never filled and stay zero.
using InertialDataBus = std::array<double, 15>;

inline constexpr std::size_t bus_time = 0;                // s, GPS time (plus the IMU delay)
inline constexpr std::size_t bus_angle_increment = 1;     // 1..3, rad, vehicle axes
inline constexpr std::size_t bus_velocity_increment = 7;  // 7..9, m/s, vehicle axes
inline constexpr std::size_t bus_dt = 13;                 // s, whole milliseconds

}  // namespace sarnex
