#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Velocity of an aiding frame's origin along the frame's own axes, predicted at a sample time,
// with the Jacobians the device uses for it.
struct VehicleVelocityModel {
    Vector3 predicted;
    Vector3 origin_velocity_body;  // u: the frame origin's velocity in body axes
    Matrix3 velocity;              // Velocity: R(q_L)ᵀ
    Matrix3 attitude;              // Tilt north, Tilt east, Yaw: R(q_L ⊗ q_f)ᵀ·[a×]
    Matrix3 frame_rotation;        // FrameRotation of the frame: R(q_f)ᵀ·[u×]
};

// delta: the IMU increment from the epoch state time to the sample time (bias-compensated);
// angular_rate: the mean body rate around the sample time; lever_arm: the frame origin in the
// body; frame_rotation: frame axes to body axes.
VehicleVelocityModel vehicle_velocity_model(const NavState& state, const DeltaState& delta,
                                            const Vector3& angular_rate, const Vector3& lever_arm,
                                            const Quaternion& frame_rotation);

// Rotation from the source's frame axes to the body: the configured rotation when its pose is
// valid, then the estimated frame rotation in front of it when that pose is valid; the identity
// for a source without a frame.
Quaternion aiding_frame_rotation(const FilterSettings& settings, const NavSolution& solution,
                                 std::uint8_t source);

using VehicleVelocitySample = Sampled<VectorEstimate<double, 3>>;

// Three-row factor of a velocity measured along an aiding frame's axes (wheeled-vehicle
// constraint, vehicle velocity, odometer). With the odometer flag the measurement is scaled by
// the odometer scale-factor estimate and the OdometerScale variable joins the factor. The rows
// are not whitened: the sample's sigmas reach only the residual record.
void vehicle_velocity_update(NavFilterOrvaneGnssIns& filter, const VehicleVelocitySample& sample,
                             bool odometer, bool monitor_only);

}  // namespace brantel_gnss_ins
