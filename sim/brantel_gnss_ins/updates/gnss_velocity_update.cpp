/*
 * Turns one receiver velocity into a three-row factor on velocity, attitude, accelerometer bias
 * and, for a tracked frame, the antenna offset. The ECEF and north-east-down entry points share
 * one routine, which gates the sample, makes sure the variables exist, predicts the antenna
 * velocity with the matching model and fills filter.batch. That batch is shared, so nothing else
 * may use it between begin_factor and complete_update. On the way the unwhitened residual and the
 * measured velocity also feed the filter's agreement, heading and course checks.
 */
#include "sim/brantel_gnss_ins/updates/gnss_velocity_update.h"

#include <array>
#include <cmath>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"

namespace brantel_gnss_ins {

namespace {

constexpr std::int64_t half_rate_window_ns = 50'000'000;

void gnss_velocity_update(NavFilterOrvaneGnssIns& filter, const GnssVelocitySample& sample,
                          MeasurementType type) {
    const bool monitor_only =
        filter.epoch_settings.gnss_velocity_enabled == 0 || tight_coupling_active(filter);
    // The summary entry is opened and flagged before the gate, so a sample rejected below has
    // still been recorded as enabled.
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    if (!passes_gate(filter, sample.value.valid, sample.time)) return;

    const std::uint8_t source = sample.source_id;
    const bool tracking = frame_tracking(filter.epoch_settings, source);
    // The variables must exist before the factor's columns refer to them.
    for (VariableType t :
         {VariableType::Velocity, VariableType::Tilt, VariableType::Yaw, VariableType::AccelBias}) {
        ensure_variables_of_type(filter, t);
    }
    if (tracking) ensure_frame_variables(filter, VariableType::FrameOffset, source);

    const auto velocity = aiding_keys3(filter, VariableType::Velocity);
    const auto attitude = attitude_keys(filter);
    const auto accel_bias = aiding_keys3(filter, VariableType::AccelBias);
    // Source ids count from 1: source 2 owns offset indices 3 to 5. The keys are used only when
    // the frame is tracked.
    const auto offset = aiding_keys3(filter, VariableType::FrameOffset, 3 * (source - 1));

    // Room for four groups of three columns; the last stays unused without frame tracking.
    FactorColumns<12> columns;
    for (const auto& group : {velocity, attitude, accel_bias}) columns.add(group);
    if (tracking) columns.add(offset);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 3, columns.keys());

    const NavState& state = filter.epoch_solution.state;
    const DeltaState delta = filter.state_at_time(state.time, sample.time);
    const Vector3 rate = angular_rate_around(filter, sample.time);
    const Vector3 lever_arm =
        aiding_frame_lever_arm(filter.epoch_settings, filter.epoch_solution, source);
    const GnssVelocityModel model = type == MeasurementType::GnssVelocityEcef
                                        ? gnss_velocity_ecef_model(state, delta, rate, lever_arm)
                                        : gnss_velocity_ned_model(state, delta, rate, lever_arm);

