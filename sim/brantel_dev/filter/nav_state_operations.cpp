/*
 * Integrates navigation states over IMU samples and combines, scales and clears them. The same
 * record serves as a full state or as an increment, so propagation takes gravity as an argument
 * and an increment can be given zero. A state needs a valid time before propagation will move it,
 * which reset can provide. Adding and subtracting apply the other record's rotation on the left,
 * and they change values rather than sigmas or valid flags.
 */
#include "sim/brantel_dev/filter/nav_state_operations.h"

#include <cmath>
#include <numbers>

#include "sim/navigation/attitude.h"

namespace brantel_dev {

using Navigation::Matrix3;

double seconds_between_ns(std::int64_t from_ns, std::int64_t to_ns) {
    const std::int64_t d = to_ns - from_ns;
    // Whole seconds and the remainder are converted apart, so a long span keeps its nanoseconds.
    // Both parts carry the sign: −1.5 s is −0.5 plus −1.
    return static_cast<double>(d % Navigation::nanoseconds_per_second) * 1e-9 +
           static_cast<double>(d / Navigation::nanoseconds_per_second);
}

void propagate(NavState& state, const Navigation::ImuSample& input,
               const VectorEstimate3& gravity) {
    // On an unusable sample the state keeps its old time as well as its values. A zero dt would
    // also divide by zero below when the duration is still 0.
    if (!state.time.valid || !input.time.valid || input.dt == 0) return;
    const double dt = input.dt;

    // The acceleration is rotated with the attitude held before this step's turn, which is applied
    // further down.
    const VectorEstimate3 a = rotate_vector_estimate(state.attitude, input.acceleration);
    state.acceleration = {a.value + gravity.value, a.sigma, a.valid && gravity.valid};
    const bool acceleration_valid = state.acceleration.valid;

    if (state.position.valid && acceleration_valid) {
        // Position comes before velocity because it needs the speed at the start of the step: at
        // 10 m/s and 2 m/s² over 0.01 s it moves 0.1001 m, then the speed becomes 10.02.
        state.position.value = state.position.value + state.velocity.value * dt +
                               state.acceleration.value * (0.5 * dt * dt);
    }
    // Validity can only fall here: a later good sample does not bring back a position or velocity
    // once lost.
    state.position.valid = state.position.valid && acceleration_valid && state.velocity.valid;
    if (state.velocity.valid && acceleration_valid) {
        state.velocity.value = state.velocity.value + state.acceleration.value * dt;
    }
    state.velocity.valid = state.velocity.valid && acceleration_valid;

    if (state.attitude.valid && input.angular_rate.valid) {
        // The turn is measured in body axes, so it multiplies on the right.
        multiply(state.attitude.value,
                 Navigation::rotation_vector_to_quaternion(input.angular_rate.value * dt));
        const Matrix3 rotation = Navigation::quaternion_to_dcm(state.attitude.value);
        // Mean weighted by time, using the attitude after the turn. The duration must still be the
        // old one, so it grows only below: 0.03 s held and 0.01 s new give the new rotation a
        // weight of 1/4.
        state.mean_rotation = Navigation::matrix_scale(
            Navigation::matrix_scale(rotation, dt) +
                Navigation::matrix_scale(state.mean_rotation, state.duration),
            1.0 / (dt + state.duration));
    }
    state.angular_rate = rotate_vector_estimate(state.attitude, input.angular_rate);
    state.duration += dt;
    state.time = input.time;
}

void set_heading(NavState& state, double heading, double sigma, bool valid) {
    const Vector3 euler = Navigation::quaternion_to_euler(state.attitude.value);
    // Roll and pitch are kept and only yaw is replaced. The valid argument goes to the heading
    // handle, not to the attitude's own flag.
    state.attitude.value = Navigation::euler_to_quaternion(euler[0], euler[1], heading);
    state.attitude.sigma[2] = sigma;
    state.heading.valid = valid ? 1 : 0;
}

void add(NavState& state, const NavState& other) {
    state.position.value = state.position.value + other.position.value;
    state.velocity.value = state.velocity.value + other.velocity.value;
    state.acceleration.value = state.acceleration.value + other.acceleration.value;
    state.angular_rate.value = state.angular_rate.value + other.angular_rate.value;
    state.attitude.value = quaternion_product(other.attitude.value, state.attitude.value);
    const double total = state.duration + other.duration;
    // Two empty durations have no weights to share, so the mean rotation is left alone. Otherwise
    // 0.2 s held and 0.05 s added weigh 0.8 and 0.2.
    if (total > 0) {
        state.mean_rotation =
            Navigation::matrix_scale(other.mean_rotation, other.duration / total) +
            Navigation::matrix_scale(state.mean_rotation, state.duration / total);
        state.duration = total;
    }
}

// The mean rotation of a difference is not the inverse of that of a sum; it is kept as the
// device forms it because nothing downstream reads the mean rotation of a corrected state.
void subtract(NavState& state, const NavState& other) {
    state.position.value = state.position.value - other.position.value;
    state.velocity.value = state.velocity.value - other.velocity.value;
    state.acceleration.value = state.acceleration.value - other.acceleration.value;
    state.angular_rate.value = state.angular_rate.value - other.angular_rate.value;
    // The conjugate on the left cancels the rotation that add puts there; on the right it would
    // not.
    state.attitude.value =
        quaternion_product(other.attitude.value.conjugate(), state.attitude.value);
    // Equal durations would divide by zero, so they take the identity instead.
    const double difference = std::fabs(state.duration - other.duration);
    if (difference > 0) {
        state.mean_rotation =
            Navigation::matrix_scale(state.mean_rotation, state.duration / difference) -
            other.mean_rotation;
    } else {
        state.mean_rotation = Matrix3::identity();
    }
    state.duration -= other.duration;
}

void scale(NavState& state, double x) {
    state.position.value = state.position.value * x;
    state.velocity.value = state.velocity.value * x;
    state.acceleration.value = state.acceleration.value * x;
    state.angular_rate.value = state.angular_rate.value * x;
    // A rotation is scaled by its angle: 10° with x = 0.1 becomes 1°. Time, duration and mean
    // rotation are untouched.
    state.attitude.value = Navigation::quaternion_power(state.attitude.value, x);
}

void reset(NavState& state, bool valid) {
    const VectorEstimate3 zero{Vector3(0), Vector3(0), valid};
    state.time = {0, 0, valid};
    state.position = zero;
    state.velocity = zero;
    state.acceleration = zero;
    state.angular_rate = zero;
    state.attitude = {Quaternion{}, Vector3(0), valid};
    // A zero matrix is harmless at zero duration: it has no weight in the next propagated mean,
    // which becomes that step's rotation.
    state.mean_rotation = Matrix3(0.0);
    state.duration = 0;
    state.heading = {&state.attitude, static_cast<std::uint8_t>(valid ? 1 : 0)};
}

// Unlike reset, this keeps the time, valid flags and sigmas, so a valid increment goes on
// accumulating from the same instant.
void clear_delta(NavState& state) {
    state.position.value = Vector3(0);
    state.velocity.value = Vector3(0);
    state.attitude.value = Quaternion{};
    state.mean_rotation = Matrix3(0.0);
    state.duration = 0;
}

Navigation::Heading heading_from_velocity(const VectorEstimate3& velocity, double threshold) {
    const double north = velocity.value[0];
    const double east = velocity.value[1];
    // The threshold is compared with the squared speed, so 4 asks for more than 2 m/s. The negated
    // test also rejects NaN.
    if (!velocity.valid || !(north * north + east * east > std::fabs(threshold))) {
        return {0, 0, false};
    }
    double heading = std::fmod(std::atan2(east, north), 2 * std::numbers::pi);
    if (heading < -std::numbers::pi) heading += 2 * std::numbers::pi;
    if (heading > std::numbers::pi) heading -= 2 * std::numbers::pi;
    // The sigma is a fixed 0.05 rad, about 2.9°, whatever the speed or the velocity's own sigma.
    return {heading, 0.05, true};
}

}  // namespace brantel_dev
