// Closed-loop feedback of the epoch corrections into the running solution, and the filter
// reset spread over five IMU steps.
#include <algorithm>
#include <cmath>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"

namespace brantel_dev {

namespace {

constexpr double frame_offset_limit_m = 0.1;
constexpr double frame_rotation_limit_rad = 0.15;
constexpr double correction_spread = -0.01;  // the remainder is fed back over 100 steps

void clamp_each(Vector3& v, double limit) {
    for (int i = 0; i < 3; ++i) v[i] = std::clamp(v[i], -limit, limit);
}

}  // namespace

// The reference position outlives the wipe. update_reference_and_status sets it when it is
// invalid, so a valid one keeps its place through a filter reset.
void reset_solution(NavSolution& solution) {
    const VectorEstimate3 kept_reference = solution.reference_position;
    solution = NavSolution{};
    reset(solution.strapdown, false);
    reset(solution.correction_remainder, false);
    reset(solution.correction_step, false);
    reset(solution.epoch_delta, false);
    solution.reference_position = kept_reference;
}

// Adds corrections estimated at the epoch to a solution that has been propagated since, which
// keeps the motion made in between. It must run before propagate_strapdown in the step. The
// pending flag is not cleared here but later in imu_step.
void BrantelNavFilter::apply_corrections() {
    if (!corrections_pending) return;
    NavState& sd = current.strapdown;
    NavState& fix = corrections.strapdown;

    if (fix.position.valid) {
        sd.position.value = sd.position.value + fix.position.value;
        // The sigma is replaced, not summed: the estimate's sigma already describes the corrected
        // value.
        sd.position.sigma = fix.position.sigma;
    }
    if (fix.velocity.valid) {
        sd.velocity.value = sd.velocity.value + fix.velocity.value;
        sd.velocity.sigma = fix.velocity.sigma;
    }
    if (fix.attitude.valid) {
        // Multiplying on the left turns the attitude about the local axes, the axes in which the
        // correction was estimated.
        sd.attitude.value = quaternion_product(fix.attitude.value, sd.attitude.value);
        sd.attitude.valid = sd.attitude.valid && fix.attitude.valid;
        sd.attitude.sigma = fix.attitude.sigma;
    }
    if (fix.heading_valid()) sd.attitude.sigma[2] = fix.attitude.sigma[2];

    // The remainder takes up the opposite of the jump just made in the strapdown state, and the
    // step is then derived anew from all that is left.
    subtract(current.correction_remainder, fix);
    current.correction_step = current.correction_remainder;
    scale(current.correction_step, correction_spread);

    // Has to come before the frame change below, which re-expresses this NED frame in the new
    // local coordinates.
    if (corrections.ned_frame.tracked) current.ned_frame = corrections.ned_frame;

    // Coordinates can be carried over when both an old and a new frame exist. With no old frame
    // the block is skipped and the new frame is simply installed afterwards.
    if (corrections.local_frame.tracked && current.local_frame.tracked) {
        const FramePose& old_frame = current.local_frame;
        const FramePose& new_frame = corrections.local_frame;
        // Same point in ECEF, new local coordinates.
        const VectorEstimate3 moved_position = inverse_transform_vector_estimate(
            new_frame, transform_vector_estimate(old_frame, sd.position));
        // Old local axes into new local axes.
        const AttitudeEstimate relative{
            quaternion_product(new_frame.rotation.conjugate(), old_frame.rotation), Vector3(0),
            true};
        // Velocity is a free vector, so it is rotated into the new axes without the shift of
        // origin that the position gets.
        const VectorEstimate3 moved_velocity = rotate_vector_estimate(relative, sd.velocity);
        AttitudeEstimate moved_attitude = sd.attitude;
        moved_attitude.value = quaternion_product(relative.value, sd.attitude.value);

        // The shifts must be taken before sd is overwritten below, or they would come out as zero.
        const Vector3 position_shift = moved_position.value - sd.position.value;
        const Vector3 velocity_shift = moved_velocity.value - sd.velocity.value;
        // Saved now because the assignments below replace sd's flags, and the recorded correction
        // needs the validity from before the move.
        const bool position_valid = sd.position.valid;
        const bool velocity_valid = sd.velocity.valid;
        if (moved_position.valid) sd.position = moved_position;
        if (moved_velocity.valid) sd.velocity = moved_velocity;
        if (moved_attitude.valid) sd.attitude = moved_attitude;

        // The NED frame at the position maps local axes to NED: the new local axes reach it
        // through the old ones, so it takes the inverse of the frame change on its right.
        current.ned_frame.rotation =
            quaternion_product(current.ned_frame.rotation, relative.value.conjugate());
        current.ned_frame.translation = inverse_transform_point(
            new_frame, transform_point(old_frame, current.ned_frame.translation));

        // The recorded correction absorbs the frame change as well, so that adding it to a
        // position in old coordinates gives the corrected position in new ones. The attitude
        // correction gets the frame rotation on its left for the same reason.
        fix.position.value = fix.position.value + position_shift;
        fix.velocity.value = fix.velocity.value + velocity_shift;
        fix.position.valid = fix.position.valid && position_valid && moved_position.valid;
        fix.velocity.valid = fix.velocity.valid && velocity_valid && moved_velocity.valid;
        fix.attitude.value = quaternion_product(relative.value, fix.attitude.value);
    }
    // Must follow the block above: old_frame is a reference to current.local_frame, and assigning
    // earlier would make both frames the same.
    if (corrections.local_frame.tracked) current.local_frame = corrections.local_frame;

    correction_history.push_back({current.step_time_ns, fix});
    apply_bias_and_frame_corrections();

    if (corrections.pressure_reference.valid) {
        current.pressure_reference.valid = true;
        current.pressure_reference.value += corrections.pressure_reference.value;
        current.pressure_reference.sigma = corrections.pressure_reference.sigma;
    }
    if (corrections.barometric_altitude.valid) {
        current.barometric_altitude.value += corrections.barometric_altitude.value;
    }
}

// Biases accumulate over the epochs and are then limited per axis to ten times the configured
// limit; the defaults give 0.25 for the accelerometer and 0.1 for the gyro.
void BrantelNavFilter::apply_bias_and_frame_corrections() {
    if (corrections.accel_bias.valid) {
        current.accel_bias.value = current.accel_bias.value + corrections.accel_bias.value;
        current.accel_bias.sigma = corrections.accel_bias.sigma;
        clamp_each(current.accel_bias.value, 10 * in_use.accel_bias_limit);
    }
    if (corrections.gyro_bias.valid) {
        current.gyro_bias.value = current.gyro_bias.value + corrections.gyro_bias.value;
        current.gyro_bias.sigma = corrections.gyro_bias.sigma;
        clamp_each(current.gyro_bias.value, 10 * in_use.gyro_bias_limit);
    }
    for (int i = 0; i < aiding_frame_count; ++i) {
        FramePose& frame = current.frames[i];
        const FramePose& fix = corrections.frames[i];
        // An untracked frame keeps its last pose and is passed over until estimates for it return.
        if (!fix.tracked) {
            frame.tracked = false;
            continue;
        }
        frame.translation = frame.translation + fix.translation;
        frame.rotation = quaternion_product(fix.rotation, frame.rotation);
        frame.tracked = true;
        const Quaternion& q = frame.rotation;
        // Recovers the rotation vector so that each axis can be limited. A turn of 0.2 rad about x
        // has vector part 0.0998 and w 0.995, so the factor is about 2.004 and x returns to 0.2,
        // which is then cut to 0.15. Near zero rotation the factor is 0, which avoids dividing by
        // zero and gives the identity.
        const double factor = std::fabs(q.vector_norm) < Navigation::quaternion_epsilon
                                  ? 0.0
                                  : 2 * std::atan2(q.vector_norm, q.w) / q.vector_norm;
        Vector3 rotation_vector{q.x * factor, q.y * factor, q.z * factor};
        clamp_each(frame.translation, frame_offset_limit_m);
        clamp_each(rotation_vector, frame_rotation_limit_rad);
        frame.rotation = Navigation::rotation_vector_to_quaternion(rotation_vector);
        frame.translation_sigma = fix.translation_sigma;
        frame.rotation_sigma = fix.rotation_sigma;
    }
}

// Does one stage per IMU step. `running` is cleared on each call, so imu_step returns early
// through the first four stages; the fifth sets it again and that same step goes on to navigate.
// reset_requested stays set until then, which is what keeps the calls coming.
void BrantelNavFilter::staged_reset() {
    running = 0;
    switch (reset_stage) {
        case 0:
            estimator.clear_all();
            time_sync_ring.clear();
            clock_fit = ClockFit{};
            step_count = 0;
            epoch_stage = 0;
            // Pending hand-overs and recorded states belong to the solution being discarded.
            epoch_pending = 0;
            corrections_pending = 0;
            solution_history.clear();
            correction_history.clear();
            epoch_solution_history.clear();
            epoch_correction_history.clear();
            // A new alignment: only what the receivers say of it counts.
            receiver_agreement = Navigation::ReceiverAgreement::as_brantel_dev_judges();
            uncovered_earth_rate = Navigation::UncoveredEarthRate{};
            standing_drift = Navigation::StandingDrift{};
            break;
        case 1:
            epoch_time_ns = 0;
            epoch_interval_ns = 0;
            reset_solution(current);
            reset_solution(epoch);
            break;
        case 2:
            live.reset();
            epoch_input.reset();
            break;
        case 3:
            corrections = NavSolution{};
            for (NavState* state : {&corrections.strapdown, &corrections.correction_remainder,
                                    &corrections.correction_step, &corrections.epoch_delta}) {
                state->mean_rotation = Matrix3(0.0);
            }
            break;
        default:
            live.reset_imu();
            // Zero but valid: propagate_strapdown marks its inputs invalid while either bias is
            // invalid.
            current.accel_bias = {Vector3(0), Vector3(0), true};
            current.gyro_bias = {Vector3(0), Vector3(0), true};
            // Biases kept from before a loss replace the zeros once and are then discarded, so a
            // later reset does not reuse them.
            if (biases_before_loss) {
                current.accel_bias.value = biases_before_loss->accel_m_s2;
                current.gyro_bias.value = biases_before_loss->gyro_rad_s;
                biases_before_loss.reset();
            }
            current.gravity = {Vector3(0), Vector3(0), false};
            degraded_time_ns = reset_degraded_time_ns;
            reset(current.epoch_delta, true);
            reset(current.correction_remainder, true);
            current.filter_mode = 1;
            running = 1;
            reset_stage = 0;
            reset_requested = 0;
            // Returns past the increment, leaving the stage at 0 for the next request.
            return;
    }
    ++reset_stage;
}

}  // namespace brantel_dev
