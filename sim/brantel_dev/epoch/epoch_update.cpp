// The 5-Hz epoch update: process factors, on-demand variables and priors, one factor per aiding
// sample, removal of silent frames, the solve and its read-out into the corrections.
#include <array>

#include "sim/brantel_dev/epoch/epoch_terms.h"
#include "sim/brantel_dev/filter/nav_filter.h"

namespace brantel_dev {

namespace {

constexpr std::int64_t frame_silence_limit_ns = 10'000'000'000;

template <class Ring, class Update>
void for_each_sample(const Ring& ring, Update update) {
    for (std::size_t i = 0; i < ring.size(); ++i) update(ring.at(i));
}

}  // namespace

// Does nothing until epoch_pending is set. The order matters: variables are created before the
// factors that refer to them, factors go in before the solve, and the corrections are read after
// it.
void BrantelNavFilter::update_step() {
    if (!epoch_pending) return;
    fit_gps_clock();
    add_process_factors();
    // Whatever the process factors did not carry to this epoch (after a failed solve, or an
    // epoch without IMU time) would otherwise stay beside the fresh set until the estimator is
    // full.
    marginalise_orphans();
    add_bias_priors();
    // The shared attitude and bias helpers skip columns whose variable does not exist, so one
    // created after add_aiding_factors would get nothing through them from this epoch's samples.
    create_sensor_aiding_variables();
    create_aiding_variables();
    create_magnetometer_variables();
    add_pressure_bias_variable();
    add_accel_bias_prior();
    add_aiding_factors();
    for (int i = 0; i < 5; ++i) current.flag_pair(i) = {0, 1};
    remove_silent_frame_variables();
    estimator.solve_and_keep();
    read_navigation_corrections();
    read_bias_and_frame_corrections();
    if (const auto* bias = estimate_at_epoch(VariableType::PressureBias, 0)) {
        corrections.pressure_reference = {bias->value, bias->sigma, true};
    } else {
        // Only the flag is cleared; value and sigma keep their old contents, so test valid before
        // reading them.
        corrections.pressure_reference.valid = false;
    }
    // The last sample in the ring sets this correction, as measured altitude minus the epoch's:
    // 120.0 m against 118.5 m gives +1.5 m. Samples in pressure2_inputs do not count here.
    if (!epoch_input.pressure_inputs.empty()) {
        corrections.barometric_altitude.value =
            pressure_altitude(epoch_input.pressure_inputs.back().sample.value.value) -
            epoch.barometric_altitude.value;
        corrections.barometric_altitude.valid = true;
    } else {
        corrections.barometric_altitude.valid = false;
    }
    write_frame_outputs();
    update_local_frames();
    // Set after the corrections above are written; with epoch_pending cleared, a further call
    // returns at once until a new epoch is flagged.
    corrections_pending = 1;
    epoch_pending = 0;
}

// Creates the bias at 0 with the configured reference sigma, once a valid reference exists and
// pressure is on with at least one sensor. While the variable exists, later epochs leave it alone.
void BrantelNavFilter::add_pressure_bias_variable() {
    if (variable_exists(VariableType::PressureBias) || !epoch.pressure_reference.valid ||
        !in_use.pressure_enabled || !(in_use.pressure1_enabled || in_use.pressure2_enabled)) {
        return;
    }
    estimator.add_variable(epoch_key(VariableType::PressureBias, 0, epoch.step_time_ns), 0,
                           in_use.pressure_reference_sigma);
}

void BrantelNavFilter::add_accel_bias_prior() {
    if (!variable_exists(VariableType::AccelBias)) return;
    const double s = in_use.accel_bias_limit;
    const double w = s > 0 ? 1.0 / s : 0.0;
    Navigation::TimedFactorBatch<3, 3> batch;
    for (int i = 0; i < 3; ++i) {
        std::array<double, 3> col{};
        col[static_cast<std::size_t>(i)] = w;
        batch.append(epoch_key(VariableType::AccelBias, i, epoch.step_time_ns), col);
        batch.residual[static_cast<std::size_t>(i)] = -epoch.accel_bias.value[i] * w;
    }
    estimator.add_factor(batch);
}

// Switches act in two ways: the heading, vehicle-velocity, first magnetometer and first pressure
// rings are skipped when not in use, while the GNSS and second-sensor rings are walked regardless,
// with the switch handed on as the last argument.
void BrantelNavFilter::add_aiding_factors() {
    const SensorInput& in = epoch_input;
    const FilterSettings& s = in_use;
    gravity_tilt_update(s.vert_gyro_enabled != 0);
    if (s.ext_heading_enabled) {
        for_each_sample(in.heading_inputs,
                        [this](const QueuedHeading& q) { external_heading_update(q, true); });
    }
    if (s.vehicle_velocity_enabled) {
        for_each_sample(in.vehicle_velocity_inputs,
                        [this](const QueuedVector& q) { vehicle_velocity_update(q, true); });
    }
    if (s.angular_zupt_enabled) angular_zupt_update(true);
    const bool position = s.gnss_position_enabled != 0;
    const bool velocity = s.gnss_velocity_enabled != 0;
    for_each_sample(in.position_inputs, [this, position](const QueuedLlh& q) {
        gnss_position_llh_update(q, position);
    });
    for_each_sample(in.velocity_inputs, [this, velocity](const QueuedVector& q) {
        gnss_velocity_ned_update(q, velocity);
    });
    for_each_sample(in.position2_inputs, [this, position](const QueuedLlh& q) {
        gnss_position_ecef_update(q, position);
    });
    for_each_sample(in.velocity2_inputs, [this, velocity](const QueuedVector& q) {
        gnss_velocity_ecef_update(q, velocity);
    });
    // With both magnetometers switched on neither is used; the second ring is still walked.
    if (s.magnetometer_enabled && !s.magnetometer2_enabled) {
        for_each_sample(in.magnetometer_inputs,
                        [this](const QueuedVector& q) { magnetometer_update(q, true); });
    }
    const bool second_magnetometer = !s.magnetometer_enabled && s.magnetometer2_enabled;
    for_each_sample(in.magnetometer2_inputs, [this, second_magnetometer](const QueuedVector& q) {
        magnetometer_update(q, second_magnetometer);
    });
    if (s.pressure1_enabled) {
        for_each_sample(in.pressure_inputs,
                        [this](const QueuedScalar& q) { pressure_update(q, true); });
    }
    // Unlike the magnetometers, the first sensor wins when both are on: its samples get true
    // above, the second's get false here.
    const bool second_pressure = !s.pressure1_enabled && s.pressure2_enabled;
    for_each_sample(in.pressure2_inputs, [this, second_pressure](const QueuedScalar& q) {
        pressure_update(q, second_pressure);
    });
}

void BrantelNavFilter::remove_silent_frame_variables() {
    std::array<Navigation::TimedVariableKey, 64> list{};
    std::size_t n = 0;
    for (int f = 1; f <= aiding_frame_count; ++f) {
        const std::int64_t seen = epoch.frame_last_seen_ns[f - 1];
        // A frame with no time of at least 1 ns is kept. The comparison is strict: a frame last
        // seen at 5.0 s stays at 15.0 s and goes at 15.2 s, the next 5-Hz epoch.
        if (seen < 1 || !(seen + frame_silence_limit_ns < epoch.step_time_ns)) continue;
        // A frame owns three consecutive indices in each kind: frame 2 has 3 to 5.
        const int first = 3 * (f - 1);
        for (std::size_t k = 0; k < estimator.variable_count(); ++k) {
            const auto& key = estimator.key_at(k);
            const bool frame_kind =
                key.type == static_cast<std::int32_t>(VariableType::FrameRotation) ||
                key.type == static_cast<std::int32_t>(VariableType::FrameOffset);
            if (frame_kind && key.index >= first && key.index < first + 3) list[n++] = key;
        }
    }
    // The keys were read from the estimator, so they name existing variables. The result is the
    // count taken off the end below, so nothing may be added in between.
    const auto placed =
        estimator.add_variables(std::span<const Navigation::TimedVariableKey>(list.data(), n));
    if (placed > 0) {
        estimator.triangularize();
        estimator.remove_last_variables(static_cast<std::size_t>(placed));
    }
}

// Pushes a pose and a sigma entry together for each tracked frame, so both outputs gain the same
// frames in the same order.
void BrantelNavFilter::write_frame_outputs() {
    for (std::uint8_t f = 1; f <= aiding_frame_count; ++f) {
        const FramePose& frame = epoch.frames[f - 1];
        if (!frame.tracked) continue;
        FramePoseOutput pose;
        FrameSigmaOutput sigma;
        pose.frame_id = f;
        sigma.frame_id = f;
        const double rotation[4] = {frame.rotation.w, frame.rotation.x, frame.rotation.y,
                                    frame.rotation.z};
        for (int i = 0; i < 3; ++i) {
            pose.translation[i] = static_cast<float>(frame.translation[i]);
            sigma.translation_sigma[i] = static_cast<float>(frame.translation_sigma[i]);
            sigma.rotation_sigma[i] = static_cast<float>(frame.rotation_sigma[i]);
        }
        for (int i = 0; i < 4; ++i) pose.rotation[i] = static_cast<float>(rotation[i]);
        frame_pose_output.collecting().push_back(pose);
        frame_sigma_output.collecting().push_back(sigma);
    }
}

}  // namespace brantel_dev
