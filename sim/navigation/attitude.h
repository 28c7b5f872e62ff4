#pragma once

#include "sim/navigation/matrix.h"
#include "sim/navigation/value_types.h"

// Attitude maths on the navigation value types. Conventions: Hamilton product, scalar last,
// body → reference rotation (v_ref = q v q*), a ⊗ b applies b first; every producer returns a
// unit quaternion with w ≥ 0. Euler angles are roll, pitch, yaw in radians composed as
// q_z(yaw) ⊗ q_y(pitch) ⊗ q_x(roll).
namespace Navigation {

// Identity and zero tests of quaternions (double, then the float twin).
inline constexpr double quaternion_epsilon = 2.220446049250313e-16;
inline constexpr float quaternion_epsilon_float = 1.1920929e-7f;

// Coefficients are given scalar first. The sign is flipped so that w ≥ 0; vector_norm is the
// length of the given vector part. With normalise, a zero 4-norm gives the identity.
Quaternion quaternion_from_coefficients(double w, double x, double y, double z, bool normalise);
FloatQuaternion quaternion_from_coefficients(float w, float x, float y, float z, bool normalise);

Quaternion rotation_vector_to_quaternion(const Vector3& rotation);
FloatQuaternion rotation_vector_to_quaternion(const Matrix<float, 3, 1>& rotation);

Quaternion euler_to_quaternion(double roll, double pitch, double yaw);

// self ← self ⊗ q, renormalised (cheaply, by a first-order length, when already near unit).
void quaternion_multiply(Quaternion& self, const Quaternion& q);
void quaternion_multiply(FloatQuaternion& self, const FloatQuaternion& q);

Vector3 quaternion_rotate(const Quaternion& q, const Vector3& v);
// v rotated by the inverse of q.
Vector3 rotate_by_conjugate(const Quaternion& q, const Vector3& v);

// R with R v = quaternion_rotate(q, v).
Matrix3 quaternion_to_dcm(const Quaternion& q);
Quaternion dcm_to_quaternion(const Matrix3& m);
// Valid unless the matrix holds a non-finite element.
AttitudeEstimate attitude_from_dcm(const Matrix3& m);

// (roll, pitch, yaw); the pitch is clamped to ±π/2 where rounding pushes its sine past 1.
Vector3 quaternion_to_euler(const Quaternion& q);

// q^t: the same axis, t times the angle.
Quaternion quaternion_power(const Quaternion& q, double t);

// Body → NED attitude (zero heading) from the specific force measured at rest. Invalid when
// the force is invalid, zero or not finite.
AttitudeEstimate leveling_attitude(const VectorEstimate<double, 3>& specific_force);

// [v×], so that skew_matrix(a) * b = a × b.
Matrix3 skew_matrix(const Vector3& v);
Matrix3 matrix_scale(const Matrix3& a, double s);
Matrix3 matrix_multiply(const Matrix3& a, const Matrix3& b);

}  // namespace Navigation
