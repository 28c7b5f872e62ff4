#pragma once

#include <cstdint>

namespace runner {

// The filter states every build outputs in its status.
inline constexpr std::uint16_t kVerticalGyro = 2;
inline constexpr std::uint16_t kFullNavigation = 4;

// "vertical gyro" for 2, and so on ("startup" for 0, before the filter initialises); "unknown"
// for a state no build outputs (possible_values.h).
const char* filter_mode_name(std::uint16_t state);

}  // namespace runner
