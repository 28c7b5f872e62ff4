#include "sim/brantel_gnss_ins/filter/nav_filter.h"
#include "sim/brantel_gnss_ins/updates/aiding_dispatch.h"

namespace brantel_gnss_ins {

// The aiding measurement updates run in their fixed order over the epoch snapshot; then the
// de-weighting that they requested is applied once and listed in applied_weights.
void NavFilterOrvaneGnssIns::process_measurements() {
    run_aiding_updates(*this);

    applied_weights.clear();
    const auto& memory = estimator.weight_memory();
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const WeightMemoryEntry& entry = memory.at(i);
        applied_weights.push_back(VariableEstimate{entry.weight, 0.0, entry.key, true});
    }
    estimator.apply_variable_weights();
}

}  // namespace brantel_gnss_ins
