#pragma once

#include "sim/sarnex/ekf/measurement_cycle.h"
#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/records/filter_configuration.h"
#include "sim/sarnex/records/filter_status.h"
#include "sim/sarnex/records/navigator_feedback.h"

// One filter epoch: (re)initialisation or time update and measurement cycle, accumulation of the
// sensor-error totals and the records posted to the navigator.

namespace sarnex {

struct NavigatorFeedbackRecords {
    CorrectionRecord& correction;
    SensorErrorRecord& sensor_errors;
    LocalFrameRecord& local_frame;
    FilterStatus& status;
};

// local_frame holds this epoch's navigation frame (computed by the caller from the same ring);
// the filter keeps a copy and posts it back unchanged.
void nav_filter_step(NavFilterState& state, std::uint8_t force_reinitialise,
                     const HistoryRing& ring, EpochMeasurements& measurements,
                     const FilterConfiguration& config, double now,
                     NavigatorFeedbackRecords feedback);

}  // namespace sarnex
