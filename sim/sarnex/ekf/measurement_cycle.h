#pragma once

#include <array>

#include "sim/sarnex/ekf/gnss_models.h"
#include "sim/sarnex/ekf/nav_filter_state.h"
#include "sim/sarnex/records/aiding_records.h"
#include "sim/sarnex/records/filter_configuration.h"
#include "sim/sarnex/records/gnss_measurement_set.h"

// The measurement half of an epoch: the models of both receivers fill the stack, then the stack
// is applied in one square-root update.

namespace sarnex {

// The GNSS engine's sets and the sensor aiding records of this epoch, as the filter reads and
// marks them; after the epoch they are the filter's echo of its input, which the output's GNSS
// status entries read.
struct EpochMeasurements {
    std::array<GnssMeasurementSet, 2> receivers;
    DualAntennaMeasurementSet dual_antenna{};
    SensorAidingRecords aiding{};
};

// The aiding models of the cycle that follow the GNSS updates.
void aiding_measurement_update(NavFilterState& state, ModelContext& context,
                               EpochMeasurements& measurements, const FilterConfiguration& config,
                               bool stationary);

// The GNSS updates of one receiver (1.0 or 2.0), with or without full coupling.
void gnss_measurement_update(NavFilterState& state, ModelContext& context, GnssMeasurementSet& set,
                             double receiver, const FilterConfiguration& config,
                             bool full_coupling);

void measurement_update_cycle(NavFilterState& state, EpochMeasurements& measurements,
                              const FilterConfiguration& config, double now);

}  // namespace sarnex
