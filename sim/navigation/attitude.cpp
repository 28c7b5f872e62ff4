/*
 * Converts rotations between quaternions, rotation vectors, Euler angles and matrices, and levels
 * an attitude from a force at rest. The float and double overloads share the templates in the
 * unnamed namespace, so a change there reaches both precisions. A quaternion carries the length of
 * its vector part in vector_norm, which the product, quaternion_rotate and quaternion_power read
 * instead of recomputing, so it must stay in step with x, y and z. Products are formed in place,
 * which makes the order of calls the order of the rotations.
 */
#include "sim/navigation/attitude.h"

#include <cmath>
#include <numbers>
#include <type_traits>

namespace Navigation {
namespace {

template <typename T>
constexpr T epsilon_of() {
    if constexpr (std::is_same_v<T, float>) {
        return quaternion_epsilon_float;
    } else {
        return quaternion_epsilon;
    }
}

// Without normalise the caller must pass coefficients already of unit length, as nothing is
// rescaled. The flip changes signs and no lengths: w = −0.6, x = 0.8 becomes w = 0.6, x = −0.8,
// with vector_norm 0.8 either way.
template <typename T>
BasicQuaternion<T> from_coefficients(T w, T x, T y, T z, bool normalise) {
    BasicQuaternion<T> q;
    // q and −q are the same rotation; keeping w ≥ 0 makes the power and the Euler angles take
    // the short way round.
    const T sign = w < 0 ? T(-1) : T(1);
    q.w = std::abs(w);
    q.x = sign * x;
    q.y = sign * y;
    q.z = sign * z;
    q.vector_norm = std::sqrt(x * x + y * y + z * z);
    if (!normalise) return q;
    const T n = std::sqrt(w * w + x * x + y * y + z * z);
    // Tested before the divisions, which would turn four zeros into NaN.
    if (n == 0) return BasicQuaternion<T>{};
    q.x /= n;
    q.y /= n;
    q.z /= n;
    q.w /= n;
    q.vector_norm /= n;
    return q;
}

// The vector part is r · sin(θ/2)/θ. A zero vector takes the small-angle branch, where k = 0.5 and
// w = 1, so it gives the identity without dividing by zero. Beyond π the cosine goes negative and
// the sign flip takes the short way: 270° about z has w = −0.707 and comes out as −90° about z.
template <typename T>
BasicQuaternion<T> from_rotation_vector(const Matrix<T, 3, 1>& r) {
    const T angle = norm(r);
    const T w = std::cos(angle / 2);
    T k;
    if (static_cast<double>(angle) < 0.1) {
        // Rational approximation of sin(θ/2)/θ: exact to rounding below 0.1 rad, where the
        // quotient itself loses digits.
        const double u = static_cast<double>(angle) * static_cast<double>(angle) / 4.0;
        k = static_cast<T>(0.5 - (420.0 - 11.0 * u) * (u / 2.0) / (60.0 * (u + 42.0)));
    } else {
        k = std::sin(angle / 2) / angle;
    }
    return from_coefficients<T>(w, r[0] * k, r[1] * k, r[2] * k, false);
}

template <typename T>
void multiply_in_place(BasicQuaternion<T>& self, const BasicQuaternion<T>& q) {
    // vector_norm is sin(θ/2), so a factor turning by less than about two epsilons counts as the
    // identity and the other one is kept bit for bit, without a renormalisation.
    if (q.vector_norm < epsilon_of<T>()) return;
    if (self.vector_norm < epsilon_of<T>()) {
        self = q;
        return;
    }
    // The new values are gathered in locals before self is written, so self and q may be the same
    // object.
    const Matrix<T, 3, 1> u1{self.x, self.y, self.z};
    const Matrix<T, 3, 1> u2{q.x, q.y, q.z};
    const Matrix<T, 3, 1> vector = u2 * self.w + u1 * q.w + cross(u1, u2);
    const T w = self.w * q.w - dot(u1, u2);
    const double n_squared = static_cast<double>(w * w + dot(vector, vector));
    // At the switch, d = 0.01, the first-order length is 1.005 against a true 1.004988. The error
    // is about d²/8, so it falls off quickly nearer to unit length.
    const double d = n_squared - 1.0;
    // Products of unit quaternions drift only slowly off unit length; a first-order correction
    // is enough there and saves the square root on the 100-Hz path.
    const T n = static_cast<T>((d > 0.01 || d < -0.01) ? std::sqrt(n_squared) : 1.0 + d / 2.0);
    const T sign = w / n < 0 ? T(-1) : T(1);
    self.x = sign * vector[0] / n;
    self.y = sign * vector[1] / n;
    self.z = sign * vector[2] / n;
    self.w = sign * w / n;
    self.vector_norm = norm(vector) / n;
}

}  // namespace

Quaternion quaternion_from_coefficients(double w, double x, double y, double z, bool normalise) {
    return from_coefficients<double>(w, x, y, z, normalise);
}

FloatQuaternion quaternion_from_coefficients(float w, float x, float y, float z, bool normalise) {
    return from_coefficients<float>(w, x, y, z, normalise);
}

Quaternion rotation_vector_to_quaternion(const Vector3& rotation) {
    return from_rotation_vector<double>(rotation);
}

FloatQuaternion rotation_vector_to_quaternion(const Matrix<float, 3, 1>& rotation) {
    return from_rotation_vector<float>(rotation);
}

// Pitch and roll are combined first because the in-place product can add a factor on the right
// alone; yaw then starts its own product and takes them as its right-hand factor.
Quaternion euler_to_quaternion(double roll, double pitch, double yaw) {
    Quaternion q = rotation_vector_to_quaternion(Vector3{0.0, pitch, 0.0});
    quaternion_multiply(q, rotation_vector_to_quaternion(Vector3{roll, 0.0, 0.0}));
    Quaternion result = rotation_vector_to_quaternion(Vector3{0.0, 0.0, yaw});
    quaternion_multiply(result, q);
    return result;
}

void quaternion_multiply(Quaternion& self, const Quaternion& q) { multiply_in_place(self, q); }

void quaternion_multiply(FloatQuaternion& self, const FloatQuaternion& q) {
    multiply_in_place(self, q);
}

// Expands q v q* into (w² − |u|²)v + 2w(u × v) + 2u(u · v), which holds for unit q. For 90° about
// z and v = (1, 0, 0) the first and last terms vanish and the middle one gives (0, 1, 0).
Vector3 quaternion_rotate(const Quaternion& q, const Vector3& v) {
    const Vector3 u{q.x, q.y, q.z};
    return v * (q.w * q.w - q.vector_norm * q.vector_norm) + cross(u, v) * (2 * q.w) +
           u * (2 * dot(u, v));
}

Vector3 rotate_by_conjugate(const Quaternion& q, const Vector3& v) {
    return q.rotate_by_conjugate(v);
}

// The diagonal relies on w² + x² + y² + z² = 1, so q must be of unit length.
Matrix3 quaternion_to_dcm(const Quaternion& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    Matrix3 r;
    r(0, 0) = 2 * (w * w + x * x) - 1;
    r(1, 1) = 2 * (w * w + y * y) - 1;
    r(2, 2) = 2 * (w * w + z * z) - 1;
    r(1, 0) = 2 * (x * y + w * z);
    r(2, 0) = 2 * (x * z - w * y);
    r(0, 1) = 2 * (x * y - w * z);
    r(2, 1) = 2 * (y * z + w * x);
    r(0, 2) = 2 * (x * z + w * y);
    r(1, 2) = 2 * (y * z - w * x);
    return r;
}

Quaternion dcm_to_quaternion(const Matrix3& m) {
    double w, x, y, z;
    // For a rotation the trace is 4w² − 1, so the first branch runs when |w| > 0.5, a turn below
    // 120°. Half a turn about x, diag(1, −1, −1), has trace −1 and takes the second: s = 4, x = 1,
    // w = 0.
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    // Each branch divides by the largest of the four candidates, so none loses precision.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0);
        const double o = 0.5 / s;
        w = 0.25 / o;
        x = (m(2, 1) - m(1, 2)) * o;
        y = (m(0, 2) - m(2, 0)) * o;
        z = (m(1, 0) - m(0, 1)) * o;
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2));
        x = s / 4;
        w = (m(2, 1) - m(1, 2)) / s;
        y = (m(0, 1) + m(1, 0)) / s;
        z = (m(0, 2) + m(2, 0)) / s;
    } else if (m(1, 1) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2));
        y = s / 4;
        w = (m(0, 2) - m(2, 0)) / s;
        x = (m(0, 1) + m(1, 0)) / s;
        z = (m(1, 2) + m(2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1));
        z = s / 4;
        w = (m(1, 0) - m(0, 1)) / s;
        x = (m(0, 2) + m(2, 0)) / s;
        y = (m(1, 2) + m(2, 1)) / s;
    }
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (length > 0) {
        w /= length;
        x /= length;
        y /= length;
        z /= length;
    }
    // The branches for x, y and z take their own root as positive, so w may be negative here; this
    // call flips all four signs together and fills vector_norm.
    return quaternion_from_coefficients(w, x, y, z, true);
}

