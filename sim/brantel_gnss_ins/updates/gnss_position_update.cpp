#include "sim/brantel_gnss_ins/updates/gnss_position_update.h"

#include <array>
#include <type_traits>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

namespace {

// Position at the sample time in ECEF, before the lever arm.
Vector3 imu_position_ecef(const NavState& state, const DeltaState& delta) {
    const VectorEstimate<double, 3> x = extrapolate_position(state, delta);
    return NavFilterOrvaneGnssIns::lever_arm_position(state, x).value;
}

template <typename Value>
void gnss_position_update(NavFilterOrvaneGnssIns& filter, const Sampled<Value>& sample,
                          MeasurementType type, const Vector3& sigma) {
    const bool monitor_only = filter.epoch_settings.gnss_position_enabled == 0;
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    if (!passes_gate(filter, sample.value.valid, sample.time)) return;

    const std::uint8_t source = sample.source_id;
    const bool tracking = frame_tracking(filter.epoch_settings, source);
    for (VariableType t : {VariableType::Position, VariableType::Velocity, VariableType::Tilt,
                           VariableType::Yaw, VariableType::AccelBias}) {
        ensure_variables_of_type(filter, t);
    }
    if (tracking) ensure_frame_variables(filter, VariableType::FrameOffset, source);

    const auto position = aiding_keys3(filter, VariableType::Position);
    const auto velocity = aiding_keys3(filter, VariableType::Velocity);
    const auto attitude = attitude_keys(filter);
    const auto accel_bias = aiding_keys3(filter, VariableType::AccelBias);
    const auto offset = aiding_keys3(filter, VariableType::FrameOffset, 3 * (source - 1));

    FactorColumns<15> columns;
    for (const auto& group : {position, velocity, attitude, accel_bias}) columns.add(group);
    if (tracking) columns.add(offset);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 3, columns.keys());

    const NavState& state = filter.epoch_solution.state;
    const DeltaState delta = filter.state_at_time(state.time, sample.time);
    const Vector3 lever_arm =
        aiding_frame_lever_arm(filter.epoch_settings, filter.epoch_solution, source);
    GnssPositionModel model;
    if constexpr (std::is_same_v<Value, Llh>) {
        model = gnss_position_llh_model(state, delta, lever_arm, sample.value);
    } else {
        model = gnss_position_ecef_model(state, delta, lever_arm, sample.value.value);
    }

    const std::array<double, 3> residual{-model.predicted_minus_measured[0],
                                         -model.predicted_minus_measured[1],
                                         -model.predicted_minus_measured[2]};
    set_residuals(batch, residual);
    set_jacobian_columns(batch, model.position, position);
    set_jacobian_columns(batch, model.velocity, velocity);
    set_jacobian_columns(batch, model.attitude, attitude);
    set_jacobian_columns(batch, model.accel_bias, accel_bias);
    if (tracking) set_jacobian_columns(batch, model.frame_offset, offset);
    const std::array<double, 3> sigmas{sigma[0], sigma[1], sigma[2]};
    batch.whiten_rows(sigmas);
    // On the residual's own axes (local or ECEF), each sigma as the root mean square of three;
    // only where the user has the solutions aid the filter.
    if (filter.epoch_settings.gnss_position_enabled != 0) {
        const Vector3 sample_sigma = rms_on_each_axis(Vector3(sigmas[0], sigmas[1], sigmas[2]));
        const double time_s = static_cast<double>(sample.time.ns) * 1e-9;
        const Vector3 r(residual[0], residual[1], residual[2]);
        const Vector3 filter_sigma =
            rms_on_each_axis(NavFilterOrvaneGnssIns::position_one_sigma_m(state));
        filter.receiver_agreement.position.add(time_s, r, sample_sigma, filter_sigma);
        filter.contradicted_fix.solution_sigma(sample_sigma[0]);
        // The receiver's own sigma on each axis: their root mean square would put the vertical
        // noise beyond three of it now and then.
        filter.uncovered_earth_rate.position_residual(
            time_s, agreement_residual(r, Vector3(sigmas[0], sigmas[1], sigmas[2]), filter_sigma),
            filter.epoch_settings.gnss_velocity_enabled != 0);
    }

