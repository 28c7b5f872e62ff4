#include <cmath>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

constexpr std::int64_t steps_per_strapdown_record = 5;
constexpr std::int64_t nominal_step_ns = 10'000'000;
constexpr std::int64_t epoch_slot_ns = 10'000'000;
constexpr std::int64_t slots_per_epoch = 20;
constexpr std::int64_t minimum_epoch_gps_span_ns = 100'000'000;

}  // namespace

void NavFilterOrvaneGnssIns::imu_step(std::int64_t t_ns) {
    imu_step_count += 1;
    solution.time = t_ns;

    if (reset_requested && !update_in_progress) reset_filter();

    if (running) {
        run_alignment();
        apply_corrections();
        propagate_strapdown();

        if (imu_step_count % steps_per_strapdown_record == 0) {
            strapdown_records.push_back(solution.state.delta);
            if (!solution.state.attitude.valid)
                quaternion_multiply(turned_before_levelling, solution.state.delta.rotation);
            solution.state.delta.reset();
        }

        if (!update_pending && !update_in_progress) {
            bool close = false;
            if (clock_valid() && imu_step_count > 10) {
                const std::int64_t g1 = clock_model->to_gps_time(t_ns);
                const std::int64_t g0 =
                    clock_model->to_gps_time(t_ns - imu_step_count * nominal_step_ns);
                // The last 10-ms slot before a 0.2-s GPS boundary closes the epoch, provided
                // at least 0.1 s of GPS time has passed; the count bounds a missed slot.
                const bool in_last_slot =
                    (g1 / epoch_slot_ns) % slots_per_epoch >= slots_per_epoch - 1;
                close =
                    (g1 - g0 >= minimum_epoch_gps_span_ns && in_last_slot) || imu_step_count > 22;
            } else {
                close = imu_step_count >= 20;
            }
            if (close) {
                close_epoch();
                imu_step_count = 0;
            }
        }
    }

    update_filter_status();
    check_tilt_at_rest();
}

// Outside full navigation no receiver velocity holds the tilt: the accelerometers judge it. A
// tilt they contradict stays judged into full navigation: the levelling left it under a sigma too
// small for the receivers' velocities to pull it in (a braking start taken for a lean: still 2 deg
// off at 0.18 deg ten seconds into navigation), and until a steady second agrees the tilt is not
// held. The force is the IMU's own, the bias estimate left out: the receivers' velocities show
// the filter a leaned force, and it learns what of the lean the tilt sigma will not take as an
// accelerometer bias (0.35 m/s^2 for those 2 deg, against a true one of 1e-3), after which the
// force it corrects always agrees with its tilt. What a true bias leans the force by lies within
// the levelling's lean.
void NavFilterOrvaneGnssIns::check_tilt_at_rest() {
    const NavState& s = solution.state;
    const bool held_by_receivers =
        solution.filter_state == filter_mode_full_nav && !tilt_at_rest.contradicted();
    const bool judging =
        s.attitude.valid && s.frame_attitude.valid && s.time.valid && !held_by_receivers;
    Quaternion b = s.frame_attitude.value;
    quaternion_multiply(b, s.attitude.value);
    const Vector3 down_body = rotate_by_conjugate(b, Vector3(0.0, 0.0, 1.0));
    const Vector3 f = s.specific_force.value + s.accel_bias.value;
    const Vector3& w = s.angular_rate.value;
    const double tilt_sigma =
        std::sqrt(s.frame_attitude.sigma[0] * s.frame_attitude.sigma[0] +
                  s.frame_attitude.sigma[1] * s.frame_attitude.sigma[1]);
    tilt_at_rest.add(static_cast<double>(s.time.ns) * 1e-9, {f[0], f[1], f[2]},
                     std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]),
                     {down_body[0], down_body[1], down_body[2]}, tilt_sigma, judging);
}

void NavFilterOrvaneGnssIns::propagate_strapdown() {
    ImuVibrationMonitor& monitor = input.monitor;
    monitor.configure_windows(settings.imu_rate, settings.mean_window_rate,
                              settings.spread_window_rate);

    monitor.tau = settings.vibration_tau;

    const ImuSample sample = alignment_sample();
    if (!sample.time.valid || !sample.acceleration.valid || !sample.angular_rate.valid ||
        sample.time.ns <= solution.state.time.ns) {
        return;
    }
    // One non-finite sample would leave NaN in the attitude for good; such a sample is
    // counted and passed over like an invalid one.
    if (!all_finite(sample.acceleration.value) || !all_finite(sample.angular_rate.value) ||
        !std::isfinite(sample.dt)) {
        ++rejected_imu_samples;
        return;
    }
    solution.state.propagate(sample);
    standing.imu_step(static_cast<double>(sample.time.ns) * 1e-9,
                      solution.state.specific_force.value, solution.state.angular_rate.value,
                      sample.dt);
    check_heading_with(sample);
}

void NavFilterOrvaneGnssIns::check_heading_with(const ImuSample& sample) {
    const NavState& state = solution.state;
    // Levelled and waiting for a heading, the check follows the direction of travel, which needs
    // none: a course taken later is judged by whether the vehicle drove off backing.
    const bool awaiting_heading = !state.heading_valid;
    if (!(receiver_agreement.heading_checked() || awaiting_heading) ||
        !state.frame_attitude.valid || !state.attitude.valid)
        return;
    const Quaternion body_to_level = product(state.frame_attitude.value, state.attitude.value);
    receiver_agreement.heading.add_imu(
        static_cast<double>(sample.time.ns) * 1e-9,
        quaternion_rotate(body_to_level, sample.acceleration.value * sample.dt),
        quaternion_rotate(body_to_level, Vector3(1.0, 0.0, 0.0)));
    if (awaiting_heading) {
        follow_travel_while_aligning();
        return;
    }
    // A course taken while the vehicle backed leaves the filter half a turn off, which its
    // updates cannot turn back: once the vehicle drives forward a new alignment takes the
    // course as it is then.
    if (receiver_agreement.course_taken_backing_now_forward(settings.course_speed_threshold))
        request_realignment();
}

// The receivers' latest velocity, which the updates pass to the check only once a heading is
// taken. The NED velocity where it came, the ECEF one turned to the local level otherwise.
void NavFilterOrvaneGnssIns::follow_travel_while_aligning() {
    const NavState& state = solution.state;
    const QueuedVectorSample* queued = nullptr;
    Vector3 level(0.0);
    if (input.gnss_ned_velocity.size() > 0 && input.gnss_ned_velocity.back().sample.value.valid) {
        queued = &input.gnss_ned_velocity.back();
        level = queued->sample.value.value;
    } else if (input.gnss_ecef_velocity.size() > 0 &&
               input.gnss_ecef_velocity.back().sample.value.valid && state.level_attitude.valid) {
        queued = &input.gnss_ecef_velocity.back();
        level = quaternion_rotate(state.level_attitude.value, queued->sample.value.value);
    }
    if (queued == nullptr || !queued->sample.time.valid) return;
    receiver_agreement.heading.add_velocity(
        queued->sample.source_id, static_cast<double>(queued->sample.time.ns) * 1e-9, level,
        Navigation::rms_on_each_axis(queued->sample.value.sigma)[0]);
}

}  // namespace brantel_gnss_ins
