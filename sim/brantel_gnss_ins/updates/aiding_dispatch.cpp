/*
 * Turns the closed epoch's buffered measurements into filter updates. The mode in the epoch
 * solution opens or closes groups of updates, and the sensor groups walk their rings by index and
 * hand over one sample or set at a time. The filter is the shared state: samples and settings are
 * read from its epoch copies, and the update functions receive it by reference. Two builders
 * recast the epoch speed and the odometer speed as three-axis velocities, so that constraint,
 * vehicle velocity and odometer all pass through one update function.
 */
#include "sim/brantel_gnss_ins/updates/aiding_dispatch.h"

#include "sim/brantel_gnss_ins/updates/angular_zero_rate_update.h"
#include "sim/brantel_gnss_ins/updates/dual_antenna_update.h"
#include "sim/brantel_gnss_ins/updates/frame_error_constraints.h"
#include "sim/brantel_gnss_ins/updates/gnss_position_update.h"
#include "sim/brantel_gnss_ins/updates/gnss_velocity_update.h"
#include "sim/brantel_gnss_ins/updates/gravity_tilt_update.h"
#include "sim/brantel_gnss_ins/updates/heading_update.h"
#include "sim/brantel_gnss_ins/updates/magnetometer_update.h"
#include "sim/brantel_gnss_ins/updates/pressure_update.h"
#include "sim/brantel_gnss_ins/updates/tight_coupling_update.h"
#include "sim/brantel_gnss_ins/updates/vehicle_velocity_update.h"

