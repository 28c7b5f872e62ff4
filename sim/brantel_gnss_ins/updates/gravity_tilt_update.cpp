/*
 * Levels the filter on the measured specific force: averaged over the epoch interval and turned to
 * local axes, its horizontal part is taken as tilt error. The update builds a two-row factor on
 * the two tilt variables in the shared filter.batch and hands it to complete_update, also when it
 * only monitors. Yaw gets no column.
 */
#include "sim/brantel_gnss_ins/updates/gravity_tilt_update.h"

#include <array>
#include <cmath>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

// Needs a nonzero duration. A tilt θ changes the force by θ × g, of which only the terms in g[2]
// are kept. With a force of (-0.1, 0, -9.8) the north residual is 0.1 and the east tilt that
// explains it is 0.1 / -9.8, about -0.010 rad.
GravityTiltModel gravity_tilt_model(const NavState& state, const DeltaState& delta) {
    GravityTiltModel model;
    const Vector3 force_body = delta.velocity_change / delta.duration;
    model.force_local = quaternion_rotate(attitude_local(state).value, force_body);
    const Vector3& g = model.force_local;
    model.residual[0] = -g[0];
    model.residual[1] = -g[1];
    model.tilt_north[0] = 0.0;
    model.tilt_north[1] = -g[2];
    model.tilt_east[0] = g[2];
    model.tilt_east[1] = 0.0;
    return model;
}

Timestamp epoch_interval_start(const NavFilterOrvaneGnssIns& filter) {
    Timestamp start = filter.epoch_solution.state.time;
    start.ns += truncate_to_nanoseconds(filter.epoch_interval);
    return start;
}

void gravity_tilt_update(NavFilterOrvaneGnssIns& filter) {
    const bool monitor_only = filter.epoch_settings.vert_gyro_enabled == 0;
    const NavState& state = filter.epoch_solution.state;
    if (!state.frame_attitude.valid || !state.attitude.valid || !state.gravity.valid) return;
    const DeltaState delta = filter.state_at_time(state.time, epoch_interval_start(filter));
    // A zero interval would divide by zero in the model and give a zero sigma.
    if (delta.duration == 0.0) return;

    ensure_variables_of_type(filter, VariableType::Tilt);
    const std::array<VariableKey, 2> tilt{aiding_key(filter, VariableType::Tilt, 0),
                                          aiding_key(filter, VariableType::Tilt, 1)};
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 2, tilt);
    const GravityTiltModel model = gravity_tilt_model(state, delta);
    const std::array<double, 2> residual{model.residual[0], model.residual[1]};
    set_residuals(batch, residual);
    for (std::size_t r = 0; r < 2; ++r) {
        batch.column_entry(tilt[0], r) = model.tilt_north[r];
        batch.column_entry(tilt[1], r) = model.tilt_east[r];
    }
    // Longer intervals get a larger sigma; the absolute value keeps it positive when the interval
    // runs backwards from the state time.
    const double sigma = std::fabs(delta.duration) * filter.epoch_settings.tilt_sigma_rate;
    const std::array<double, 2> sigmas{sigma, sigma};
    batch.whiten_rows(sigmas);

    complete_update(filter, {.type = MeasurementType::GravityTilt,
                             .source = 0,
                             .monitor_only = monitor_only,
                             .power_keys = tilt,
                             .errors = residual,
                             .sigmas = sigmas});
}

}  // namespace brantel_gnss_ins
