/*
 * Adds a pseudo-measurement that the attitude did not change between the start of the last epoch
 * interval and the epoch. The relative motion over the interval first gates the update through its
 * mean rate, then supplies the residual, which goes into the filter's shared batch before the
 * update is completed.
 */
#include "sim/brantel_gnss_ins/updates/angular_zero_rate_update.h"

#include <array>
#include <cmath>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"
#include "sim/brantel_gnss_ins/updates/gravity_tilt_update.h"

namespace brantel_gnss_ins {

namespace {

constexpr double zero_rate_weight = 10.0;
// The record's whitened errors read the rows as if their sigma were 0.1 rad.
constexpr double record_sigma = 0.1;

}  // namespace

Vector3 angular_zero_rate_residual(const NavState& state, const DeltaState& delta) {
    const Quaternion epoch_attitude = attitude_local(state).value;
    // Multiplying by the epoch attitude on the left and its conjugate on the right turns the
    // body-frame change into local axes, where the tilt and yaw errors live. No change leaves the
    // identity and thus a zero residual.
    Quaternion change = epoch_attitude;
    quaternion_multiply(change, delta.rotation);
    quaternion_multiply(change, epoch_attitude.conjugate());
    return rotation_vector(change);
}

void angular_zupt_update(NavFilterOrvaneGnssIns& filter) {
    const bool monitor_only = filter.epoch_settings.angular_zupt_enabled == 0;
    const NavState& state = filter.epoch_solution.state;
    const DeltaState delta = filter.state_at_time(state.time, epoch_interval_start(filter));
    // An empty interval has no mean rate, so it is left before one is formed.
    if (delta.duration == 0.0) return;
    // With the default threshold of 0 the update never runs.
    if (!(filter.epoch_settings.angular_zupt_threshold > norm(angular_rate_over(delta)))) return;

    ensure_variables_of_type(filter, VariableType::Tilt);
    ensure_variables_of_type(filter, VariableType::Yaw);
    const std::array<VariableKey, 3> columns = attitude_keys(filter);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 3, columns);
    const Vector3 rho = angular_zero_rate_residual(state, delta);
    const std::array<double, 3> residual{rho[0], rho[1], rho[2]};
    set_residuals(batch, residual);
    set_jacobian_columns(batch, Matrix3::identity(), columns);

    // An error of 0.02 rad therefore reads as 0.02 / 0.1 = 0.2.
    const std::array<double, 3> sigmas{record_sigma, record_sigma, record_sigma};
    complete_update(filter, {.type = MeasurementType::AngularZupt,
                             .source = 0,
                             .nominal_weight = zero_rate_weight,
                             .monitor_only = monitor_only,
                             .errors = residual,
                             .sigmas = sigmas});
}

}  // namespace brantel_gnss_ins
