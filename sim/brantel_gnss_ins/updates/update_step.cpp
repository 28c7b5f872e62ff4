#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// The epoch's update: the closed epoch's aiding updates are run into the estimator and solved;
// the strapdown picks up the corrections at its next step.
void NavFilterOrvaneGnssIns::update_step() {
    if (!update_pending) return;
    update_pending = false;
    update_in_progress = true;

    epoch_counter += 1;
    epoch_time = solution.time;
    if (clock_valid()) epoch_gps_time = clock_model->to_gps_time(epoch_time);

    if (summary_clear_requested) {
        epoch_solution.aiding_summary.clear();
        summary_clear_requested = false;
    }

    update_reference_position();
    advance_epoch();
    process_measurements();
    estimator.solve();

    corrections_available = true;
    update_in_progress = false;
}

}  // namespace brantel_gnss_ins
