#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// Prediction of an antenna position from the epoch state carried to the sample time, and its
// derivatives with respect to the epoch k + 1 error variables. The value is predicted minus
// measured: along the ECEF axes for the ECEF model, along north, east, down for the geodetic
// one; the update's residual is its negation.
struct GnssPositionModel {
    Vector3 predicted_minus_measured;
    Matrix3 position;      // Position
    Matrix3 velocity;      // Velocity
    Matrix3 attitude;      // Tilt north, Tilt east, Yaw
    Matrix3 frame_offset;  // FrameOffset of the antenna's frame
    Matrix3 accel_bias;    // AccelBias
};

// delta: the IMU increment from the epoch state time to the sample time (bias-compensated);
// lever_arm: the antenna in the body frame.
GnssPositionModel gnss_position_ecef_model(const NavState& state, const DeltaState& delta,
                                           const Vector3& lever_arm, const Vector3& measured_ecef);
GnssPositionModel gnss_position_llh_model(const NavState& state, const DeltaState& delta,
                                          const Vector3& lever_arm, const Llh& measured);

using GnssEcefSample = Sampled<VectorEstimate<double, 3>>;
using GnssLlhSample = Sampled<Llh>;

// The updates: one three-row factor per sample, applied when "GNSS Position Measurements
// Enabled" is on and otherwise only evaluated and logged.
void gnss_position_ecef_update(NavFilterOrvaneGnssIns& filter, const GnssEcefSample& sample);
void gnss_position_llh_update(NavFilterOrvaneGnssIns& filter, const GnssLlhSample& sample);

}  // namespace brantel_gnss_ins
