/*
 * Forms a three-row factor from a velocity measured in a vehicle-mounted sensor's own frame, with
 * an optional odometer scale. The epoch velocity is carried to the sample time, turned into body
 * axes, moved to the sensor by the lever-arm rate and finally turned into the sensor frame. The
 * update first ensures each variable that its rows will name, then lists the columns, and fills
 * exactly those listed; frame rotation and scale join under the same conditions in both places.
 */
#include "sim/brantel_gnss_ins/updates/vehicle_velocity_update.h"

#include <array>

#include "sim/brantel_gnss_ins/aiding/aiding_geometry.h"
#include "sim/brantel_gnss_ins/aiding/aiding_summary.h"
#include "sim/brantel_gnss_ins/aiding/aiding_update.h"
#include "sim/brantel_gnss_ins/updates/gnss_velocity_update.h"

namespace brantel_gnss_ins {

Quaternion aiding_frame_rotation(const FilterSettings& settings, const NavSolution& solution,
                                 std::uint8_t source) {
    Quaternion rotation;
    const AidingFrame* frame = aiding_frame_of(settings, source);
    if (frame == nullptr) return rotation;
    const FramePose configured = frame_pose_from_aiding_frame(*frame);
    if (configured.tracked) rotation = configured.rotation;
    // The index source − 1 is formed only after a frame was found for the source, so the early
    // return above must stay ahead of it.
    const FramePose& estimated = solution.frame_poses[source - 1];
    if (estimated.tracked) {
        Quaternion combined = estimated.rotation;
        // The estimated rotation stands on the left and the configured one on the right, so a
        // vector in the sensor frame meets the configured mounting first and the estimated
        // correction second. Rotations do not commute, so swapping them changes the result.
        quaternion_multiply(combined, rotation);
        rotation = combined;
    }
    return rotation;
}

VehicleVelocityModel vehicle_velocity_model(const NavState& state, const DeltaState& delta,
                                            const Vector3& angular_rate, const Vector3& lever_arm,
                                            const Quaternion& frame_rotation) {
    const Vector3 velocity_frame = extrapolate_velocity(state, delta).value;
    // The IMU rotation since the epoch is appended on the right, as it is expressed in the body
    // axes of the epoch.
    Quaternion body_now = state.attitude.value;
    quaternion_multiply(body_now, delta.rotation);
    const Vector3 velocity_body = rotate_by_conjugate(body_now, velocity_frame);
    const Quaternion body_to_local = attitude_local_at(state, delta).value;
    const Matrix3 local_from_body = quaternion_to_dcm(body_to_local);
    // Velocity that turning gives the sensor: 0.5 rad/s about the third axis with the sensor 2 m
    // along the first gives 1 m/s along the second.
    const Vector3 lever_arm_rate = cross(angular_rate, lever_arm);
    Quaternion frame_to_local = body_to_local;
    quaternion_multiply(frame_to_local, frame_rotation);
    const Matrix3 body_from_frame_t = transpose(quaternion_to_dcm(frame_rotation));

    VehicleVelocityModel model;
    model.origin_velocity_body = velocity_body + lever_arm_rate;
    model.predicted = rotate_by_conjugate(frame_rotation, model.origin_velocity_body);
    model.velocity = transpose(local_from_body);
    // The device's attitude columns are built from the lever-arm velocity alone.
    model.attitude = transpose(quaternion_to_dcm(frame_to_local)) *
                     skew_matrix(local_from_body * lever_arm_rate);
    model.frame_rotation = body_from_frame_t * skew_matrix(model.origin_velocity_body);
    return model;
}

void vehicle_velocity_update(NavFilterOrvaneGnssIns& filter, const VehicleVelocitySample& sample,
                             bool odometer, bool monitor_only) {
    const SummaryStart start = begin_aiding_summary(filter, sample);
    start.entry->indicator |= measurement_enabled;
    if (!passes_gate(filter, sample.value.valid, sample.time)) return;

    const std::uint8_t source = sample.source_id;
    const bool tracking = frame_tracking(filter.epoch_settings, source);
    ensure_variables_of_type(filter, VariableType::Tilt);
    ensure_variables_of_type(filter, VariableType::Yaw);
    ensure_variables_of_type(filter, VariableType::Velocity);
    if (tracking) ensure_frame_variables(filter, VariableType::FrameRotation, source);
    const VariableKey scale_key = aiding_key(filter, VariableType::OdometerScale, 0);
    // Tested by key so that the scale prior is added when the variable is missing and not repeated
    // for each sample.
    if (odometer && !filter.estimator.has_variable(scale_key))
        add_variable_prior(filter, scale_key, filter.epoch_settings.odometer_scale_prior_sigma);

    const auto attitude = attitude_keys(filter);
    const auto velocity = aiding_keys3(filter, VariableType::Velocity);
    // Source 2 gets indices 3, 4 and 5. These keys are put to use only when the frame is tracked.
    const auto rotation = aiding_keys3(filter, VariableType::FrameRotation, 3 * (source - 1));
    // The capacity of 10 is the largest case: three attitude, three velocity and three
    // frame-rotation columns plus the scale.
    FactorColumns<10> columns;
    columns.add(attitude);
    columns.add(velocity);
    if (tracking) columns.add(rotation);
    if (odometer) columns.add(scale_key);
    FactorBatch& batch = filter.batch;
    begin_factor(batch, 3, columns.keys());

    const ScalarEstimate& scale = filter.epoch_solution.odometer_scale;
    // The scale is a fractional error taken off the measurement: 0.02 turns a reading of 10 m/s
    // into 9.8 m/s. Without an odometer or a valid estimate the reading is used as it stands.
    const double c = odometer && scale.valid ? 1.0 - scale.value : 1.0;
    const NavState& state = filter.epoch_solution.state;
    const VehicleVelocityModel model = vehicle_velocity_model(
        state, filter.state_at_time(state.time, sample.time),
        angular_rate_around(filter, sample.time),
        aiding_frame_lever_arm(filter.epoch_settings, filter.epoch_solution, source),
        aiding_frame_rotation(filter.epoch_settings, filter.epoch_solution, source));

    const Vector3& m = sample.value.value;
    const std::array<double, 3> residual{c * m[0] - model.predicted[0],
                                         c * m[1] - model.predicted[1],
                                         c * m[2] - model.predicted[2]};
    set_residuals(batch, residual);
    set_jacobian_columns(batch, model.attitude, attitude);
    set_jacobian_columns(batch, model.velocity, velocity);
    if (tracking) set_jacobian_columns(batch, model.frame_rotation, rotation);
    if (odometer) {
        // The residual drops by m for each unit of scale, so the column is +m: at 10 m/s a scale
        // change of 0.01 moves it by 0.1 m/s. At standstill the column is zero and the sample says
        // nothing about scale.
        for (std::size_t r = 0; r < 3; ++r)
            batch.column_entry(scale_key, r) = m[static_cast<int>(r)];
    }

    const std::array<double, 3> sigmas{sample.value.sigma[0], sample.value.sigma[1],
                                       sample.value.sigma[2]};
    complete_update(filter, {.type = MeasurementType::VehicleVelocity,
                             .source = source,
                             .monitor_only = monitor_only,
                             .errors = residual,
                             .sigmas = sigmas,
                             .entry = start.entry,
                             .may_flag_high_residual = false});
}

}  // namespace brantel_gnss_ins
