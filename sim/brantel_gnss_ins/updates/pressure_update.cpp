/*
 * Compares a static pressure sample with the pressure expected at the vehicle's height at that
 * time. The model moves the epoch height by the vertical displacement, then asks the barometric
 * function for the pressure and its two slopes. The update makes sure that the position and
 * pressure-bias variables exist, writes those slopes as the row's columns, whitens it and
 * completes it.
 */
#include "sim/brantel_gnss_ins/updates/pressure_update.h"

#include <array>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

PressureModel pressure_model(const NavState& state, const DeltaState& delta, double bias_hpa,
                             double scale_height_offset_m) {
    // The displacement takes the epoch velocity and the IMU position change; unlike the
    // position extrapolation of the other updates it has no gravity term.
    const Vector3 velocity_local =
        quaternion_rotate(state.frame_attitude.value, state.velocity.value);
    // The IMU position change is turned by the epoch attitude, while the velocity above needs only
    // the frame rotation; both must be in local axes before their down parts are added.
    const Vector3 change_local =
        quaternion_rotate(attitude_local(state).value, delta.position_change);
    // Positive is down, hence the subtraction from height: 2 m/s down for 0.5 s plus 0.1 m from
    // the IMU is 1.1 m, so 100 m becomes 98.9 m.
    const double down_displacement = velocity_local[2] * delta.duration + change_local[2];
    const double epoch_height =
        ecef_to_llh(NavFilterOrvaneGnssIns::lever_arm_position(state, state.position)).height;

    PressureModel model;
    model.height_m = epoch_height - down_displacement;
    double d_height = 0.0;
    double d_bias = 0.0;
    model.predicted_hpa =
        barometric_pressure(model.height_m, bias_hpa, scale_height_offset_m, &d_height, &d_bias);
    // Height falls as down position grows, so the slope changes sign: −0.12 hPa per metre of
    // height is +0.12 hPa per metre down.
    model.position_down = -d_height;
    model.pressure_bias = d_bias;
    return model;
}

void pressure_update(NavFilterOrvaneGnssIns& filter, const PressureSample& sample) {
    const FilterSettings& settings = filter.epoch_settings;
    const bool monitor_only = sample.source_id == 0 ? settings.pressure_enabled == 0
                                                    : settings.aiding_pressure_enabled == 0;
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    if (!passes_gate(filter, sample.value.valid, sample.time)) return;

    const std::array<VariableKey, 2> columns{aiding_key(filter, VariableType::Position, 2),
                                             aiding_key(filter, VariableType::PressureBias, 0)};
    ensure_variables_of_type(filter, VariableType::Position);
    // The prior goes in just when the estimator holds no pressure bias, so later samples do not
    // tighten an existing one by adding it again.
    if (!has_variable_of_type(filter.estimator, VariableType::PressureBias))
        add_variable_prior(filter, columns[1], settings.initial_pressure_bias_sigma);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 1, columns);

    const NavState& state = filter.epoch_solution.state;
    const PressureModel model = pressure_model(state, filter.state_at_time(state.time, sample.time),
                                               filter.epoch_solution.pressure_bias.value,
                                               filter.epoch_solution.pressure_scale_height.value);
    const std::array<double, 1> residual{sample.value.value - model.predicted_hpa};
    set_residuals(batch, residual);
    batch.column_entry(columns[0], 0) = model.position_down;
    batch.column_entry(columns[1], 0) = model.pressure_bias;
    const std::array<double, 1> sigmas{sample.value.sigma};
    batch.whiten_rows(sigmas);

    complete_update(filter, {.type = MeasurementType::Pressure,
                             .source = sample.source_id,
                             .monitor_only = monitor_only,
                             .errors = residual,
                             .sigmas = sigmas,
                             .entry = start.entry});
}

}  // namespace brantel_gnss_ins
