/*
 * Moves the strapdown state forward by one IMU sample at a time and sets its position, velocity
 * and heading from outside values. Position and velocity are kept in the integration frame, so the
 * setters turn their inputs into it through frame_attitude or frame_to_ecef. Those two are rebuilt
 * when a position is set, so a position has to go in before a velocity. Attitudes are chained
 * through the in-place quaternion product, which two small helpers here wrap.
 */
#include "sim/brantel_gnss_ins/filter/nav_state.h"

#include <cmath>
#include <numbers>

namespace brantel_gnss_ins {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

Vector3 rotation_vector_about_down(double angle) { return Vector3{0.0, 0.0, angle}; }

}  // namespace

AttitudeEstimate identity_attitude() {
    AttitudeEstimate attitude;
    attitude.value = euler_to_quaternion(0.0, 0.0, 0.0);
    attitude.sigma = Vector3(0.0);
    attitude.valid = true;
    return attitude;
}

double norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// fmod keeps the sign of its input and leaves less than one turn, so a single added or removed
// turn is enough. 3.5π becomes 1.5π and then −0.5π, while exactly π or −π stays as it is.
double wrap_heading(double angle) {
    double wrapped = std::fmod(angle, two_pi);
    if (wrapped < -std::numbers::pi) {
        wrapped += two_pi;
    } else if (wrapped > std::numbers::pi) {
        wrapped -= two_pi;
    }
    return wrapped;
}

Quaternion product(const Quaternion& a, const Quaternion& b) {
    Quaternion result = a;
    quaternion_multiply(result, b);
    return result;
}

void premultiply(Quaternion& x, const Quaternion& r) {
    // The in-place product appends on the right. Since conj(x) ⊗ conj(r) = conj(r ⊗ x), the last
    // conjugate leaves r on the left.
    Quaternion conjugate_product = x.conjugate();
    quaternion_multiply(conjugate_product, r.conjugate());
    x = conjugate_product.conjugate();
}

double state_heading(const NavState& state) {
    const Quaternion body_to_ned = product(state.frame_attitude.value, state.attitude.value);
    return wrap_heading(quaternion_to_euler(body_to_ned)[2]);
}

void NavState::propagate(const ImuSample& sample) {
    const double dt = sample.dt;
    delta.append(DeltaState::from_imu_sample(sample));

    const Vector3 gravity_frame = rotate_by_conjugate(frame_attitude.value, gravity.value);
    const Vector3 force_body = sample.acceleration.value - accel_bias.value;
    const Vector3 rate_body = sample.angular_rate.value - gyro_bias.value;
    const Vector3 force_frame = quaternion_rotate(attitude.value, force_body);
    const Vector3 velocity_change = (force_frame + gravity_frame) * dt;

    // Velocity and position move with the attitude at the start of the interval; the position
    // takes the start velocity plus half the velocity change.
    position.value = position.value + velocity.value * dt + velocity_change * (0.5 * dt);
    // Must follow the position update, which needs the start velocity: with 10 m/s, 2 m/s² and 0.1
    // s the position gains 1.0 + 0.01 m, and after that the velocity gains 0.2 m/s.
    velocity.value = velocity.value + velocity_change;

    quaternion_multiply(attitude.value, rotation_vector_to_quaternion(rate_body * dt));

    specific_force.value = force_body;
    angular_rate.value = rate_body;

    // Conjugate of frame_attitude ⊗ attitude with the attitude just advanced, so this output
    // belongs to the end of the interval, while force_frame used its start.
    Quaternion ned_to_body = attitude.value.conjugate();
    quaternion_multiply(ned_to_body, frame_attitude.value.conjugate());
    kinematic_acceleration.value = force_body + quaternion_rotate(ned_to_body, gravity.value);

    time = sample.time;
}

void set_heading(NavState& state, double psi) {
    const double current = state_heading(state);
    // Takes the shorter way round: from 3.0 to −3.0 rad the difference of −6.0 becomes about
    // +0.283.
    double delta = std::fmod(psi - current, two_pi);
    if (delta > std::numbers::pi) {
        delta -= two_pi;
    } else if (delta < -std::numbers::pi) {
        delta += two_pi;
    }
    const Quaternion turn = rotation_vector_to_quaternion(rotation_vector_about_down(delta));

    // The turn about local down, expressed in the integration frame and in ECEF respectively.
    Quaternion in_frame = product(product(state.frame_attitude.value.conjugate(), turn),
                                  state.frame_attitude.value);
    premultiply(state.attitude.value, in_frame);

    Quaternion in_ecef = product(product(state.level_attitude.value.conjugate(), turn),
                                 state.level_attitude.value);
    premultiply(state.frame_to_ecef.value, in_ecef);

    state.heading_valid = true;
}

void set_position_from_ecef(NavState& state, const VectorEstimate<double, 3>& p) {
    // An invalid position leaves the whole state untouched.
    if (!p.valid) return;
    state.level_attitude = ecef_to_ned_rotation(p);
    state.frame_attitude = identity_attitude();
    state.frame_to_ecef.value = product(state.level_attitude.value.conjugate(),
                                        state.frame_attitude.value);
    state.frame_to_ecef.valid = state.level_attitude.valid && state.frame_attitude.valid;
    state.frame_origin = p;
    state.position.value = Vector3(0.0);
    state.position.sigma = rotate_by_conjugate(state.frame_to_ecef.value, p.sigma);
    state.position.valid = true;
}

// An invalid input still replaces the stored velocity. The valid flag then tells the difference,
// and it also needs a valid frame_to_ecef.
void set_velocity_from_ecef(NavState& state, const VectorEstimate<double, 3>& v) {
    state.velocity.value = rotate_by_conjugate(state.frame_to_ecef.value, v.value);
    state.velocity.sigma = v.sigma;
    state.velocity.valid = state.frame_to_ecef.valid && v.valid;
}

void set_velocity_from_ned(NavState& state, const VectorEstimate<double, 3>& v) {
    state.velocity.value = rotate_by_conjugate(state.frame_attitude.value, v.value);
    state.velocity.sigma = v.sigma;
    state.velocity.valid = state.frame_attitude.valid && v.valid;
}

}  // namespace brantel_gnss_ins