namespace brantel_gnss_ins {

namespace {

constexpr std::uint8_t external_aiding_source = 3;
constexpr std::uint8_t vehicle_frame = 9;
constexpr std::uint8_t odometer_kind = 6;
constexpr double constraint_forward_sigma = 10.0;
constexpr double constraint_cross_sigma = 0.1;

template <typename Ring, typename Update>
void for_each_sample(NavFilterOrvaneGnssIns& filter, const Ring& ring, Update update) {
    // The update gets the bare sample without its ring entry; an empty ring makes no call, so
    // callers need no check of their own.
    for (std::size_t i = 0; i < ring.size(); ++i) update(filter, ring.at(i).sample);
}

// A second ring with samples hides the first one for the whole epoch.
template <typename Ring>
const Ring& preferred_ring(const Ring (&rings)[2]) {
    // The two rings are not mixed: three samples in ring 0 and one in ring 1 give one update. If
    // both are empty, ring 0 is returned and the caller's loop does nothing.
    return rings[1].empty() ? rings[0] : rings[1];
}

void gnss_updates(NavFilterOrvaneGnssIns& filter) {
    const SensorInput& input = filter.epoch_input;
    const FilterSettings& settings = filter.epoch_settings;
    // External aiding replaces the receiver's own data: the return below skips delta ranges,
    // receiver fixes and clock drift. Here both position forms and both velocity forms run,
    // whatever the prefer settings say.
    if (settings.aiding_source_mode == external_aiding_source) {
        for_each_sample(filter, input.external_llh_position, gnss_position_llh_update);
        for_each_sample(filter, input.external_ecef_position, gnss_position_ecef_update);
        for_each_sample(filter, input.external_ecef_velocity, gnss_velocity_ecef_update);
        for_each_sample(filter, input.external_ned_velocity, gnss_velocity_ned_update);
        return;
    }
    for (std::size_t i = 0; i < input.delta_range_sets.size(); ++i) {
        tight_coupling_update(filter, input.delta_range_sets.at(i).records);
    }
    // One position form is applied per epoch even if both rings hold samples, and an empty chosen
    // ring does not fall back to the other. Velocity follows the same rule with its own setting.
    if (settings.prefer_ecef_position != 0) {
        for_each_sample(filter, input.gnss_ecef_position, gnss_position_ecef_update);
    } else {
        for_each_sample(filter, input.gnss_llh_position, gnss_position_llh_update);
    }
    if (settings.prefer_ecef_velocity != 0) {
        for_each_sample(filter, input.gnss_ecef_velocity, gnss_velocity_ecef_update);
    } else {
        for_each_sample(filter, input.gnss_ned_velocity, gnss_velocity_ned_update);
    }
    for (std::size_t i = 0; i < input.clock_drift_inputs.size(); ++i) {
        clock_drift_update(filter, input.clock_drift_inputs.at(i).sample);
    }
}

void vehicle_frame_updates(NavFilterOrvaneGnssIns& filter) {
    const FilterSettings& settings = filter.epoch_settings;
    // The constraint comes from the epoch solution, not from a ring, so it is passed on once per
    // call even without vehicle sensors. A setting of 0 does not skip the call; it sets the last
    // argument to true.
    vehicle_velocity_update(filter, wheeled_vehicle_constraint_sample(filter), false,
                            settings.wheeled_vehicle_constraint_enabled == 0);
    const SensorInput& input = filter.epoch_input;
    for (std::size_t i = 0; i < input.vehicle_velocity_inputs.size(); ++i) {
        vehicle_velocity_update(filter, input.vehicle_velocity_inputs.at(i).sample, false,
                                settings.vehicle_velocity_enabled == 0);
    }
    for (std::size_t i = 0; i < input.odometer_inputs.size(); ++i) {
        vehicle_velocity_update(filter,
                                odometer_vector_sample(filter, input.odometer_inputs.at(i).sample),
                                true, settings.odometer_enabled == 0);
    }
}

}  // namespace

Sampled<VectorEstimate<double, 3>> wheeled_vehicle_constraint_sample(
    const NavFilterOrvaneGnssIns& filter) {
    Sampled<VectorEstimate<double, 3>> sample;
    sample.source_id = vehicle_frame;
    sample.kind = odometer_kind;
    sample.time.ns = filter.epoch_solution.time;
    sample.time.valid = true;
    // A velocity of (3, 4, 0) has norm 5 and gives the sample (5, 0, 0). With sigmas 10 and 0.1
    // the inverse variances are 0.01 and 100, so the cross axes count ten thousand times more than
    // the forward axis.
    sample.value.value = Vector3{norm(filter.epoch_solution.state.velocity.value), 0.0, 0.0};
    sample.value.sigma =
        Vector3{constraint_forward_sigma, constraint_cross_sigma, constraint_cross_sigma};
    sample.value.valid = true;
    return sample;
}

Sampled<VectorEstimate<double, 3>> odometer_vector_sample(const NavFilterOrvaneGnssIns& filter,
                                                          const Sampled<ScalarEstimate>& odometer) {
    Sampled<VectorEstimate<double, 3>> sample;
    sample.source_id = odometer.source_id;
    sample.kind = odometer.kind;
    sample.time = odometer.time;
    sample.second_time = odometer.second_time;
    // The zeros across are measurements in their own right, not fillers. A speed of 12 with sigma
    // 0.2 and a cross sigma of 0.1 becomes (12, 0, 0) with sigmas (0.2, 0.1, 0.1).
    const double cross_sigma = filter.epoch_settings.vehicle_constraint_sigma_b;
    sample.value.value = Vector3{odometer.value.value, 0.0, 0.0};
    sample.value.sigma = Vector3{odometer.value.sigma, cross_sigma, cross_sigma};
    sample.value.valid = true;
    return sample;
}

void run_aiding_updates(NavFilterOrvaneGnssIns& filter) {
    // Copied once, so that all gates below test the same mode whatever the updates do to the
    // filter.
    const std::uint16_t mode = filter.epoch_solution.filter_state;
    const SensorInput& input = filter.epoch_input;

    frame_error_constraints(filter);
    gravity_tilt_update(filter);
    angular_zupt_update(filter);
    if (mode > 2) for_each_sample(filter, input.heading_inputs, external_heading_update);
    if (mode > 3) {
        gnss_updates(filter);
        vehicle_frame_updates(filter);
    }
    // This gate tests for equality, unlike the others. Each set goes over whole because its
    // records form the rows of one factor.
    if (mode == 4) {
        for (std::size_t i = 0; i < input.dual_antenna_sets.size(); ++i) {
            dual_antenna_update(filter, input.dual_antenna_sets.at(i));
        }
    }
    if (mode > 2)
        for_each_sample(filter, preferred_ring(input.magnetometer_inputs), magnetometer_update);
    if (mode > 3) for_each_sample(filter, preferred_ring(input.pressure_inputs), pressure_update);
}

}  // namespace brantel_gnss_ins
