#pragma once

#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/ekf/output_uncertainties.h"

// The filter's mode, condition and warnings, kept in status_source: from the output
// uncertainties against thresholds with hysteresis, the adaptation flags and the gates the
// measurement models reported.

namespace sarnex {

// outputs: the values compute_output_uncertainties just wrote for this epoch.
void update_filter_status(NavFilterState& state, const OutputValues& outputs,
                          const EpochMeasurements& measurements);

}  // namespace sarnex
