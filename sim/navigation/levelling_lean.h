#pragma once

#include <cmath>

// Whether a turn would lean a levelling. A levelling takes the mean specific force for gravity.
// Inside a turn that force leans by the centripetal acceleration (speed times turn rate over g:
// 11.5 deg at 10 m/s and 11.4 deg/s), and no filter's tilt sigma knows of it. A turn that would
// lean it beyond `levelling_lean_limit_rad` waits for the turn to ease; while the receivers have
// given no velocity yet, any turn faster than `levelling_turn_limit_rad_s` waits (at rest a
// vehicle does not turn).
namespace Navigation {

inline constexpr double levelling_lean_limit_rad = 0.5 * 0.017453292519943295;
inline constexpr double levelling_turn_limit_rad_s = 2.0 * 0.017453292519943295;

// `speed_m_s`: the receivers' latest speed over ground, negative before any; `turn_rate_rad_s`:
// the mean turn rate over the records the levelling takes.
inline bool turn_would_lean_levelling(double speed_m_s, double turn_rate_rad_s) {
    constexpr double gravity_m_s2 = 9.80665;
    if (speed_m_s < 0) return turn_rate_rad_s > levelling_turn_limit_rad_s;
    return speed_m_s * turn_rate_rad_s > gravity_m_s2 * std::tan(levelling_lean_limit_rad);
}

}  // namespace Navigation
