/*
 * Freezes the live filter data at an epoch boundary so that an update can work on a fixed copy.
 * close_epoch moves the strapdown records into the history, copies settings, solution and inputs
 * under one time, empties the live inputs and raises update_pending, which blocks a further close.
 * update_reference_position reads and writes those copies, so it needs a closed epoch; it picks
 * one position and derives gravity and the magnetic field from it. That gravity reaches the live
 * state later, through apply_corrections.
 */
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

// Negative, like the measured intervals that close_epoch stores.
constexpr double default_epoch_interval_s = -0.2;
constexpr double reference_sigma_limit_m = 40.0;

template <typename Target, typename Source>
void stamped_copy(Target& target, const Source& source, CopyStamp& stamp, std::int64_t now) {
    stamp.busy = true;
    target = source;
    // Must come before stamp.time is overwritten. Copies at 1.0 s and 1.2 s give 200000000 ns; a
    // fresh stamp starts at time 0, so its first interval equals now.
    stamp.interval = now - stamp.time;
    stamp.time = now;
    stamp.busy = false;
}

}  // namespace

void NavFilterOrvaneGnssIns::close_epoch() {
    if (update_pending || update_in_progress) return;

    // The partial record since the last fifth step goes into the history too; the delta itself
    // stays in the state and continues into the next record.
    if (solution.state.delta.duration > 0.0) strapdown_records.push_back(solution.state.delta);
    for (std::size_t i = 0; i < strapdown_records.size(); ++i) {
        solution_history.push_back(strapdown_records.at(i));
    }
    strapdown_records.clear();

    const std::int64_t now = solution.time;
    stamped_copy(epoch_settings, settings, settings_stamp, now);
    stamped_copy(epoch_solution, solution, solution_stamp, now);
    stamped_copy(epoch_input, input, input_stamp, now);
    // Only after the copy above, or the epoch would hold no measurements.
    clear_inputs(input);

    // Until the filter navigates fully, the gravity-tilt update keeps the attitude level.
    if (epoch_solution.filter_state != 4) epoch_settings.vert_gyro_enabled = 1;

    epoch_close_time = solution.time;
    const std::int64_t elapsed = epoch_close_time - previous_epoch_close_time;
    // The interval points back in time: 200000000 ns elapsed gives -0.2 s. If the solution time
    // has not advanced, the default stands in.
    epoch_interval = elapsed > 0 ? -static_cast<double>(elapsed) * 1e-9 : default_epoch_interval_s;
    previous_epoch_close_time = epoch_close_time;

    if (clock_valid()) epoch_close_gps_time = clock_model->to_gps_time(epoch_close_time);
    update_pending = true;
}

void NavFilterOrvaneGnssIns::update_reference_position() {
    NavState& state = epoch_solution.state;
    Llh reference;
    bool found = false;

    if (state.position.valid && state.frame_to_ecef.valid && state.heading_valid) {
        const Llh r = ecef_to_llh(lever_arm_position(state, state.position));
        // The filter's own position comes first. A NaN sigma fails this comparison and falls
        // through to the aiding positions.
        if (sigma_length(r.sigma) <= reference_sigma_limit_m) {
            reference = r;
            found = true;
        }
    }

    if (!found) {
        const bool external = epoch_settings.aiding_source_mode >= 3;
        const auto& llh_ring =
            external ? epoch_input.external_llh_position : epoch_input.gnss_llh_position;
        const auto& ecef_ring =
            external ? epoch_input.external_ecef_position : epoch_input.gnss_ecef_position;
        // Only the newest sample of a ring is considered, and the size test guards back(). The
        // ECEF ring is tried when the geodetic one gives nothing usable.
        if (llh_ring.size() != 0 && llh_ring.back().sample.value.valid &&
            sigma_length(llh_ring.back().sample.value.sigma) < reference_sigma_limit_m) {
            reference = llh_ring.back().sample.value;
            reference.sigma = Vector3(0.0);
            reference.valid = true;
            found = true;
        } else if (ecef_ring.size() != 0 && ecef_ring.back().sample.value.valid &&
                   sigma_length(ecef_ring.back().sample.value.sigma) < reference_sigma_limit_m) {
            reference = ecef_to_llh(ecef_ring.back().sample.value);
            found = true;
        }
    }

    // Without a reference, gravity and the magnetic field keep their previous values.
    if (!found) return;

    // Gravity lies wholly on the third axis, down, and is treated as exact.
    state.gravity.value = Vector3{0.0, 0.0, normal_gravity(reference)};
    state.gravity.sigma = Vector3(0.0);
    state.gravity.valid = true;

    Timestamp time;
    // Without a valid clock the field is still evaluated, with time left as constructed.
    if (clock_valid()) {
        time.ns = clock_model->to_gps_time(state.time.ns);
        time.valid = true;
    }
    magnetic_model.magnetic_field(time, reference);
}

void clear_inputs(SensorInput& input) {
    input.heading_inputs.clear();
    input.vehicle_velocity_inputs.clear();
    input.odometer_inputs.clear();
    input.gnss_llh_position.clear();
    input.gnss_ned_velocity.clear();
    input.gnss_ecef_position.clear();
    input.gnss_ecef_velocity.clear();
    input.dual_antenna_sets.clear();
    input.delta_range_sets.clear();
    input.dual_antenna_headings.clear();
    input.clock_drift_inputs.clear();
    input.external_llh_position.clear();
    input.external_ned_velocity.clear();
    input.external_ecef_position.clear();
    input.external_ecef_velocity.clear();
    for (int i = 0; i < 2; ++i) {
        input.magnetometer_inputs[i].clear();
        input.pressure_inputs[i].clear();
    }
}

void append_residual(ResidualLog& log, const ResidualKey& key, ResidualRecord record) {
    log[key].push_back(std::move(record));
}

}  // namespace brantel_gnss_ins
