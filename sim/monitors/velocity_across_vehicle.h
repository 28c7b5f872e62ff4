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
    // the velocity across the body lies beyond three of its sigmas and the allowance.
    static bool contradicts(const Matrix3& body_to_ned, const Vector3& velocity_ned,
                            const Vector3& velocity_sigma_ned, const Vector3& attitude_sigma_rad) {
        const Vector3 body = transpose(body_to_ned) * velocity_ned;
        for (int axis = 1; axis < 3; ++axis) {
            const double limit = sigmas * sigma(body_to_ned, velocity_ned, velocity_sigma_ned,
                                                attitude_sigma_rad, axis) +
                                 allowance_m_s;
            if (std::fabs(body[axis]) > limit) return true;
        }
        return false;
    }

    // One sigma of the velocity along a body axis (m/s).
    static double sigma(const Matrix3& body_to_ned, const Vector3& velocity_ned,
                        const Vector3& velocity_sigma_ned, const Vector3& attitude_sigma_rad,
                        int axis) {
        const Vector3 along(body_to_ned(0, axis), body_to_ned(1, axis), body_to_ned(2, axis));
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

}  // namespace Navigation
