/*
 * Judges the velocity across the body at outputs that come while the receivers are silent, from
 * the navigator's attitude and velocity and the filter's sigmas. A contradiction stays latched
 * through later outputs until an epoch in which something is heard clears it and restarts the
 * silence clock.
 */
#include "sim/sarnex/adapter/velocity_across_body_feed.h"

#include <cmath>

#include "sim/monitors/velocity_across_vehicle.h"

namespace sarnex {

namespace {

// Body to north-east-down from roll, pitch and yaw (rad), turned in that order about x, y, z.
Navigation::Matrix3 body_to_ned(double roll, double pitch, double yaw) {
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    Navigation::Matrix3 m;
    // Each column is a body axis in north-east-down: at pitch 0.1 rad with roll and yaw zero,
    // forward is (0.995, 0, -0.0998), nose up.
    m(0, 0) = cp * cy;
    m(0, 1) = sr * sp * cy - cr * sy;
    m(0, 2) = cr * sp * cy + sr * sy;
    m(1, 0) = cp * sy;
    m(1, 1) = sr * sp * sy + cr * cy;
    m(1, 2) = cr * sp * sy - sr * cy;
    m(2, 0) = -sp;
    m(2, 1) = sr * cp;
    m(2, 2) = cr * cp;
    return m;
}

}  // namespace

void VelocityAcrossBodyFeed::epoch(double time_s, bool heard) {
    if (!heard) return;
    last_heard_s_ = time_s;
    contradicted_ = false;
}

void VelocityAcrossBodyFeed::output(double time_s, const std::array<double, 80>& navigator,
                                    const std::array<double, 80>& filter, bool navigating,
                                    bool velocity_flagged_valid) {
    // Stored ahead of the early return, so that `contradicted()` follows the present flag even
    // while the verdict is latched.
    velocity_flagged_valid_ = velocity_flagged_valid;
    // Silence of exactly 1.5 s is not yet judged; before any epoch is heard, the -1e300 start
    // counts as silence.
    if (contradicted_ || !navigating ||
        !(time_s - last_heard_s_ > across_body_receiver_silence_s))
        return;
    const Navigation::Matrix3 attitude = body_to_ned(navigator[1], navigator[2], navigator[3]);
    const Navigation::Vector3 velocity{navigator[26], navigator[27], navigator[28]};
    const Navigation::Vector3 velocity_sigma{filter[26], filter[27], filter[28]};
    const Navigation::Vector3 attitude_sigma{filter[1], filter[2], filter[3]};
    // Plain assignment cannot drop an earlier verdict, since a latched one has returned above.
    contradicted_ = Navigation::VelocityAcrossVehicle::contradicts(attitude, velocity,
                                                                   velocity_sigma, attitude_sigma);
}

}  // namespace sarnex
