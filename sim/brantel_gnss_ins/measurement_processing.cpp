#include "sim/brantel_gnss_ins/nav_filter.h"

namespace brantel_gnss_ins {

// The aiding measurement updates (GNSS, tight coupling, dual antenna, clock drift, pressure,
// magnetometer, gravity tilt, vehicle-frame velocity, angular zero rate, external heading) run
// here in their fixed order over the epoch snapshot; they are not part of this filter build
// yet, so an epoch carries only the process model. What every epoch ends with stays: the
// de-weighting requested by the updates is applied once and listed in applied_weights.
void NavFilterOrvaneGnssIns::process_measurements() {
    applied_weights.clear();
    const auto& memory = estimator.weight_memory();
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const WeightMemoryEntry& entry = memory.at(i);
        applied_weights.push_back(VariableEstimate{entry.weight, 0.0, entry.key, true});
    }
    estimator.apply_variable_weights();
}

}  // namespace brantel_gnss_ins
