#pragma once
// 3x3 matrix and rotation routines of the calibration EKF. A 3x3 matrix is 9 doubles, row-major.
// Squared deviations are compared with 2^-46, so that a deviation counts as zero when its
// magnitude is at most 2^-23.

namespace AntCal {

inline constexpr double rotation_tolerance = 1.4210854715202004e-14;  // 2^-46

// Steps of dcm_orthonormalize when it iterates. From a matrix one percent off a rotation the
// step converges quadratically within a handful; a matrix that is still not a rotation after
// this many steps never becomes one (non-finite, singular or far from any rotation).
inline constexpr int dcm_orthonormalize_max_steps = 32;

// out = a b; out may alias a or b.
void mat3_mul(double out[9], const double a[9], const double b[9]);
// out = b^T a; out may alias a or b.
void mat3_mul_tn(double out[9], const double a[9], const double b[9]);
// out = a + f (b - a), element by element as one fused multiply-add.
void mat3_lerp(double out[9], const double a[9], const double b[9], double f);

// Length and unit axis of a rotation vector; a vector whose squared length is at most 2^-46
// has length 0 and axis 0.
double rotation_vector_axis(const double v[3], double axis[3]);
// exp(S(v)) = I - sin(t) [u x] + (1 - cos(t)) [u x]^2 for v = t u: the rotation that maps
// vectors by -v, as the EKF's ECEF-to-vehicle attitude turns when the vehicle turns by v.
void rotation_from_vector(double out[9], const double v[3]);

// a <- a (1.5 I - 0.5 a^T a).
void dcm_orthonormalize_step(double a[9]);
// Whether a is a proper rotation (unit orthogonal rows, determinant +1) within the tolerance.
bool dcm_is_rotation(const double a[9]);
// One step when asked, then, when iterating is asked, steps until a is a rotation, at most
// dcm_orthonormalize_max_steps of them. False when iterating ends without a rotation; true
// otherwise (including when no iteration was asked).
bool dcm_orthonormalize(double a[9], bool one_step, bool iterate);

// out = a x b; out must not alias a or b.
inline void cross3(double out[3], const double a[3], const double b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// out = R^T v for a row-major R; out must not alias v.
inline void mul_transpose(double out[3], const double r[9], const double v[3]) {
    for (int i = 0; i < 3; ++i) out[i] = r[i] * v[0] + r[3 + i] * v[1] + r[6 + i] * v[2];
}

// [v x] w = v x w.
void mat3_cross(double out[9], const double v[3]);

}  // namespace AntCal
