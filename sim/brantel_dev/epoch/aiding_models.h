#pragma once

#include "sim/navigation/matrix.h"
#include "sim/navigation/value_types.h"

// The predictions of the GNSS and vehicle-velocity factors and their columns: the derivative
// of the prediction with respect to each error variable at the epoch time. A sample taken dts
// seconds from the epoch's strapdown time sees the state at its own time t (P_t, V_t, W_t and
// the attitude A_t, rotation R_t); l is the lever arm of its frame in the body.
namespace brantel_dev {

using Navigation::Matrix3;
using Navigation::Quaternion;
using Navigation::Vector3;

struct PositionModel {
    Vector3 predicted;
    Matrix3 position;
    Matrix3 velocity;
    Matrix3 attitude;  // columns tilt 0, tilt 1, yaw
    Matrix3 offset;
};

// P_t + R_t·l, in the local frame; a the epoch's mean specific force in the local frame.
PositionModel gnss_position_model(const Vector3& position, const Quaternion& attitude,
                                  const Vector3& lever_arm, const Vector3& specific_force,
                                  double dts);

struct VelocityModel {
    Vector3 predicted;
    Matrix3 velocity;
    Matrix3 attitude;
    Matrix3 gyro_bias;
    Matrix3 accel_bias;
    Matrix3 offset;
    // The antenna's velocity about the IMU (W_t × R_t·l), in the local frame.
    Vector3 lever_arm_velocity;
};

// V_t + W_t × R_t·l, in the local frame; W_t is the local-frame angular rate and mean_rotation
// the mean of the epoch's and the sample's body-to-local rotations.
VelocityModel gnss_velocity_model(const Vector3& velocity, const Vector3& angular_rate,
                                  const Quaternion& attitude, const Vector3& lever_arm,
                                  const Vector3& specific_force, const Matrix3& mean_rotation,
                                  double dts);

struct VehicleVelocityModel {
    Vector3 predicted;
    Matrix3 velocity;
    Matrix3 attitude;
    Matrix3 gyro_bias;
    Matrix3 accel_bias;
    Matrix3 frame_rotation;
};

// The velocity of the sensor frame's origin in its own axes: R_sn·V_t + R_sn·W_t × R_fᵀ·l_c,
// with R_sn the local-to-sensor rotation conj(q_f) ⊗ conj(A_t) and l_c the configured lever arm.
VehicleVelocityModel vehicle_velocity_model(const Vector3& velocity, const Vector3& angular_rate,
                                            const Quaternion& attitude,
                                            const Quaternion& frame_rotation,
                                            const Vector3& configured_lever_arm,
                                            const Matrix3& mean_rotation, double dts);

}  // namespace brantel_dev
