// The IMU-rate driver: reset, correction feedback, strapdown propagation, alignment, reference
// and status upkeep, the strapdown history and the two-stage epoch hand-over.
#include <cmath>

#include "sim/brantel_dev/filter/nav_filter.h"
#include "sim/brantel_dev/filter/nav_state_operations.h"
#include "sim/navigation/attitude.h"

namespace brantel_dev {

void BrantelNavFilter::imu_step(std::int64_t step_time_ns) {
    if (corrections_pending) {
        swap_summary_buffers(aiding_summary, frame_pose_output, frame_sigma_output);
    }
    if (reset_requested) staged_reset();
    if (!running) return;

    current.step_time_ns = step_time_ns;
    apply_corrections();
    propagate_strapdown();
    current.flag_pair(0).updated = 0;
    initialise_from_heading_and_vehicle_velocity();
    current.flag_pair(1).updated = 0;
    run_alignment();
    current.flag_pair(2).updated = 0;
    initialise_heading_from_magnetometer();
    current.flag_pair(3).updated = 0;
    initialise_altitude_references();
    current.flag_pair(4).updated = 0;
    add(current.correction_remainder, current.correction_step);
    update_reference_and_status();

    ++step_count;
    corrections_pending = 0;
    if (history_interval_steps != 0 && step_count % history_interval_steps == 0) {
        solution_history.push_back({step_time_ns, current.strapdown});
    }
    if (epoch_interval_steps != 0 && step_count % epoch_interval_steps == 0 && !epoch_pending) {
        epoch_stage = 1;
    }
    advance_epoch_stage();
}

namespace {

bool finite(const Vector3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A sample whose numbers are not finite is no sample: integrating it would leave a solution
// of NaN that still claims to be valid.
bool complete(const Navigation::ImuSample& sample) {
    return sample.time.valid && sample.acceleration.valid && sample.angular_rate.valid &&
           finite(sample.acceleration.value) && finite(sample.angular_rate.value);
}

}  // namespace

void BrantelNavFilter::propagate_strapdown() {
    live.set_window_lengths(configured.imu_rate_hz, configured.averaging_rate_hz,
                            configured.vibration_rate_hz);
    const Navigation::ImuSample& sample =
        configured.use_conditioned_imu ? live.conditioned_imu : live.raw_imu;
    NavState& sd = current.strapdown;

    if (!sd.time.valid && complete(sample)) {
        sd.time = sample.time;
        sd.time.valid = true;
    }
    // The velocity change of `epoch_delta` is the specific force integrated since the epoch in
    // the body axes of the epoch: it started at the identity attitude without gravity.
    if (!sd.attitude.valid && configured.levelling_enabled && complete(live.conditioned_imu) &&
        current.epoch_delta.duration >= 0.19) {
        sd.attitude = Navigation::leveling_attitude(current.epoch_delta.velocity);
        const double sigma = configured.levelling_sigma;
        sd.attitude.sigma = Vector3{sigma, sigma, sigma};
        // The device levels on its first epoch wherever it is. Inside a turn the force it
        // takes for gravity leans by the centripetal acceleration (roll 12 deg off at 10 m/s
        // and 12 deg/s) at the levelling's sigma; a heading given then hides nothing of it.
        // Its outputs wait for the receivers to confirm the navigation, as after a heading from
        // the course, which the filter corrects the tilt by meanwhile.
        // Only velocity solutions that aid the filter confirm it.
        if (in_use.gnss_velocity_enabled != 0 && turning_too_fast_to_level())
            receiver_agreement.course_heading_set();
    }
    if (!sd.heading_valid() && sd.attitude.valid && heading_through_loss) {
        set_heading(sd, heading_through_loss->yaw_rad, heading_through_loss->sigma_rad, true);
        heading_through_loss.reset();
        // Only velocity solutions that aid the filter judge the levelling under it.
        if (in_use.gnss_velocity_enabled != 0) receiver_agreement.kept_heading_set();
    }
    if (!sd.heading_valid() && sd.attitude.valid && configured.initial_heading.valid &&
        !heading_from_course_after_loss) {
        set_heading(sd, configured.initial_heading.heading, configured.initial_heading.sigma, true);
    }
    if (!complete(sample) || sample.time.ns <= sd.time.ns) return;

    Navigation::ImuSample input;
    input.time = sample.time;
    input.acceleration = {sample.acceleration.value - current.accel_bias.value,
                          sample.acceleration.sigma,
                          sample.acceleration.valid && current.accel_bias.valid};
    input.angular_rate = {sample.angular_rate.value - current.gyro_bias.value,
                          sample.angular_rate.sigma,
                          sample.angular_rate.valid && current.gyro_bias.valid};
    input.dt = seconds_between_ns(sd.time.ns, sample.time.ns);

    // Gravity reaches the local frame through the NED frame at the position. Until the first
    // epoch has set that frame there is no such rotation, and gravity is not known.
    const AttitudeEstimate ned_to_local{current.ned_frame.rotation.conjugate(), Vector3(0),
                                        current.ned_frame.tracked};
    const VectorEstimate3 gravity = rotate_vector_estimate(ned_to_local, current.gravity);
    propagate(sd, input, gravity);
    propagate(current.epoch_delta, input, zero_vector_estimate);
    if (input.acceleration.valid && input.angular_rate.valid)
        standing_drift.imu_step(static_cast<double>(sample.time.ns) * 1e-9,
                                input.acceleration.value, input.angular_rate.value, input.dt);
    watch_for_realignment(static_cast<double>(sample.time.ns) * 1e-9, input);
}

void BrantelNavFilter::advance_epoch_stage() {
    const std::int64_t now = current.step_time_ns;
    if (epoch_stage == 1) {
        for (std::uint8_t id = 1; id <= 4; ++id) {
            if (live.has_source(id)) current.frame_last_seen_ns[id - 1] = now;
        }
        for (std::size_t i = 0; i < solution_history.size(); ++i) {
            epoch_solution_history.push_back(solution_history.at(i));
        }
        for (std::size_t i = 0; i < correction_history.size(); ++i) {
            epoch_correction_history.push_back(correction_history.at(i));
        }
        solution_history.clear();
        correction_history.clear();
        in_use = configured;
        epoch_stage = 2;
    } else if (epoch_stage == 2) {
        epoch = current;
        epoch_interval_ns = now - epoch_time_ns;
        epoch_time_ns = now;
        epoch_input_overflow = live.overflow_mask();
        epoch_input = live;
        live.clear_aiding_inputs();
        clear_delta(current.epoch_delta);
        for (int i = 0; i < 5; ++i) current.flag_pair(i).epoch_pending = 1;
        apply_adaptive_level();
        epoch_stage = 0;
        epoch_pending = 1;
    }
}

}  // namespace brantel_dev