    // A filter the left-out Earth rate has carried far beyond its sigmas takes this position's
    // residual into its velocity and tilt as well, beyond the sigmas the same update shrinks:
    // after a 20-minute stop its velocity stood 80 m/s off at 0.3 m/s, and 1.6 m/s off at
    // 0.05 m/s 50 s later, too long to be shown back before the drive ended. The receivers are
    // what it has left to go by: it aligns afresh on them.
    if (!monitor_only)
        filter.standing.receiver_position(static_cast<double>(sample.time.ns) * 1e-9);
    if (!monitor_only &&
        filter.uncovered_earth_rate.position_aided(
            sample.time.ns, NavFilterOrvaneGnssIns::cos_latitude(state),
            NavFilterOrvaneGnssIns::horizontal_sigma_m(state)))
        filter.request_realignment_after_loss();

    complete_update(filter, {.type = type,
                             .source = source,
                             .monitor_only = monitor_only,
                             .power_keys = position,
                             .errors = residual,
                             .sigmas = sigmas,
                             .entry = start.entry});
}

}  // namespace

GnssPositionModel gnss_position_ecef_model(const NavState& state, const DeltaState& delta,
                                           const Vector3& lever_arm, const Vector3& measured_ecef) {
    const Vector3 p = imu_position_ecef(state, delta);
    const Matrix3 body_to_ecef = quaternion_to_dcm(attitude_ecef_at(state, delta).value);
    const Matrix3 ecef_to_local = quaternion_to_dcm(state.level_attitude.value);
    const Matrix3 local_to_ecef = transpose(ecef_to_local);
    const Vector3 lever_arm_local = ecef_to_local * (body_to_ecef * lever_arm);
    const double dt = delta.duration;

    GnssPositionModel model;
    model.predicted_minus_measured = (p - measured_ecef) + body_to_ecef * lever_arm;
    model.position = local_to_ecef;
    model.velocity = local_to_ecef * dt;
    model.attitude = -(local_to_ecef * skew_matrix(lever_arm_local));
    model.frame_offset = body_to_ecef;
    // The device takes the accelerometer bias into the position over the interval with Δt
    // rather than Δt²/2; kept so that outputs match it.
    model.accel_bias = -(body_to_ecef * delta.mean_rotation) * dt;
    return model;
}

GnssPositionModel gnss_position_llh_model(const NavState& state, const DeltaState& delta,
                                          const Vector3& lever_arm, const Llh& measured) {
    const Vector3 p = imu_position_ecef(state, delta);
    const Matrix3 body_to_local = quaternion_to_dcm(attitude_local_at(state, delta).value);
    const Matrix3 ecef_to_local = quaternion_to_dcm(state.level_attitude.value);
    const Vector3 measured_ecef = llh_to_ecef(measured).value;
    const Vector3 lever_arm_local = body_to_local * lever_arm;
    const double dt = delta.duration;

    GnssPositionModel model;
    model.predicted_minus_measured = ecef_to_local * (p - measured_ecef) + lever_arm_local;
    model.position = Matrix3::identity();
    model.velocity = Matrix3::identity() * dt;
    model.attitude = -skew_matrix(lever_arm_local);
    model.frame_offset = body_to_local;
    model.accel_bias = -(body_to_local * delta.mean_rotation) * dt;
    return model;
}

void gnss_position_ecef_update(NavFilterOrvaneGnssIns& filter, const GnssEcefSample& sample) {
    gnss_position_update(filter, sample, MeasurementType::GnssPositionEcef, sample.value.sigma);
}

void gnss_position_llh_update(NavFilterOrvaneGnssIns& filter, const GnssLlhSample& sample) {
    gnss_position_update(filter, sample, MeasurementType::GnssPositionLlh, sample.value.sigma);
}

}  // namespace brantel_gnss_ins
