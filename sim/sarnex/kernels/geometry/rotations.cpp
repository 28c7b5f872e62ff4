/*
 * Converts attitudes between rotation vectors, direction-cosine matrices, Euler angles and
 * quaternions. The matrix helpers return their results by value, so a matrix can be both an
 * operand and the destination of the final copy. The two rotation-vector routines undo each other
 * for angles up to π, since the way back yields an angle in [0, π]. Only dcm_to_rotation_vector
 * changes the matrix it is given; the Euler and quaternion routines read theirs as it stands and
 * do not orthonormalise it first.
 */
#include "sim/sarnex/kernels/geometry/rotations.h"

#include <array>
#include <cmath>

#include "sim/sarnex/kernels/scalar/nan_safe_scalars.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"

namespace sarnex {
namespace {

// 1-based element (r, c) of a column-major 3x3 matrix.
constexpr std::size_t at(std::size_t r, std::size_t c) { return 3 * (c - 1) + (r - 1); }

using Matrix3 = std::array<double, 9>;

Matrix3 multiply(ConstDcm a, ConstDcm b) {
    Matrix3 out{};
    for (std::size_t c = 1; c <= 3; ++c) {
        for (std::size_t r = 1; r <= 3; ++r) {
            double sum = 0.0;
            for (std::size_t k = 1; k <= 3; ++k) {
                sum += a[at(r, k)] * b[at(k, c)];
            }
            out[at(r, c)] = sum;
        }
    }
    return out;
}

Matrix3 transpose(ConstDcm a) {
    Matrix3 out{};
    for (std::size_t c = 1; c <= 3; ++c) {
        for (std::size_t r = 1; r <= 3; ++r) {
            out[at(r, c)] = a[at(c, r)];
        }
    }
    return out;
}

// M <- (1.5 I - 0.5 M Mᵀ) M: one step towards the nearest orthonormal matrix.
void reorthonormalise(Dcm m) {
    Matrix3 correction = multiply(m, transpose(m));
    for (std::size_t k = 0; k < 9; ++k) {
        correction[k] *= -0.5;
    }
    for (std::size_t d = 1; d <= 3; ++d) {
        correction[at(d, d)] += 1.5;
    }
    const Matrix3 result = multiply(correction, m);
    for (std::size_t k = 0; k < 9; ++k) {
        m[k] = result[k];
    }
}

// Axis of a half-turn: the row of M + I through the largest diagonal element.
std::array<double, 3> half_turn_axis(ConstDcm m) {
    // A half-turn about the unit axis n has M + I = 2·n·nᵀ, so each row is a multiple of n, and
    // the row with the largest diagonal cannot vanish. For diag(-1, -1, 1) the result is (0, 0,
    // 2); the caller scales it to length.
    const double m11 = m[at(1, 1)];
    const double m22 = m[at(2, 2)];
    const double m33 = m[at(3, 3)];
    if (m11 >= m22 && m11 >= m33) {
        return {m11 + 1.0, m[at(1, 2)], m[at(1, 3)]};
    }
    if (m11 > m22) {
        return {m[at(3, 1)], m[at(3, 2)], m33 + 1.0};
    }
    if (m22 >= m33) {
        return {m[at(2, 1)], m22 + 1.0, m[at(2, 3)]};
    }
    return {m[at(3, 1)], m[at(3, 2)], m33 + 1.0};
}

}  // namespace

void rotation_vector_to_dcm(std::span<const double, 3> rotation_vector_rad, Dcm dcm) {
    const double theta = norm3(rotation_vector_rad);
    dcm[at(1, 1)] = 1.0;
    dcm[at(2, 1)] = 0.0;
    dcm[at(3, 1)] = 0.0;
    dcm[at(1, 2)] = 0.0;
    dcm[at(2, 2)] = 1.0;
    dcm[at(3, 2)] = 0.0;
    dcm[at(1, 3)] = 0.0;
    dcm[at(2, 3)] = 0.0;
    dcm[at(3, 3)] = 1.0;
    if (theta == 0.0) {
        return;
    }
    const double w1 = rotation_vector_rad[0];
    const double w2 = rotation_vector_rad[1];
    const double w3 = rotation_vector_rad[2];
    // Listed column by column, this is the matrix whose product with x is the cross product of the
    // rotation vector and x.
    const Matrix3 k{0.0, w3, -w2, -w3, 0.0, w1, w2, -w1, 0.0};
    const Matrix3 k2 = multiply(k, k);
    // k still carries the factor theta, so the coefficients divide by theta and theta². For (0, 0,
    // π/2), element (2, 1) becomes 1 and element (1, 1) becomes 0.
    const double a = std::sin(theta) / theta;
    const double b = (1.0 - std::cos(theta)) / (theta * theta);
    for (std::size_t i = 0; i < 9; ++i) {
        dcm[i] += a * k[i] + b * k2[i];
    }
}

void dcm_to_rotation_vector(Dcm dcm, std::span<double, 3> rotation_vector_rad) {
    reorthonormalise(dcm);
    double x = (dcm[at(1, 1)] + dcm[at(2, 2)] + dcm[at(3, 3)] - 1.0) / 2.0;
    // The trace is 1 + 2·cos(theta), and rounding can push x just outside the domain of acos. NaN
    // is also sent to -1 and so takes the half-turn branch.
    if (x < -1.0 || std::isnan(x)) {
        x = -1.0;
    } else if (x > 1.0) {
        x = 1.0;
    }
    const double theta = std::acos(x);
    std::array<double, 3> axis{0.0, 0.0, 0.0};
    // Equality is enough here: acos returns M_PI for x = -1, and the next double above -1 already
    // gives an angle about 1.5e-8 smaller.
    if (theta == M_PI) {
        axis = half_turn_axis(dcm);
    } else if (theta != 0.0) {
        // The differences across the diagonal are 2·sin(theta) times the axis. They vanish at a
        // half-turn, which is why that case is handled apart.
        axis = {dcm[at(3, 2)] - dcm[at(2, 3)], dcm[at(1, 3)] - dcm[at(3, 1)],
                dcm[at(2, 1)] - dcm[at(1, 2)]};
    }
    const double length = norm3(axis);
    for (std::size_t i = 0; i < 3; ++i) {
        rotation_vector_rad[i] = length == 0.0 ? axis[i] : theta * axis[i] / length;
    }
}

void dcm_to_euler(ConstDcm dcm, std::span<double, 3> roll_pitch_yaw_rad) {
    const double m31 = dcm[at(3, 1)];
    // Within about 0.08 degrees of vertical, the elements that separate roll from yaw shrink with
    // cos(pitch). With roll set to 0, elements (1, 2) and (1, 3) are -sin(yaw) and -cos(yaw).
    if (m31 > 0.999999) {
        roll_pitch_yaw_rad[0] = 0.0;
        roll_pitch_yaw_rad[1] = -(M_PI / 2.0);
        roll_pitch_yaw_rad[2] = atan2_nan_safe(-dcm[at(1, 2)], -dcm[at(1, 3)]);
    } else if (m31 < -0.999999) {
        roll_pitch_yaw_rad[0] = 0.0;
        roll_pitch_yaw_rad[1] = M_PI / 2.0;
        roll_pitch_yaw_rad[2] = atan2_nan_safe(dcm[at(2, 3)], dcm[at(2, 2)]);
    } else {
        roll_pitch_yaw_rad[0] = atan2_nan_safe(dcm[at(3, 2)], dcm[at(3, 3)]);
        roll_pitch_yaw_rad[1] = -std::asin(m31);
        roll_pitch_yaw_rad[2] = atan2_nan_safe(dcm[at(2, 1)], dcm[at(1, 1)]);
    }
}

void dcm_to_quaternion(ConstDcm dcm, std::span<double, 4> quaternion) {
    // m_rc with 0-based r and c, as the branch method is usually written.
    auto m = [&](std::size_t r, std::size_t c) { return dcm[at(r + 1, c + 1)]; };
    double t = 0.0;
    std::array<double, 4> xyzw{};
    // The conditions choose the component for which t, four times its square, is at least 1, so
    // the division by sqrt(t) stays well conditioned.
    if (m(2, 2) < 0.0) {
        if (m(0, 0) > m(1, 1)) {
            t = 1.0 + m(0, 0) - m(1, 1) - m(2, 2);
            xyzw = {t, m(0, 1) + m(1, 0), m(2, 0) + m(0, 2), m(1, 2) - m(2, 1)};
        } else {
            t = 1.0 - m(0, 0) + m(1, 1) - m(2, 2);
            xyzw = {m(0, 1) + m(1, 0), t, m(1, 2) + m(2, 1), m(2, 0) - m(0, 2)};
        }
    } else {
        if (m(0, 0) < -m(1, 1)) {
            t = 1.0 - m(0, 0) - m(1, 1) + m(2, 2);
            xyzw = {m(2, 0) + m(0, 2), m(1, 2) + m(2, 1), t, m(0, 1) - m(1, 0)};
        } else {
            t = 1.0 + m(0, 0) + m(1, 1) + m(2, 2);
            xyzw = {m(1, 2) - m(2, 1), m(2, 0) - m(0, 2), m(0, 1) - m(1, 0), t};
        }
    }
    const double factor = 0.5 / std::sqrt(t);
    quaternion[0] = xyzw[3] * factor;
    // The branches give the conjugate, so the vector part is negated. For a quarter-turn about z,
    // t is 2, the scalar is 0.7071 and the z component -(-2·0.35355) = 0.7071.
    quaternion[1] = -(xyzw[0] * factor);
    quaternion[2] = -(xyzw[1] * factor);
    quaternion[3] = -(xyzw[2] * factor);
}

}  // namespace sarnex
