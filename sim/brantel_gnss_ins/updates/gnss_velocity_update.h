#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Prediction of an antenna velocity from the epoch state carried to the sample time, along the
// ECEF axes or along north, east, down, and its derivatives with respect to the epoch k + 1
// error variables.
struct GnssVelocityModel {
    Vector3 predicted;
    Matrix3 velocity;      // Velocity
    Matrix3 attitude;      // Tilt north, Tilt east, Yaw
    Matrix3 frame_offset;  // FrameOffset of the antenna's frame
    Matrix3 accel_bias;    // AccelBias
    // The antenna's velocity about the IMU (the turn rate across the lever arm), on the axes of
    // `predicted`.
    Vector3 lever_arm_velocity;
};

// delta: the IMU increment from the epoch state time to the sample time (bias-compensated);
// angular_rate: the mean body rate around the sample time (rad/s); lever_arm: the antenna in the
// body frame.
GnssVelocityModel gnss_velocity_ecef_model(const NavState& state, const DeltaState& delta,
                                           const Vector3& angular_rate, const Vector3& lever_arm);
GnssVelocityModel gnss_velocity_ned_model(const NavState& state, const DeltaState& delta,
                                          const Vector3& angular_rate, const Vector3& lever_arm);

using GnssVelocitySample = Sampled<VectorEstimate<double, 3>>;

// The updates: one three-row factor per sample, applied when "GNSS Velocity Measurements
// Enabled" is on and tight coupling is not active, otherwise only evaluated and logged.
void gnss_velocity_ecef_update(NavFilterOrvaneGnssIns& filter, const GnssVelocitySample& sample);
void gnss_velocity_ned_update(NavFilterOrvaneGnssIns& filter, const GnssVelocitySample& sample);

// Tight coupling takes the velocity over while it is switched on, delta ranges are queued for
// the epoch and the receiver clock drift has an estimate.
bool tight_coupling_active(const NavFilterOrvaneGnssIns& filter);

// Mean body angular rate over the 100 ms around a sample time, from the solution history.
Vector3 angular_rate_around(const NavFilterOrvaneGnssIns& filter, const Timestamp& time);

}  // namespace brantel_gnss_ins
