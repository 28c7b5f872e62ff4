/*
 * Carries the epoch state over an IMU increment, so that a measurement can be compared with the
 * state at its own time. Position and velocity add the increment, turned from body to integration
 * frame, and gravity, which is turned from the local frame. The attitudes are quaternion products
 * built by one shared helper. Uncertainties are copied from the starting estimate and do not grow
 * with the increment.
 */
#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"

#include <cmath>

namespace brantel_gnss_ins {

namespace {

// Factors are multiplied on the right, so the rotation applied to a body vector first comes last:
// increment, then q_b, then first. A null increment leaves the attitude at the epoch state time.
// The result is valid only if both attitudes are.
AttitudeEstimate chained_attitude(const AttitudeEstimate& first, const Quaternion& q_b,
                                  bool q_b_valid, const Quaternion* increment) {
    AttitudeEstimate result;
    result.value = first.value;
    quaternion_multiply(result.value, q_b);
    if (increment != nullptr) quaternion_multiply(result.value, *increment);
    result.sigma = first.sigma;
    result.valid = first.valid && q_b_valid;
    return result;
}

}  // namespace

VectorEstimate<double, 3> extrapolate_position(const NavState& state, const DeltaState& delta) {
    const double dt = delta.duration;
    const Vector3 gravity_frame =
        rotate_by_conjugate(state.frame_attitude.value, state.gravity.value);
    VectorEstimate<double, 3> result = state.position;
    // The increment holds no gravity, so gravity is added apart. For 0.2 s and 9.81 m/s² it
    // contributes 0.5 · 0.04 · 9.81 = 0.196 m here and 1.96 m/s in extrapolate_velocity.
    result.value = state.position.value + state.velocity.value * dt +
                   quaternion_rotate(state.attitude.value, delta.position_change) +
                   gravity_frame * (0.5 * dt * dt);
    return result;
}

VectorEstimate<double, 3> extrapolate_velocity(const NavState& state, const DeltaState& delta) {
    const Vector3 gravity_frame =
        rotate_by_conjugate(state.frame_attitude.value, state.gravity.value);
    VectorEstimate<double, 3> result = state.velocity;
    result.value = state.velocity.value +
                   quaternion_rotate(state.attitude.value, delta.velocity_change) +
                   gravity_frame * delta.duration;
    return result;
}

AttitudeEstimate attitude_ecef_at(const NavState& state, const DeltaState& delta) {
    return chained_attitude(state.frame_to_ecef, state.attitude.value, state.attitude.valid,
                            &delta.rotation);
}

AttitudeEstimate attitude_local_at(const NavState& state, const DeltaState& delta) {
    return chained_attitude(state.frame_attitude, state.attitude.value, state.attitude.valid,
                            &delta.rotation);
}

AttitudeEstimate attitude_local(const NavState& state) {
    return chained_attitude(state.frame_attitude, state.attitude.value, state.attitude.valid,
                            nullptr);
}

Vector3 rotation_vector(const Quaternion& q) {
    const Vector3 u{q.x, q.y, q.z};
    const double s = norm(u);
    // Without this the axis u / s would be a division by nearly zero.
    if (s < quaternion_epsilon) return Vector3(0.0);
    // The angle comes from the ratio of s to w, so a small error in the quaternion's length
    // cancels. With z = w = 0.7071 it is 2 · atan2(0.7071, 0.7071) = π/2 about z.
    return u * (2.0 * std::atan2(s, q.w) / s);
}

Vector3 angular_rate_over(const DeltaState& delta) {
    // Only a duration of exactly zero is caught; any other, however short, is divided by.
    if (delta.duration == 0.0) return Vector3(0.0);
    return rotation_vector(delta.rotation) / delta.duration;
}

Matrix3 matrix_subtract(const Matrix3& a, const Matrix3& b) { return a - b; }

}  // namespace brantel_gnss_ins
