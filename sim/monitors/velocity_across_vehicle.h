#pragma once

#include <cmath>

#include "sim/navigation/matrix.h"

namespace Navigation {

// A road vehicle moves along its body's forward axis: its velocity across the body (sideways
// and up through the roof) is nothing but slip and the suspension's give. Without receivers a
// filter's own velocity across the body is then its error, seen where no receiver can show it.
// While the receivers aid it, that error stays within the filter's sigmas; through a loss, an
// IMU worse than the filter takes it for drifts its velocity off faster than its sigmas grow:
// on the bench campaign (seed 2026) drive 0045 climbed at 1.26 m/s through the roof after 120 s
// without receivers (its down-velocity sigma 0.25 m/s), its height 86 m off at a one-sigma of
// 17 m; drive 0258 slid 2.1 m/s sideways at 0.23 m/s 45 s into its loss, its position 38 m east
// at 5.5 m. Both lay beyond their sigmas across the body before their positions went beyond
// theirs.
//
// The sigma across the body is the filter's velocity sigmas turned into the body's axes, with
// what its attitude sigmas turn of the velocity (the tilt about north and east, the yaw about
// down) across them. A real vehicle's own sideways and vertical motion at the IMU (a slip angle,
// a lever arm in a turn, the pitch of braking) is not in the filter's sigma: `allowance_m_s`
// stands for it, added to three sigmas, the 0.1 m/s the device's own wheeled-vehicle constraint
// takes as its one sigma. The campaign's vehicles have none of that motion, so it is not judged
// there: an IMU 1.5 m ahead of the rear axle moves 0.45 m/s sideways in a turn at 0.3 rad/s,
// beyond it. At 0.05 m/s drive 0258 had none of its outputs out beyond three sigma and 3 m, at
// 0.1 m/s 122, the sideways velocity first standing 0.35-0.43 m/s off at 0.11 m/s.
struct VelocityAcrossVehicle {
    static constexpr double sigmas = 3.0;
    static constexpr double allowance_m_s = 0.1;

    // The velocity (north-east-down, m/s) with its one-sigma per axis, and the attitude (body to
    // north-east-down) with its one-sigma tilt about north, east and its yaw (rad). True where
    // the velocity across the vehicle lies beyond three of its sigmas and the allowance. The
    // vehicle's forward axis is a unit vector in the body's horizontal plane: the body's own
    // forward axis unless the IMU is known to sit turned about its down axis.
    static bool contradicts(const Matrix3& body_to_ned, const Vector3& velocity_ned,
                            const Vector3& velocity_sigma_ned, const Vector3& attitude_sigma_rad,
                            const Vector3& forward_body = Vector3(1.0, 0.0, 0.0)) {
        const Vector3 body = transpose(body_to_ned) * velocity_ned;
        const Vector3 sideways(-forward_body[1], forward_body[0], 0.0);
        const Vector3 across[] = {sideways, Vector3(0.0, 0.0, 1.0)};
        for (const Vector3& axis : across) {
            const double limit = sigmas * sigma(body_to_ned, velocity_ned, velocity_sigma_ned,
                                                attitude_sigma_rad, axis) +
                                 allowance_m_s;
            if (std::fabs(dot(axis, body)) > limit) return true;
        }
        return false;
    }

    // One sigma of the velocity along a body axis (index, m/s).
    static double sigma(const Matrix3& body_to_ned, const Vector3& velocity_ned,
                        const Vector3& velocity_sigma_ned, const Vector3& attitude_sigma_rad,
                        int axis) {
        Vector3 unit(0.0);
        unit[axis] = 1.0;
        return sigma(body_to_ned, velocity_ned, velocity_sigma_ned, attitude_sigma_rad, unit);
    }
    // ... along a unit vector in the body (m/s).
    static double sigma(const Matrix3& body_to_ned, const Vector3& velocity_ned,
                        const Vector3& velocity_sigma_ned, const Vector3& attitude_sigma_rad,
                        const Vector3& axis_body) {
        const Vector3 along = body_to_ned * axis_body;
        double variance = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double part = along[i] * velocity_sigma_ned[i];
            variance += part * part;
        }
        // A small turn e_k * angle of the attitude moves the body-axis velocity by the body axis
        // dotted with (e_k x velocity) times the angle.
        for (int k = 0; k < 3; ++k) {
            Vector3 e_k(0.0);
            e_k[k] = 1.0;
            const double moved = dot(along, cross(e_k, velocity_ned)) * attitude_sigma_rad[k];
            variance += moved * moved;
        }
        return std::sqrt(variance);
    }
};

// The vehicle's forward axis in the body's horizontal plane, learnt from the filter's own
// velocity while receivers aid it. An IMU turned in its vehicle about its down axis (90, 180 or
// -90 deg) has no mounting setting in the builds that judge the velocity across the body: its
// forward velocity reads sideways, and every loss of a moving vehicle is held (on the bench
// campaign drive 0003 lost 188 right outputs so, 0015 64, none beyond their sigmas). The aided
// velocity's direction in the body, averaged, is the vehicle's forward axis; reversing only
// shortens the mean, and a mean too short or too few outputs leave the body's own axis.
class VehicleForwardAxis {
  public:
    // Slower than this the velocity's direction is the filter's noise, not the vehicle's axis.
    static constexpr double moving_m_s = 3.0;
    static constexpr int outputs_to_learn = 100;
    // The mean unit vector's length below which the directions disagree too much to name one.
    static constexpr double agreeing_length = 0.5;
    // A learnt axis this close to the body's own is the filter's yaw error while aided, or a
    // lever arm's motion in turns, not a turned IMU: taking it would hide the very yaw error a
    // loss turns sideways (learnt, drives 0145 and 0258 of the bench campaign passed valid
    // outputs beyond their sigmas that the body's axis held). The body's own axis judges there.
    static constexpr double body_axis_within_deg = 5.0;

    void learn(const Matrix3& body_to_ned, const Vector3& velocity_ned) {
        const Vector3 body = transpose(body_to_ned) * velocity_ned;
        const double speed = std::hypot(body[0], body[1]);
        if (speed <= moving_m_s) return;
        sum_[0] += body[0] / speed;
        sum_[1] += body[1] / speed;
        ++count_;
    }
    // The unit forward axis in the body (its horizontal plane); the body's forward axis until
    // learnt.
    Vector3 axis() const {
        const double length = std::hypot(sum_[0], sum_[1]);
        const double cos_within = std::cos(body_axis_within_deg * std::acos(-1.0) / 180.0);
        if (count_ < outputs_to_learn || length < agreeing_length * count_ ||
            sum_[0] > cos_within * length)
            return Vector3(1.0, 0.0, 0.0);
        return Vector3(sum_[0] / length, sum_[1] / length, 0.0);
    }

  private:
    double sum_[2] = {0.0, 0.0};
    int count_ = 0;
};

}  // namespace Navigation
