#pragma once

#include "sim/navigation/aiding_frame.h"
#include "sim/navigation/attitude.h"
#include "sim/navigation/geodesy.h"
#include "sim/navigation/matrix.h"
#include "sim/navigation/value_types.h"

// The navigation maths in which brantel_dev departs from the shared library, and the helpers
// only it uses. Conventions as in the shared library: Hamilton product, scalar last, source
// (body) vectors rotated into the reference frame, column-major matrices, radians, WGS-84.
namespace brantel_dev {

using Navigation::AttitudeEstimate;
using Navigation::FramePose;
using Navigation::Llh;
using Navigation::Matrix3;
using Navigation::Quaternion;
using Navigation::Vector3;
using VectorEstimate3 = Navigation::VectorEstimate<double, 3>;

// A zero vector estimate that is valid: the gravity of a state increment.
inline constexpr VectorEstimate3 zero_vector_estimate{Vector3(0), Vector3(0), true};

// u·v with every partial sum rounded to single precision, as the device accumulates it.
double single_precision_dot(const Vector3& u, const Vector3& v);

// self ← self ⊗ q. The scalar part takes its dot product in single precision; the identity
// shortcuts, the renormalisation and the sign rule are the shared product's.
void multiply(Quaternion& self, const Quaternion& q);
Quaternion quaternion_product(const Quaternion& a, const Quaternion& b);

// (w² − s²)·v + 2w·(u × v) + 2(u·v)·u, the dot product in single precision.
Vector3 rotate(const Quaternion& q, const Vector3& v);

// The value rotated; each sigma the root sum of squares of the rotated per-axis sigmas.
VectorEstimate3 rotate_vector_estimate(const AttitudeEstimate& q, const VectorEstimate3& e);

// A frame pose maps a frame-local point p to t + R(q)·p; `tracked` is the pose's valid flag.
Vector3 transform_point(const FramePose& pose, const Vector3& p);
Vector3 inverse_transform_point(const FramePose& pose, const Vector3& p);
VectorEstimate3 transform_vector_estimate(const FramePose& pose, const VectorEstimate3& e);
VectorEstimate3 inverse_transform_vector_estimate(const FramePose& pose, const VectorEstimate3& e);

// Geodetic to ECEF (call it qualified: the shared one has the same signature); the north, east,
// down sigmas become ECEF sigmas as root sums of squares through the NED-to-ECEF rotation, so they
// stay non-negative.
VectorEstimate3 llh_to_ecef(const Llh& position);

AttitudeEstimate attitude_from_euler(double roll, double pitch, double yaw);

// h − the azimuth of v rotated by q, wrapped into [−π, π].
double heading_difference(const Vector3& v, const Quaternion& q, double h);

// a ⊗ (a⁻¹ ⊗ b)^t with a's sigmas; valid when both are.
AttitudeEstimate interpolate_attitude(const AttitudeEstimate& a, const AttitudeEstimate& b,
                                      double t);

VectorEstimate3 scale(const VectorEstimate3& e, double k);
// Value and sigma to zero; the valid flag stays.
void zero(VectorEstimate3& e);

Matrix3 matrix_add(const Matrix3& a, const Matrix3& b);
Vector3 column(const Matrix3& m, int j);
double norm1(double v);

// Altitude of a pressure in the standard atmosphere, m.
double pressure_altitude(double pressure_hpa);

}  // namespace brantel_dev
