#pragma once

#include <array>
#include <optional>

#include "runner/sensor_gaps.h"
#include "zebdata/zeb_data.h"

namespace runner {

// How far a bridged gap turned the IMU's yaw off the vehicle's: receiver 1's course at the IMU
// less the yaw the gyros integrate, in the epochs just before the gap and just after it. Across
// the gap the gyros are the bridge's straight line between its edges; a turn that reverses or
// eases inside it leaves every build's yaw that far off at a sigma that grew only by the gyros'
// noise (a 3-s gap where a figure of eight reverses: 11.6 deg, at a sigma of 0.09 deg), and the
// filters then hold the error, or feed it into their gyro bias, for minutes. Only the receiver
// and the recording's own gyros are read, so a build's output stamps lying a little off the time
// they hold do not show as a jump in a turn.
struct GapYawJump {
    double jump_rad = 0.0;   // course less gyro yaw after the gap, less the same before it
    double sigma_rad = 0.0;  // of the jump, from the receiver's speed accuracy over the speed
};

// Below this the course says little of the heading (0.05 m/s of velocity noise: 1 deg).
inline constexpr double course_speed_m_s = 3.0;
// Where a receiver claims no speed accuracy.
inline constexpr double unclaimed_speed_accuracy_m_s = 0.1;

// The antenna in the IMU's axes (forward, right, down, m) whose velocity solutions are read.
// The epochs read: course_span_each_side_s before the gap, and as long from receiver 1's first
// velocity at speed after it (at once, or after a stretch without receivers). Nothing where
// fewer than course_epochs_each_side epochs at speed lie on either side (the vehicle stood or
// crept, or the receiver gave no velocity): a gap the course cannot judge.
inline constexpr double course_span_each_side_s = 3.0;
inline constexpr int course_epochs_each_side = 2;
std::optional<GapYawJump> gap_yaw_jump(const ZEB_Data& in, const SensorGap& gap,
                                       const std::array<double, 3>& antenna_m);

// The filter's yaw sigma (rad) at its first output after `t_s`; nothing without one.
std::optional<double> yaw_sigma_after(const ZEB_Data& out, double t_s);

// Whether the jump lies beyond three combined sigmas (its own and the filter's yaw sigma) and
// beyond least_yaw_left_off_rad: the filter's yaw is then off by more than it says, and stays
// so. Smaller jumps the filters took back while the receivers' positions and velocities
// judged their return (0.55 deg at a sigma of 0.07-0.14 deg on the condition matrix's 3-s gap
// where the turn reverses, none of the valid yaws after it beyond three sigma), where 3.8 deg
// (a 3.5-s gap there) stayed beyond three sigma for the four minutes after it in every build.
inline constexpr double least_yaw_left_off_rad = 1.5 * 3.14159265358979323846 / 180.0;
bool yaw_left_off(const GapYawJump& jump, double filter_yaw_sigma_rad);

}  // namespace runner