    // Measured minus predicted, while the model's matrices are derivatives of the prediction, so
    // they go into the batch without a sign change.
    const Vector3 r = sample.value.value - model.predicted;
    const std::array<double, 3> residual{r[0], r[1], r[2]};
    set_residuals(batch, residual);
    set_jacobian_columns(batch, model.velocity, velocity);
    set_jacobian_columns(batch, model.attitude, attitude);
    set_jacobian_columns(batch, model.accel_bias, accel_bias);
    if (tracking) set_jacobian_columns(batch, model.frame_offset, offset);
    const std::array<double, 3> sigmas{sample.value.sigma[0], sample.value.sigma[1],
                                       sample.value.sigma[2]};
    // Scales the batch only; residual and sigmas stay in m/s for the checks and the summary below.
    batch.whiten_rows(sigmas);
    // On the residual's own axes (local or ECEF), each sigma as the root mean square of three;
    // only where the user has the solutions aid the filter (under tight coupling the velocity
    // solutions still stand for the receivers' view).
    if (filter.epoch_settings.gnss_velocity_enabled != 0) {
        const double time_s = static_cast<double>(sample.time.ns) * 1e-9;
        const Vector3 r(residual[0], residual[1], residual[2]);
        const Vector3 sample_sigma = rms_on_each_axis(Vector3(sigmas[0], sigmas[1], sigmas[2]));
        const Vector3 filter_sigma = rms_on_each_axis(state.velocity.sigma);
        filter.receiver_agreement.velocity.add(time_s, r, sample_sigma, filter_sigma);
        filter.uncovered_earth_rate.velocity_residual(
            time_s, agreement_residual(r, Vector3(sigmas[0], sigmas[1], sigmas[2]), filter_sigma));
    }
    // Not tied to monitor_only: a velocity that passed the gate feeds these checks even when it
    // does not aid the filter.
    if (filter.receiver_agreement.heading_checked()) {
        // The IMU's velocity, which its specific force integrates: in a steady turn the
        // antenna's part turns with the vehicle and leans the receiver's velocity change by
        // the lever arm over the turn's radius (1.4 deg at 0.6 m and 8 m/s in 18.8-deg/s turns).
        const Vector3 at_imu = sample.value.value - model.lever_arm_velocity;
        // The checks work on level axes, so an ECEF velocity is rotated there first; the other
        // type is along north, east, down already.
        const Vector3 level = type == MeasurementType::GnssVelocityEcef
                                  ? quaternion_rotate(state.level_attitude.value, at_imu)
                                  : at_imu;
        // One figure for all axes: sigmas of 0.1, 0.1 and 0.2 m/s give sqrt(0.06 / 3) = 0.14 m/s.
        const double sigma_m_s = rms_on_each_axis(Vector3(sigmas[0], sigmas[1], sigmas[2]))[0];
        filter.receiver_agreement.heading.add_velocity(
            source, static_cast<double>(sample.time.ns) * 1e-9, level, sigma_m_s);
        // The forward axis at the sample's time: the state is the epoch's, up to a receiver's
        // latency later, and in a turn of 18 deg/s 0.4 s are 7 deg.
        const Quaternion body_to_level =
            product(state.frame_attitude.value, state.attitude.value);
        const Vector3 forward = quaternion_rotate(body_to_level, Vector3(1.0, 0.0, 0.0));
        // The body rate about the down axis, so a positive value is a turn from north towards
        // east.
        const double turn_rate = quaternion_rotate(body_to_level, rate)[2];
        // Undoes the turn made between the sample and the epoch state: at 18 deg/s and 0.4 s this
        // is -7.2 deg, and a forward axis pointing north becomes (0.992, -0.125), slightly west of
        // north.
        const double back_rad =
            -turn_rate * static_cast<double>(state.time.ns - sample.time.ns) * 1e-9;
        const double c = std::cos(back_rad), s = std::sin(back_rad);
        filter.receiver_agreement.course.add(
            static_cast<double>(sample.time.ns) * 1e-9, level[0], level[1], sigma_m_s,
            c * forward[0] - s * forward[1], s * forward[0] + c * forward[1],
            state.heading_sigma, turn_rate);
    }

    complete_update(filter, {.type = type,
                             .source = source,
                             .monitor_only = monitor_only,
                             .power_keys = velocity,
                             .errors = residual,
                             .sigmas = sigmas,
                             .entry = start.entry});
}

}  // namespace

// All three conditions are needed: in an epoch without delta ranges or a valid clock drift the
// velocity solutions aid the filter again, if enabled.
bool tight_coupling_active(const NavFilterOrvaneGnssIns& filter) {
    return filter.epoch_settings.tight_coupling_enabled != 0 &&
           !filter.epoch_input.delta_range_sets.empty() && filter.epoch_solution.clock_drift.valid;
}

// The window is centred on the sample, so a steadily changing rate averages to its value at the
// sample time; a sample at 1.00 s uses 0.95 to 1.05 s.
Vector3 angular_rate_around(const NavFilterOrvaneGnssIns& filter, const Timestamp& time) {
    Timestamp before = time;
    Timestamp after = time;
    before.ns -= half_rate_window_ns;
    after.ns += half_rate_window_ns;
    return angular_rate_over(filter.state_at_time(before, after));
}

