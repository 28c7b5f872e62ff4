/*
 * Integrates rates over time: a mean body rate becomes an interval rotation, and a satellite state
 * moves to another time.
 */
#include "sim/navigation/value_types.h"

#include "sim/navigation/attitude.h"

namespace Navigation {

AttitudeEstimate ImuSample::delta_rotation() const {
    return {rotation_vector_to_quaternion(angular_rate.value * dt), Vector3(0), true};
}

VectorEstimate<double, 3> KinematicState::position_at(const Timestamp& t) const {
    const double elapsed = elapsed_seconds(reference_time, t);
    // With velocity 10, acceleration 2 and elapsed 3, the offset is (10 + 3) * 3 = 39; times
    // before the reference extrapolate backwards.
    return {position.value + (velocity.value + acceleration.value * (elapsed / 2)) * elapsed,
            position.sigma, position.valid};
}

VectorEstimate<double, 3> KinematicState::velocity_at(const Timestamp& t) const {
    const double elapsed = elapsed_seconds(reference_time, t);
    // Sigma is not grown with elapsed time, and an invalid acceleration still contributes.
    return {velocity.value + acceleration.value * elapsed, velocity.sigma, velocity.valid};
}

}  // namespace Navigation
