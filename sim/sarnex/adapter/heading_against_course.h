#pragma once

#include <array>
#include <optional>

// The navigator's heading against the direction it moves in. A heading taken from the GNSS
// course puts the navigator's x axis along the velocity, which holds for an IMU facing forward
// in a vehicle that does not crab; driving straight ahead, that axis and the velocity stay
// together whatever the filter does. An epoch can still turn the heading away from them: the
// filter's linear model takes a correction of degrees for a small one, and its sigma falls as
// if the error were gone (a heading 4.4 deg off at a sigma of 0.3 deg on a straight at a steady
// 6.8 m/s, flagged valid for 50 s, the velocity right to 0.01 m/s).
namespace sarnex {

struct CourseDeparture {
    double course_less_heading_rad;  // in (-pi/2, pi/2]: forward motion only
    double sigma_rad;                // the yaw's and the course's one-sigmas combined
};

// The departure where the navigation moves forward at `judging_speed_m_s` or more and turns by
// under `straight_rate_rad_s`; none elsewhere (creeping, backing, turning: a vehicle's velocity
// at the IMU leaves its axis in turns). `navigator`: the navigator's output (Euler angles at
// entries 1..3, NED velocity at 26..28, body rates at 71..73); `filter`: the filter's output (yaw
// one-sigma at entry 3, velocity one-sigmas at 26..28).
std::optional<CourseDeparture> heading_against_course(const std::array<double, 80>& navigator,
                                                      const std::array<double, 80>& filter);

inline constexpr double course_judging_speed_m_s = 3.0;
// A turn of 1 deg/s moves an IMU 2 m ahead of the rear axle 0.3 deg off the vehicle's course at
// 7 m/s.
inline constexpr double straight_rate_rad_s = 0.0175;

}  // namespace sarnex