// Rotates the extrapolated velocity to ECEF and adds the turn rate crossed with the lever arm. The
// error variables are on local axes, so the lever-arm velocity is taken there for the attitude
// derivative and the result is rotated back to ECEF.
GnssVelocityModel gnss_velocity_ecef_model(const NavState& state, const DeltaState& delta,
                                           const Vector3& angular_rate, const Vector3& lever_arm) {
    const Vector3 u = extrapolate_velocity(state, delta).value;
    const Matrix3 frame_to_ecef = quaternion_to_dcm(state.frame_to_ecef.value);
    const Matrix3 body_to_ecef = quaternion_to_dcm(attitude_ecef_at(state, delta).value);
    const Matrix3 local_to_ecef = transpose(quaternion_to_dcm(state.level_attitude.value));
    const Vector3 lever_arm_rate = cross(angular_rate, lever_arm);
    const Vector3 a = transpose(local_to_ecef) * (body_to_ecef * lever_arm_rate);
    // The bias enters through the attitude of the epoch state, not of the sample time.
    const Quaternion epoch_body_to_ecef = [&] {
        Quaternion q = state.frame_to_ecef.value;
        quaternion_multiply(q, state.attitude.value);
        return q;
    }();

    GnssVelocityModel model;
    model.lever_arm_velocity = body_to_ecef * lever_arm_rate;
    model.predicted = frame_to_ecef * u + model.lever_arm_velocity;
    model.velocity = local_to_ecef;
    model.attitude = -(local_to_ecef * skew_matrix(a));
    // The lever-arm velocity is linear in the lever arm, so its derivative is the cross-product
    // matrix of the rate, turned to ECEF.
    model.frame_offset = body_to_ecef * skew_matrix(angular_rate);
    // Negative because a larger bias means less true acceleration; the effect grows with the time
    // carried and vanishes for a sample at the epoch state's time.
    model.accel_bias =
        -(quaternion_to_dcm(epoch_body_to_ecef) * delta.mean_rotation) * delta.duration;
    return model;
}

// Same prediction as the ECEF model, but on the axes of the error variables, so the velocity
// derivative is the identity and no final rotation is needed.
GnssVelocityModel gnss_velocity_ned_model(const NavState& state, const DeltaState& delta,
                                          const Vector3& angular_rate, const Vector3& lever_arm) {
    const Vector3 u = extrapolate_velocity(state, delta).value;
    const Matrix3 frame_to_local = quaternion_to_dcm(state.frame_attitude.value);
    const Matrix3 body_to_local = quaternion_to_dcm(attitude_local_at(state, delta).value);
    const Vector3 a = body_to_local * cross(angular_rate, lever_arm);
    const Matrix3 epoch_body_to_local = quaternion_to_dcm(attitude_local(state).value);

    GnssVelocityModel model;
    model.predicted = frame_to_local * u + a;
    model.lever_arm_velocity = a;
    model.velocity = Matrix3::identity();
    // A small rotation θ changes a by θ × a = -(a × θ), hence the minus sign.
    model.attitude = -skew_matrix(a);
    model.frame_offset = body_to_local * skew_matrix(angular_rate);
    model.accel_bias = -(epoch_body_to_local * delta.mean_rotation) * delta.duration;
    return model;
}

// The type picks the model and the rotation to level axes, so the sample's value and sigmas must
// be along ECEF axes here.
void gnss_velocity_ecef_update(NavFilterOrvaneGnssIns& filter, const GnssVelocitySample& sample) {
    gnss_velocity_update(filter, sample, MeasurementType::GnssVelocityEcef);
}

void gnss_velocity_ned_update(NavFilterOrvaneGnssIns& filter, const GnssVelocitySample& sample) {
    gnss_velocity_update(filter, sample, MeasurementType::GnssVelocityNed);
}

}  // namespace brantel_gnss_ins
