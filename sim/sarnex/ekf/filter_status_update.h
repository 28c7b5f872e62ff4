#pragma once

#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/ekf/nav_filter_state.h"

// The filter's mode, condition and the warnings that follow from its adaptation flags and the
// measurement status bytes, kept in status_source.

namespace sarnex {

void update_filter_status(NavFilterState& state, const EpochMeasurements& measurements);

}  // namespace sarnex