AttitudeEstimate attitude_from_dcm(const Matrix3& m) {
    return {dcm_to_quaternion(m), Vector3(0), all_finite(m)};
}

Vector3 quaternion_to_euler(const Quaternion& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double roll = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
    // The sine of the pitch. Near ±1 both arguments of each atan2 approach zero, so roll and yaw
    // are poorly determined there.
    const double p = 2 * (w * y - x * z);
    const double pitch = std::abs(p) >= 1 ? std::copysign(std::numbers::pi / 2, p) : std::asin(p);
    const double yaw = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
    return {roll, pitch, yaw};
}

// Goes through the rotation vector: 90° about z with t = 1/3 gives 30° about z. A negative t turns
// backwards and t above 1 extrapolates. The early return keeps the division by vector_norm away
// from zero.
Quaternion quaternion_power(const Quaternion& q, double t) {
    if (std::abs(q.vector_norm) < quaternion_epsilon)
        return rotation_vector_to_quaternion(Vector3(0));
    const double angle = 2 * std::atan2(q.vector_norm, q.w);
    const Vector3 axis_angle = Vector3{q.x, q.y, q.z} * (angle / q.vector_norm * t);
    return rotation_vector_to_quaternion(axis_angle);
}

AttitudeEstimate leveling_attitude(const VectorEstimate<double, 3>& specific_force) {
    const double magnitude = norm(specific_force.value);
    if (!specific_force.valid || !std::isfinite(magnitude) || magnitude < quaternion_epsilon) {
        return {Quaternion{}, Vector3(0), false};
    }
    // At rest the specific force points up, so down is its opposite: (0, 0, −9.81) gives down =
    // (0, 0, 1) and the identity attitude.
    const Vector3 down = specific_force.value * (-1.0 / magnitude);
    Vector3 north;
    Vector3 east;
    // The limit is a sine of 0.001, so the other branch takes over when body x is within about
    // 0.06° of vertical, before e becomes too short to normalise well.
    if (down[1] * down[1] + down[2] * down[2] > 1e-6) {
        // East is horizontal and perpendicular to the body x axis, so that axis has zero heading.
        const Vector3 e{0.0, down[2], -down[1]};
        east = e / norm(e);
        north = cross(east, down);
    } else {
        // The body x axis is (nearly) vertical and has no heading. Take the pure ±90° pitch
        // instead: north is the horizontal part of body z, turned round when the nose points
        // down, so a vehicle standing on its tail levels to roll 0, pitch +π/2, yaw 0.
        const Vector3 body_z{0.0, 0.0, 1.0};
        const Vector3 horizontal = body_z - down * down[2];
        north = horizontal * ((down[0] > 0 ? -1.0 : 1.0) / norm(horizontal));
        east = cross(down, north);
    }
    // The rows are the north, east and down axes in body coordinates, so multiplying a body vector
    // gives its NED components.
    Matrix3 body_to_ned;
    for (int j = 0; j < 3; ++j) {
        body_to_ned(0, j) = north[j];
        body_to_ned(1, j) = east[j];
        body_to_ned(2, j) = down[j];
    }
    return {dcm_to_quaternion(body_to_ned), Vector3(0), true};
}

Matrix3 skew_matrix(const Vector3& v) {
    Matrix3 s(0);
    s(0, 1) = -v[2];
    s(0, 2) = v[1];
    s(1, 0) = v[2];
    s(1, 2) = -v[0];
    s(2, 0) = -v[1];
    s(2, 1) = v[0];
    return s;
}

Matrix3 matrix_scale(const Matrix3& a, double s) { return a * s; }

Matrix3 matrix_multiply(const Matrix3& a, const Matrix3& b) { return a * b; }

}  // namespace Navigation
