#pragma once

#include <span>

// Conversions between rotation vectors, direction-cosine matrices, Euler angles and quaternions.
// Matrices are 3x3 column-major: element (r, c), 1-based, at index 3(c-1) + (r-1).

namespace sarnex {

using Dcm = std::span<double, 9>;
using ConstDcm = std::span<const double, 9>;

// Rodrigues form; a zero rotation vector gives the identity.
void rotation_vector_to_dcm(std::span<const double, 3> rotation_vector_rad, Dcm dcm);

// Re-orthonormalises the matrix once in place (it is the caller's attitude, kept orthonormal as a
// side effect), then returns its rotation vector; a half-turn takes its axis from M + I.
void dcm_to_rotation_vector(Dcm dcm, std::span<double, 3> rotation_vector_rad);

// Roll, pitch, yaw of a body-to-local matrix; near the vertical, roll is 0 and yaw absorbs it.
void dcm_to_euler(ConstDcm dcm, std::span<double, 3> roll_pitch_yaw_rad);

// Scalar-first quaternion q of the matrix (the rotation of q is the matrix), by the
// largest-diagonal branch method written for the transposed matrix and conjugated on output.
void dcm_to_quaternion(ConstDcm dcm, std::span<double, 4> quaternion);

}  // namespace sarnex
