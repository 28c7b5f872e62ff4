#pragma once

#include "sim/brantel_gnss_ins/filter/nav_state.h"
#include "sim/brantel_gnss_ins/filter/navigation_types.h"

// Geometry that the aiding measurement models share: the epoch state carried to a sample time
// with the IMU increment D from the epoch state time to that time. Every function is pure.
//
// Symbols: q_b the attitude (body to integration frame), q_nl the integration frame to local
// north-east-down, q_ne the integration frame to ECEF, q_el ECEF to local north-east-down, g_l
// gravity in local north-east-down.
namespace brantel_gnss_ins {

// p + v·Δt + R(q_b)·Δp + ½Δt²·R(q_nl)ᵀ·g_l, integration frame; sigma and valid of p.
VectorEstimate<double, 3> extrapolate_position(const NavState& state, const DeltaState& delta);

// v + R(q_b)·Δv + R(q_nl)ᵀ·g_l·Δt, integration frame; sigma and valid of v.
VectorEstimate<double, 3> extrapolate_velocity(const NavState& state, const DeltaState& delta);

// q_ne ⊗ q_b ⊗ Δq: body to ECEF at the end of the increment; sigma of q_ne.
AttitudeEstimate attitude_ecef_at(const NavState& state, const DeltaState& delta);

// q_nl ⊗ q_b ⊗ Δq: body to local north-east-down at the end of the increment; sigma of q_nl.
AttitudeEstimate attitude_local_at(const NavState& state, const DeltaState& delta);

// q_nl ⊗ q_b: body to local north-east-down at the epoch state time.
AttitudeEstimate attitude_local(const NavState& state);

// Rotation vector of a quaternion, u·2·atan2(|u|, w)/|u|; zero below the quaternion epsilon.
Vector3 rotation_vector(const Quaternion& q);

// Mean body angular rate over the increment (rad/s); zero for an increment of no duration.
Vector3 angular_rate_over(const DeltaState& delta);

Matrix3 matrix_subtract(const Matrix3& a, const Matrix3& b);

}  // namespace brantel_gnss_ins
