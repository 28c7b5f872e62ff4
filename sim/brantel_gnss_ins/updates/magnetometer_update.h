#pragma once

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// The magnetic-east direction seen in the body frame: h = R(q)ᵀ·d for the body-to-local
// attitude q at the sample time and the local direction d, with M = R(q)ᵀ·[d×] its derivative
// with respect to a local rotation of the attitude.
struct MagnetometerModel {
    Vector3 east_in_body;
    Matrix3 attitude;
    Vector3 gyro_bias;  // left zero: the device does not carry the biases into this row
};

// Horizontal direction 90° east of magnetic north in the local frame for a declination (rad).
Vector3 magnetic_east(double declination);

MagnetometerModel magnetometer_model(const NavState& state, const DeltaState& delta,
                                     const Vector3& direction_local);

// Residual −(h·m) and Yaw coefficient (mᵀ·M)₂ of a measured body field m.
struct MagnetometerRow {
    double residual = 0.0;
    double yaw = 0.0;
};
MagnetometerRow magnetometer_row(const MagnetometerModel& model, const Vector3& measured);

using MagnetometerSample = Sampled<VectorEstimate<double, 3>>;

// One-row heading factor from the body magnetic field; the device's own magnetometer (source 0)
// is governed by "Magnetometer Measurements Enabled", any other source by the aiding
// magnetometer switch.
void magnetometer_update(NavFilterOrvaneGnssIns& filter, const MagnetometerSample& sample);

}  // namespace brantel_gnss_ins
