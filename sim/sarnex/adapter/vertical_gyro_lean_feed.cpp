#include "sim/sarnex/adapter/vertical_gyro_lean_feed.h"

#include <cmath>

#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {

namespace {

using Vector = m3::Vec;
using m3::cross;
using m3::dot;

// A fixed axis seen from a body that turns by `angle_rad` (a rotation vector, body axes) turns
// the other way.
Vector seen_after_turn(const Vector& axis, const Vector& angle_rad) {
    const Vector a{-angle_rad[0], -angle_rad[1], -angle_rad[2]};
    const double angle = std::sqrt(dot(a, a));
    if (!(angle > 0.0)) return axis;
    const Vector ax = cross(a, axis);
    const Vector aax = cross(a, ax);
    const double s = std::sin(angle) / angle, c = (1.0 - std::cos(angle)) / (angle * angle);
    Vector turned{};
    for (std::size_t i = 0; i < 3; ++i) turned[i] = axis[i] + s * ax[i] + c * aax[i];
    const double norm = std::sqrt(dot(turned, turned));
    for (double& v : turned) v /= norm;
    return turned;
}

// The down axis in the vehicle's axes from roll and pitch (rad).
Vector down_in_body(double roll_rad, double pitch_rad) {
    return {-std::sin(pitch_rad), std::sin(roll_rad) * std::cos(pitch_rad),
            std::cos(roll_rad) * std::cos(pitch_rad)};
}

double angle_between(const Vector& a, const Vector& b) {
    const Vector c = cross(a, b);
    return std::atan2(std::sqrt(dot(c, c)), dot(a, b));
}

// The local level turns against the stars at up to the Earth's rate about a horizontal axis;
// the gyros read that turn, the tilt does not have it.
constexpr double earth_rate_rad_s = 7.292115e-5;
constexpr double sigmas = 3.0;

}  // namespace

bool VerticalGyroLeanFeed::epoch(double time_s, bool heard) {
    if (!heard) return false;
    const bool back_to_leaned = leaned_;
    last_heard_s_ = time_s;
    gyro_down_.reset();
    leaned_ = false;
    return back_to_leaned;
}

void VerticalGyroLeanFeed::step(double time_s, const InertialDataBus& bus,
                                const std::array<double, 80>& navigator,
                                const std::array<double, 80>& filter, bool vertical_gyro) {
    const bool judging = vertical_gyro &&
                         time_s - last_heard_s_ > vertical_gyro_receiver_silence_s &&
                         std::isfinite(navigator[1]) && std::isfinite(navigator[2]);
    if (!judging) {
        gyro_down_.reset();
        return;
    }
    const Vector navigator_down = down_in_body(navigator[1], navigator[2]);
    if (!gyro_down_) {
        gyro_down_ = navigator_down;
        judging_since_s_ = time_s;
        tilt_sigma_then_rad_ = std::fmax(filter[1], filter[2]);
        // The gyro biases as the judging begins, the same on the two horizontal axes: what the
        // filter holds of them and three of their sigmas. Taken once: the measurement's pull
        // goes on into the estimates (the pitch's lean took a y bias from 1e-5 to 6.4e-4 rad/s).
        gyro_bias_rad_s_ = std::fmax(std::fabs(navigator[35]) + sigmas * filter[35],
                                     std::fabs(navigator[36]) + sigmas * filter[36]);
        return;
    }
    gyro_down_ = seen_after_turn(
        *gyro_down_,
        {bus[bus_angle_increment], bus[bus_angle_increment + 1], bus[bus_angle_increment + 2]});
    // The filter's sigma along any direction of tilt is at most the larger of the two. The pull
    // is the change of the tilt's error since the judging began: a levelling just done is
    // still pulled in by its measurement (0.74 deg in 2 s, its sigma falling from 0.41 deg to
    // 0.29 deg, on a worse IMU standing), within the two sigmas combined.
    const double tilt_sigma_rad = std::hypot(tilt_sigma_then_rad_, std::fmax(filter[1], filter[2]));
    const double bound_rad = sigmas * tilt_sigma_rad +
                             (earth_rate_rad_s + gyro_bias_rad_s_) * (time_s - judging_since_s_);
    leaned_ = leaned_ || angle_between(*gyro_down_, navigator_down) > bound_rad;
}

}  // namespace sarnex
