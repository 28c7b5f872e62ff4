#pragma once
// The lever arms the calibration EKF can hold: antennas at most 5 m apart and each at most 10 m
// from the IMU. Every correction scales the arms back within them, so an estimate beyond either
// rests on the limit and is no estimate; the priors a caller gives are held to the same limits.

namespace AntCal::arm_limits {

inline constexpr double kBaselineMax_m = 5.0;
inline constexpr double kLengthMax_m = 10.0;

// Which limit scaled the arms, as bits.
inline constexpr unsigned char kHitBaseline = 1;
inline constexpr unsigned char kHitLength = 2;

}  // namespace AntCal::arm_limits
