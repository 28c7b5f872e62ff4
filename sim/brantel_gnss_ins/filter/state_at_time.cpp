/*
 * Works out the motion between two times from the filter's solution history and returns it as one
 * delta. The two times are put in ascending order, the history records they fall in are located,
 * and the pieces are joined oldest first. The current bias estimates are then taken out, and the
 * result is inverted if the caller asked for the backward direction.
 */
#include <cmath>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

// Index of the record containing time t, searching from the newest record down: the largest
// i in 1..n−1 whose predecessor ends at or before t, else 0. A time equal to a record's end
// belongs to the following record.
std::size_t containing_record(const SolutionHistory& history, std::int64_t t_ns) {
    // Needs at least one record, since size() − 1 would wrap on an empty history; state_at_time
    // returns before calling it then. With records ending at 10, 20 and 30, t = 20 gives index 2
    // and t = 5 gives 0.
    for (std::size_t i = history.size() - 1; i >= 1; --i) {
        if (history.at(i - 1).end_time.ns <= t_ns) return i;
    }
    return 0;
}

Vector3 rotation_vector_of(const Quaternion& q) {
    // Near zero rotation the axis is undefined and the division below would blow up, so the vector
    // is zero.
    if (q.vector_norm < quaternion_epsilon) return Vector3(0.0);
    const double angle = 2.0 * std::atan2(q.vector_norm, q.w);
    return Vector3{q.x, q.y, q.z} * (angle / q.vector_norm);
}

}  // namespace

DeltaState NavFilterOrvaneGnssIns::state_at_time(const Timestamp& t_a, const Timestamp& t_b) const {
    const std::size_t n = solution_history.size();
    if (n == 0) return DeltaState{};

    const bool forward = t_a.ns <= t_b.ns;
    const Timestamp& t0 = forward ? t_a : t_b;
    const Timestamp& t1 = forward ? t_b : t_a;

    const std::size_t i0 = containing_record(solution_history, t0.ns);
    const std::size_t i1 = containing_record(solution_history, t1.ns);

    DeltaState delta;
    if (i0 == i1) {
        delta = solution_history.at(i0).slice(t0, t1);
    } else {
        // The append order is chronological: the rest of the first record, whole records between,
        // then the start of the last.
        delta = solution_history.at(i0).tail(t0);
        for (std::size_t i = i0 + 1; i < i1; ++i) delta.append(solution_history.at(i));
        delta.append(solution_history.at(i1).head(t1));
    }

    delta = bias_compensated_delta(epoch_solution.state, delta);
    // Inverting comes last because the bias correction is formed for the forward delta.
    if (!forward) delta.invert();
    return delta;
}

DeltaState NavFilterOrvaneGnssIns::bias_compensated_delta(const NavState& state,
                                                          const DeltaState& delta) {
    const Matrix3& mean = delta.mean_rotation;
    const double T = delta.duration;
    // Biases count as constant over the span, so angle and velocity errors grow with T and
    // position with T²/2. With an identity mean rotation, an accelerometer bias of 0.1 over T = 2
    // takes 0.2 off both the velocity and the position change.
    const Vector3 d_theta = (mean * state.gyro_bias.value) * (-T);
    const Vector3 d_velocity = (mean * state.accel_bias.value) * (-T);
    const Vector3 d_position = (mean * state.accel_bias.value) * (-T * T / 2.0);

    DeltaState corrected = delta;
    corrected.rotation = rotation_vector_to_quaternion(rotation_vector_of(delta.rotation) + d_theta);
    corrected.velocity_change = corrected.velocity_change + d_velocity;
    corrected.position_change = corrected.position_change + d_position;
    return corrected;
}

}  // namespace brantel_gnss_ins
