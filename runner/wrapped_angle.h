#pragma once

#include <cmath>
#include <numbers>

namespace runner {

// An angle wrapped to half a turn either way (rad).
inline double wrapped_rad(double angle_rad) {
    return std::remainder(angle_rad, 2.0 * std::numbers::pi);
}

}  // namespace runner
