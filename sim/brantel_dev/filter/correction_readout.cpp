// The epoch's estimates read out as corrections of the running solution, and the upkeep of the
// local frame and of the NED frame at the corrected position.
#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/geodesy.h"

namespace brantel_dev {

namespace {

using Navigation::TimedVariableEstimate;
using Navigation::TimedVariableKey;

constexpr double frame_move_distance_sq_m2 = 15625.0;  // 125 m from the local origin

}  // namespace

// The key carries the epoch's own step time, so an estimate of the same variable at another time
// does not match. Callers take a null result as "not estimated this epoch" and skip that
// component.
const TimedVariableEstimate* BrantelNavFilter::estimate_at_epoch(VariableType type,
                                                                 std::uint16_t index) const {
    return Navigation::find_estimate(
        estimator.estimates(),
        TimedVariableKey(static_cast<std::int32_t>(type), index, epoch.step_time_ns));
}

// Starts from a reset state, so a component without an estimate contributes no correction. One
// valid component is enough to mark the whole position or velocity valid.
void BrantelNavFilter::read_navigation_corrections() {
    NavState& fix = corrections.strapdown;
    reset(fix, false);
    for (std::uint16_t i = 0; i < 3; ++i) {
        if (const auto* e = estimate_at_epoch(VariableType::Position, i)) {
            fix.position.value[i] = e->value;
            fix.position.sigma[i] = e->sigma;
            fix.position.valid = fix.position.valid || e->valid;
        }
        if (const auto* e = estimate_at_epoch(VariableType::Velocity, i)) {
            fix.velocity.value[i] = e->value;
            fix.velocity.sigma[i] = e->sigma;
            fix.velocity.valid = fix.velocity.valid || e->valid;
        }
    }
    Vector3 rotation(0);
    // Seeded with the epoch's sigmas, so an axis that has no tilt or yaw estimate keeps its
    // earlier uncertainty instead of dropping to zero.
    Vector3 sigma = epoch.strapdown.attitude.sigma;
    for (std::uint16_t j = 0; j < 2; ++j) {
        if (const auto* e = estimate_at_epoch(VariableType::Tilt, j)) {
            rotation[j] = e->value;
            sigma[j] = e->sigma;
            fix.attitude.valid = fix.attitude.valid || e->valid;
        }
    }
    // Tilt and yaw share one rotation vector but set separate flags: tilt sets attitude.valid, yaw
    // sets heading.valid. apply_corrections tests the two independently.
    if (const auto* e = estimate_at_epoch(VariableType::Yaw, 0)) {
        rotation[2] = e->value;
        sigma[2] = e->sigma;
        fix.heading.valid = (fix.heading.valid != 0 || e->valid) ? 1 : 0;
    }
    fix.attitude.value = Navigation::rotation_vector_to_quaternion(rotation);
    fix.attitude.sigma = sigma;
}

// Here the presence of an estimate sets the flag; the estimate's own valid flag is not consulted,
// unlike in read_navigation_corrections.
void BrantelNavFilter::read_bias_and_frame_corrections() {
    const auto read_vector = [this](VariableType type, VectorEstimate3& out) {
        out.valid = false;
        for (std::uint16_t i = 0; i < 3; ++i) {
            if (const auto* e = estimate_at_epoch(type, i)) {
                out.value[i] = e->value;
                out.sigma[i] = e->sigma;
                out.valid = true;
            }
        }
    };
    read_vector(VariableType::AccelBias, corrections.accel_bias);
    read_vector(VariableType::GyroBias, corrections.gyro_bias);
    for (int f = 0; f < aiding_frame_count; ++f) {
        Vector3 rotation(0);
        Vector3 rotation_sigma(0);
        Vector3 offset(0);
        Vector3 offset_sigma(0);
        bool any = false;
        for (int j = 0; j < 3; ++j) {
            // Three consecutive indices per frame: f = 2, j = 1 gives 7, and the four frames span
            // 0 to 11.
            const auto index = static_cast<std::uint16_t>(3 * f + j);
            if (const auto* e = estimate_at_epoch(VariableType::FrameRotation, index)) {
                rotation[j] = e->value;
                rotation_sigma[j] = e->sigma;
                any = true;
            }
            if (const auto* e = estimate_at_epoch(VariableType::FrameOffset, index)) {
                offset[j] = e->value;
                offset_sigma[j] = e->sigma;
                any = true;
            }
        }
        FramePose& frame = corrections.frames[f];
        frame.translation = offset;
        frame.rotation = Navigation::rotation_vector_to_quaternion(rotation);
        frame.translation_sigma = offset_sigma;
        frame.rotation_sigma = rotation_sigma;
        // A frame with no estimate at all is handed over as untracked, which makes
        // apply_bias_and_frame_corrections drop tracking of the running frame too.
        frame.tracked = any;
    }
}

// Decides whether the local origin must follow the receiver, then builds the NED frame at the
// corrected position. The newest sample of the first position input is used, and the second input
// serves when the first is empty. Results go into `corrections`; the running solution changes
// later, in apply_corrections.
void BrantelNavFilter::update_local_frames() {
    VectorEstimate3 fix_position;
    if (!epoch_input.position_inputs.empty()) {
        fix_position = brantel_dev::llh_to_ecef(epoch_input.position_inputs.back().sample.value);
    } else if (!epoch_input.position2_inputs.empty()) {
        fix_position = brantel_dev::llh_to_ecef(epoch_input.position2_inputs.back().sample.value);
    }
    const FramePose& frame = epoch.local_frame;
    Vector3 d(0);
    // Without a fix d stays zero, so a tracked frame passes the distance test below and is kept.
    if (fix_position.valid && frame.tracked) d = fix_position.value - frame.translation;
    // Compares squares to avoid a root: 100 m gives 10000 and keeps the frame, 130 m gives 16900
    // and moves it. Exactly 125 m still keeps it.
    if (frame.tracked && Navigation::dot(d, d) <= frame_move_distance_sq_m2) {
        corrections.local_frame.tracked = false;
    } else if (fix_position.valid) {
        FramePose moved;
        moved.translation = fix_position.value;
        // A frame's rotation takes local axes to ECEF, hence the conjugate of the ECEF-to-NED
        // rotation. The new local axes are therefore NED at the new origin.
        moved.rotation = Navigation::ecef_to_ned_rotation(fix_position).value.conjugate();
        moved.tracked = true;
        corrections.local_frame = moved;
    } else {
        corrections.local_frame.tracked = false;
    }

    corrections.ned_frame.tracked = false;
    // Uses the epoch's frame even when a move was decided above; apply_corrections carries the NED
    // frame into the new local frame.
    if (!frame.tracked || !epoch.strapdown.position.valid) return;
    VectorEstimate3 p = epoch.strapdown.position;
    if (corrections.strapdown.position.valid) {
        p.value = p.value + corrections.strapdown.position.value;
    }
    const AttitudeEstimate to_ned =
        Navigation::ecef_to_ned_rotation(transform_vector_estimate(frame, p));
    if (!to_ned.valid) return;
    FramePose ned;
    ned.translation = p.value;
    // Read right to left: local to ECEF by the frame, then ECEF to NED at the corrected position.
    // The translation stays in local coordinates.
    ned.rotation = quaternion_product(to_ned.value, frame.rotation);
    ned.tracked = true;
    corrections.ned_frame = ned;
}

}  // namespace brantel_dev
