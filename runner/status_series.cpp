/*
 * Tells a recording with no filter results from one whose results lack the status series, and
 * words the refusal for each.
 */
#include "runner/status_series.h"

#include <algorithm>

namespace runner {

std::string missing_status_problem(const ZEB_Data& recording, const std::string& program) {
    if (!recording.filter_status.empty()) return {};
    // The longest series counts, not the sum: 100 positions with 90 velocities are reported as 100
    // outputs.
    const std::size_t solutions =
        std::max({recording.filter_position_llh.size(), recording.filter_ecef_pos.size(),
                  recording.filter_velocity_ned.size(), recording.filter_euler_angles.size()});
    if (solutions == 0) return "holds no filter output";
    return "holds " + std::to_string(solutions) +
           " filter outputs but no filter status series (the filter state of each output), "
           "which " +
           program +
           " reads the outputs by: give it a recording that simrunner or simload wrote, which "
           "holds one";
}

}  // namespace runner
