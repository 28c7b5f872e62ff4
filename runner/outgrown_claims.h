#pragma once

// Through an outage of both receivers the filter's error is the one their claims left, carried
// on by the IMU, and its sigmas grow by what the IMU adds. What the claims left is bounded: a
// filter that weighed receivers R times noisier than they claim holds its error within R of the
// sigmas it had, and that error carries on as its own sigmas would (a position by the velocity's
// error, a velocity by the tilt's, the track by the yaw's). Once the sigmas have grown so far
// past those carried that R of the carried ones with the rest honest stays within
// filter_error_ratio_limit of them, the claims no longer decide the output.

#include <optional>

#include "runner/antenna_residuals.h"
#include "zebdata/zeb_data.h"

namespace runner {

// The filter's sigmas at the last output at or before a time, one sigma each.
struct FilterSigmas {
    NedVector position_m{}, velocity_m_s{};
    double tilt_rad = 0.0, yaw_rad = 0.0;
    double speed_m_s = 0.0;
};

// `position_sigmas`: how many standard deviations the build's position uncertainty stands for.
// Nothing where an output lacks a sigma above zero.
std::optional<FilterSigmas> filter_sigmas_at(const ZEB_Data& out, double t, double position_sigmas);

// Whether the sigmas at `elapsed_s` into an outage that began at `start` have outgrown the error
// receivers `claims_ratio` times noisier than they claim can have left at its start, on every
// axis of the group.
bool outgrows_claims(const FilterSigmas& start, const FilterSigmas& now, double elapsed_s,
                     double claims_ratio, bool positions);

}  // namespace runner
