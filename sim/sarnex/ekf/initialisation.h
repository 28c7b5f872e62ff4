#pragma once

#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/records/filter_configuration.h"

// Puts the EKF block into a known state: once per adapter reset (nav_filter_initialize, on a
// zeroed block) and at every covariance (re)initialisation.

namespace sarnex {

void nav_filter_initialize(NavFilterState& state);

// S from the configured standard deviations, with the attitude block expressed in ECEF axes from
// its north, east and down values; resets the statistics the update cycle keeps.
void initialize_covariance(NavFilterState& state, const FilterConfiguration& config);

}  // namespace sarnex
