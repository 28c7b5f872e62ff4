#pragma once

#include <array>
#include <optional>

// The navigator's heading against the direction it moves in. A heading taken from the GNSS
// course puts the navigator's x axis along the velocity, which holds for an IMU facing forward
// in a vehicle that does not crab; that axis and the velocity stay together whatever the filter
// does, in a bend as well, but for the sideways slip a turn gives an IMU away from the rear
// axle. An epoch can still turn the heading away from them: the
// filter's linear model takes a correction of degrees for a small one, and its sigma falls as
// if the error were gone (a heading 4.4 deg off at a sigma of 0.3 deg on a straight at a steady
// 6.8 m/s, flagged valid for 50 s, the velocity right to 0.01 m/s).
namespace sarnex {

struct CourseDeparture {
    double course_less_heading_rad;  // in (-pi/2, pi/2]: forward motion only
    double sigma_rad;                // the yaw's and the course's one-sigmas combined
    // How far the velocity at the IMU may leave its axis in the turn without any error: a
    // bias of the vehicle's geometry, not a random error, so it widens a bound once rather
    // than by the sigmas' multiple.
    double slip_allowance_rad;
};

// The departure where the navigation moves forward at `course_judging_speed_m_s` or more, turning
// at under `course_judging_lateral_m_s2` of sideways acceleration; none elsewhere (creeping,
// backing: the course is noise or points the other way; hard turns: the tyres slip). `navigator`: the navigator's output (Euler angles at
// entries 1..3, NED velocity at 26..28, body rates at 71..73); `filter`: the filter's output (yaw
// one-sigma at entry 3, velocity one-sigmas at 26..28).
std::optional<CourseDeparture> heading_against_course(const std::array<double, 80>& navigator,
                                                      const std::array<double, 80>& filter);

inline constexpr double course_judging_speed_m_s = 3.0;
// Harder turns are not judged: there the tyres' own slip, which no geometry gives, turns a car's
// velocity at the rear axle off its axis by a few tenths of a degree per m/s^2 of sideways
// acceleration, and beyond 2 m/s^2 that would eat into the degree a departure must exceed. The
// generated drives draw no such slip, so they cannot show where it begins to matter.
inline constexpr double course_judging_lateral_m_s2 = 2.0;
// The IMU's distance from the rear axle the slip is allowed for: the velocity at a point that
// far ahead of (or behind) the axle leaves the vehicle's axis by the turn rate times the
// distance over the speed (a 1.5 deg/s bend at 25 m/s: 0.12 deg; a hairpin at 20 deg/s and
// 5 m/s, not judged: 8 deg).
inline constexpr double slip_lever_m = 2.0;

}  // namespace sarnex
