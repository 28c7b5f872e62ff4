/*
 * Works the epoch snapshot back to the attitude at the epoch's start, then uses that attitude to
 * bring the mean specific force and the mean rotation into the local frame.
 */
#include "sim/brantel_dev/epoch/epoch_terms.h"

#include "sim/brantel_dev/filter/nav_maths.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

EpochTerms epoch_terms(const NavSolution& epoch, std::int64_t epoch_interval_ns) {
    EpochTerms t;
    t.time_ns = epoch.step_time_ns;
    t.old_time_ns = epoch.step_time_ns - epoch_interval_ns;
    t.dt = seconds_between_ns(0, epoch_interval_ns);
    const NavState& delta = epoch.epoch_delta;
    t.duration = delta.duration;
    // The strapdown attitude is start ⊗ delta, so multiplying by the delta's conjugate on the
    // right undoes the epoch's turn.
    t.start_attitude =
        quaternion_product(epoch.strapdown.attitude.value, delta.attitude.value.conjugate());
    t.start_rotation = Navigation::quaternion_to_dcm(t.start_attitude);
    t.specific_force = Vector3(0);
    if (t.duration > 0) {
        t.specific_force = rotate(t.start_attitude, delta.velocity.value / t.duration);
    }
    t.force_skew = Navigation::skew_matrix(t.specific_force);
    t.mean_rotation = Navigation::matrix_multiply(t.start_rotation, delta.mean_rotation);
    return t;
}

}  // namespace brantel_dev
