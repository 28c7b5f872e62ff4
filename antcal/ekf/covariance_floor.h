#pragma once
// The smallest standard deviation each state block of the calibration EKF keeps: far below what
// the receivers and the IMU can resolve, so that it never shapes a sound estimate, yet a variance
// that rounding has driven to zero or below comes back into range. The smallest prior sigmas a
// caller may give are these same values, so that no prior is raised without a word.

namespace AntCal::covariance_floor {

inline constexpr double kPosition_m = 1e-4;
inline constexpr double kVelocity_m_s = 1e-5;
inline constexpr double kAttitude_rad = 1e-7;
inline constexpr double kAccelBias_m_s2 = 1e-6;
inline constexpr double kGyroBias_rad_s = 1e-9;
inline constexpr double kLeverArm_m = 1e-4;

// In the EKF's table order: position, velocity, attitude, accelerometer bias, gyro bias, lever
// arm 1, lever arm 2.
inline constexpr double kSigmaByTableEntry[7] = {kPosition_m,     kVelocity_m_s,   kAttitude_rad,
                                                 kAccelBias_m_s2, kGyroBias_rad_s, kLeverArm_m,
                                                 kLeverArm_m};

}  // namespace AntCal::covariance_floor
