/*
 * Holds the rotation, velocity change and position change gathered over a stretch of time, and
 * joins, reverses or cuts such stretches. Both vectors are expressed in the body frame at the
 * start of the stretch, so a later part must be turned back before it is added. Cuts assume a
 * steady turn and a steady force: rotation follows quaternion_power, velocity the share of time,
 * and position its square. Time is kept as end_time and duration, so the start is implied.
 */
#include "sim/navigation/delta_state.h"

#include <cmath>

#include "sim/navigation/attitude.h"

namespace Navigation {
namespace {

// Fraction of the increment that lies after t.
double fraction_after(const DeltaState& d, const Timestamp& t) {
    // A 10-ms increment cut 6 ms before its end gives 0.6. Callers return early on a zero
    // duration, which would divide by zero here.
    return elapsed_seconds(t, d.end_time) / d.duration;
}

std::int64_t reduced(std::int64_t ns, double seconds) {
    std::int64_t result = 0;
    // Only absurd extrapolations overflow; keep the time rather than wrap it round.
    if (__builtin_sub_overflow(ns, truncate_to_nanoseconds(seconds), &result)) return ns;
    return result;
}

}  // namespace

void DeltaState::reset() { *this = DeltaState{}; }

DeltaState DeltaState::from_imu_sample(const ImuSample& sample) {
    const double dt = sample.dt;
    const Vector3& force = sample.acceleration.value;
    DeltaState d;
    d.end_time = sample.time;
    d.duration = dt;
    d.rotation = sample.delta_rotation().value;
    d.velocity_change = force * dt;
    // The force is held constant over the sample: 2 m/s² for 0.01 s gives 0.02 m/s and 0.0001 m.
    d.position_change = (force * dt) * (dt * 0.5);
    // Trapezoid of the body → start rotation at both ends of the sample.
    d.mean_rotation = (Matrix3::identity() + quaternion_to_dcm(d.rotation)) * 0.5;
    return d;
}

void DeltaState::append(const DeltaState& other) {
    // Cutting at our own end counts an overlap once. If other starts late, the fraction exceeds 1
    // and its rates are stretched back over the gap.
    const DeltaState later = other.tail(end_time);
    if (later.duration == 0) return;
    if (duration == 0) {
        *this = other;
        return;
    }
    // Absolute durations keep the weights positive for inverted increments, whose duration is
    // negative.
    const double span = std::abs(duration) + std::abs(later.duration);
    const Matrix3 to_start = quaternion_to_dcm(rotation);
    mean_rotation = mean_rotation * (std::abs(duration) / span) +
                    (to_start * later.mean_rotation) * (std::abs(later.duration) / span);
    end_time = later.end_time;
    // Position needs the velocity gained so far, so it is updated before velocity_change; the
    // rotation and duration follow once their old values are no longer needed.
    position_change =
        position_change + velocity_change * later.duration + to_start * later.position_change;
    velocity_change = velocity_change + to_start * later.velocity_change;
    quaternion_multiply(rotation, later.rotation);
    duration += later.duration;
}

void DeltaState::invert() {
    const double forward_duration = duration;
    const Quaternion backwards = rotation.conjugate();
    end_time.ns = reduced(end_time.ns, forward_duration);
    duration = -forward_duration;
    rotation = backwards;
    velocity_change = quaternion_rotate(backwards, -velocity_change);
    // Uses the velocity already reversed above. Without rotation, 2 m/s and 1 m over 1 s become −2
    // m/s and −1 + 2 = 1 m.
    position_change =
        quaternion_rotate(backwards, -position_change) + velocity_change * (-forward_duration);
    mean_rotation = quaternion_to_dcm(backwards) * mean_rotation;
}

DeltaState DeltaState::head(const Timestamp& t) const {
    if (duration == 0) return DeltaState{};
    const double after = fraction_after(*this, t);
    const double before = 1 - after;
    DeltaState part;
    part.rotation = quaternion_power(rotation, before);
    part.position_change = position_change * (before * before);
    part.velocity_change = velocity_change * before;
    part.mean_rotation = quaternion_to_dcm(part.rotation);
    part.duration = duration * before;
    part.end_time = end_time;
    part.end_time.ns = reduced(end_time.ns, after * duration);
    return part;
}

DeltaState DeltaState::tail(const Timestamp& t) const {
    if (duration == 0) return DeltaState{};
    const double after = fraction_after(*this, t);
    // Rotates start-frame vectors into the body frame at t.
    const Quaternion start_to_t = quaternion_power(rotation, -(1 - after));
    DeltaState part;
    part.rotation = quaternion_power(rotation, after);
    // The square leaves out the travel due to velocity gained before t, which append adds. Halving
    // 2 m/s and 1 m over 1 s gives 0.25 + 1 · 0.5 + 0.25 = 1 m.
    part.position_change = quaternion_rotate(start_to_t, position_change * (after * after));
    part.velocity_change = quaternion_rotate(start_to_t, velocity_change * after);
    part.mean_rotation = quaternion_to_dcm(part.rotation);
    part.duration = duration * after;
    part.end_time = end_time;
    return part;
}

DeltaState DeltaState::slice(const Timestamp& t0, const Timestamp& t1) const {
    if (duration == 0) return DeltaState{};
    const double after = fraction_after(*this, t1);
    const double share = elapsed_seconds(t0, t1) / duration;
    // The exponent is the share before t0: with 0.4 after t1 and 0.4 inside, it is 0.2. Stripping
    // that turn on the left and the one after t1 on the right leaves the slice's own rotation.
    const Quaternion to_t0 = quaternion_power(rotation, 1 - after - share);
    const Quaternion from_t0 = to_t0.conjugate();
    DeltaState part;
    part.rotation = from_t0;
    quaternion_multiply(part.rotation, rotation);
    quaternion_multiply(part.rotation, quaternion_power(rotation, after).conjugate());
    part.position_change = quaternion_rotate(from_t0, position_change * (share * share));
    part.velocity_change = quaternion_rotate(from_t0, velocity_change * share);
    part.mean_rotation = Matrix3::identity();
    part.duration = duration * share;
    part.end_time = end_time;
    part.end_time.ns = reduced(end_time.ns, duration * after);
    return part;
}

}  // namespace Navigation
