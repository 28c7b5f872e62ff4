/*
 * Decides at each output whether the correction still to be fed in is too large for the stated
 * sigma, watching only after a late position.
 */
#include "sim/brantel_dev/filter/unfed_correction.h"

#include <cmath>

namespace brantel_dev {

bool UnfedCorrection::remainder_beyond_sigmas(const NavSolution& solution) {
    const NavState& sd = solution.strapdown;
    const NavState& rem = solution.correction_remainder;
    for (int i = 0; i < 3; ++i) {
        if (rem.position.valid && std::fabs(rem.position.value[i]) > sigmas * sd.position.sigma[i])
            return true;
        if (rem.velocity.valid && std::fabs(rem.velocity.value[i]) > sigmas * sd.velocity.sigma[i])
            return true;
    }
    return false;
}

bool UnfedCorrection::uncovered(const NavSolution& solution) {
    const std::int64_t position_ns = solution.last_horizontal_position_ns;
    if (position_ns != last_position_ns_) {
        // Zero means no position yet, so the first one is no loss.
        if (last_position_ns_ != 0 && position_ns - last_position_ns_ > loss_ns)
            position_after_loss_ns_ = position_ns;
        last_position_ns_ = position_ns;
    }
    if (position_after_loss_ns_ < 0) return false;
    const bool beyond = remainder_beyond_sigmas(solution);
    // A small remainder within the first second doesn't end the watch, as the correction may not
    // show yet.
    if (!beyond && solution.step_time_ns - position_after_loss_ns_ >= first_feed_ns)
        position_after_loss_ns_ = -1;
    return beyond;
}

}  // namespace brantel_dev
