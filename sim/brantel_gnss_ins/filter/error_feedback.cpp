/*
 * Feeds the estimator's errors for one epoch back into the live solution. apply_corrections first
 * refreshes the frame attitude from the current position, then looks up each group of variables,
 * adds the error to the state and replaces the sigma with the estimated one. Estimates that are
 * not valid leave their part of the state as it was. The errors belong to the epoch copy made by
 * close_epoch, while the state they correct is the current one. The monitors for contradicted
 * fixes and uncovered Earth rate are told of the corrections on the way.
 */
#include <cmath>

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

constexpr double gyro_bias_limit = 0.01;    // rad/s
constexpr double accel_bias_limit = 0.5;    // m/s²
constexpr double clock_drift_limit = 1e-5;  // s/s

// A NaN passes through unchanged, as in the device.
double clamp_value(double value, double lo, double hi) {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

// Three neighbouring scalar estimates read as a vector. values() and sigmas() do not look at
// validity, so callers check all_valid() first or test the elements one by one.
struct Estimates3 {
    VariableEstimate e[3];
    bool all_valid() const { return e[0].valid && e[1].valid && e[2].valid; }
    Vector3 values() const { return Vector3{e[0].value, e[1].value, e[2].value}; }
    Vector3 sigmas() const { return Vector3{e[0].sigma, e[1].sigma, e[2].sigma}; }
};

}  // namespace

namespace {

Estimates3 lookup3(const MainEstimator& estimator, VariableType type, std::uint64_t epoch,
                   int first_index) {
    Estimates3 result;
    for (int i = 0; i < 3; ++i) {
        result.e[i] = estimator.get_estimate(
            VariableKey(type, epoch, static_cast<std::int16_t>(first_index + i)));
    }
    return result;
}

VariableEstimate lookup1(const MainEstimator& estimator, VariableType type, std::uint64_t epoch,
                         int index) {
    return estimator.get_estimate(VariableKey(type, epoch, static_cast<std::int16_t>(index)));
}

// The attitude the Earth-rate monitor weighs the learnt gyro biases' hold on the Earth rate at,
// with the biases' sigmas and the latitude.
void show_attitude(const NavState& state, UncoveredEarthRate& monitor) {
    if (!state.attitude.valid || !state.frame_attitude.valid || !state.position.valid ||
        !state.gyro_bias.valid)
        return;
    const Llh here =
        ecef_to_llh(NavFilterOrvaneGnssIns::lever_arm_position(state, state.position));
    // Applied right to left: the attitude takes body axes into the navigation frame, then the
    // frame attitude takes that into NED.
    const Matrix3 body_to_ned =
        quaternion_to_dcm(product(state.frame_attitude.value, state.attitude.value));
    monitor.attitude(state.time.ns, body_to_ned, here.latitude, state.gyro_bias.sigma);
}

void correct_scalar(ScalarEstimate& target, const VariableEstimate& e) {
    // An invalid estimate keeps both the old value and the old sigma. No limit is applied here,
    // unlike for the biases and the clock drift.
    if (!e.valid) return;
    target.value += e.value;
    target.sigma = e.sigma;
}

}  // namespace

void NavFilterOrvaneGnssIns::apply_corrections() {
    if (update_in_progress || !corrections_available) return;
    // Cleared before the work starts, so one set of estimates is added only once; adding it again
    // would double the correction.
    corrections_available = false;

    NavState& state = solution.state;
    const std::uint64_t epoch = next_epoch();
    // The estimates are errors at the epoch they belong to, so they are rotated with the frame
    // attitude of that epoch rather than the current one.
    const Quaternion epoch_frame = epoch_solution.state.frame_attitude.value;

    // Ring and count are copied together, because readers find new entries from the difference
    // between two counts.
    solution.aiding_summary = epoch_solution.aiding_summary;
    solution.aiding_summary_count = epoch_solution.aiding_summary_count;
    if (epoch_solution.state.gravity.valid) state.gravity = epoch_solution.state.gravity;

    // The level attitude follows the current position, so the frame attitude must be rebuilt
    // before the blocks below test or use it. This uses the position before its correction.
    const VectorEstimate<double, 3> here = lever_arm_position(state, state.position);
    if (here.valid) state.level_attitude.value = ecef_to_ned_rotation(here).value;
    if (state.frame_to_ecef.valid && state.level_attitude.valid) {
        state.frame_attitude.value = product(state.level_attitude.value, state.frame_to_ecef.value);
    }

    const Estimates3 position = lookup3(estimator, VariableType::Position, epoch, 0);
    // All three axes or none: rotating a vector with a missing component would spread the gap over
    // the other axes.
    if (position.all_valid() && state.position.valid && state.frame_to_ecef.valid &&
        state.heading_valid) {
        // The estimated error is in NED axes; the conjugate rotation takes it back into the
        // navigation frame, where the position is kept.
        state.position.value =
            state.position.value + rotate_by_conjugate(epoch_frame, position.values());
        // The stored position sigma is three times the estimated one, so 0.5 becomes 1.5. Velocity
        // below keeps its sigma unscaled.
        state.position.sigma = position.sigmas() * 3.0;
        const Vector3 c = position.values();
        contradicted_fix.correction(static_cast<double>(epoch_solution.state.time.ns) * 1e-9,
                                    {c[0], c[1], c[2]}, rms_on_each_axis(position.sigmas())[0],
                                    receiver_agreement.position.contradicting());
    }

    const Estimates3 velocity = lookup3(estimator, VariableType::Velocity, epoch, 0);
    if (velocity.all_valid() && state.velocity.valid && state.frame_attitude.valid &&
        state.heading_valid) {
        state.velocity.value =
            state.velocity.value + rotate_by_conjugate(epoch_frame, velocity.values());
        state.velocity.sigma = velocity.sigmas();
    }

    const VariableEstimate tilt0 = lookup1(estimator, VariableType::Tilt, epoch, 0);
    const VariableEstimate tilt1 = lookup1(estimator, VariableType::Tilt, epoch, 1);
    const VariableEstimate yaw = lookup1(estimator, VariableType::Yaw, epoch, 0);
    if (tilt0.valid && tilt1.valid && state.frame_attitude.valid) {
        // Tilt can be corrected without yaw; the heading error then counts as zero and the heading
        // sigmas stay as they were.
        const Vector3 r{tilt0.value, tilt1.value, yaw.valid ? yaw.value : 0.0};
        const Quaternion error_ned = rotation_vector_to_quaternion(r);
        // Conjugating by the epoch's frame attitude expresses the NED error rotation in navigation
        // frame axes, so it can be multiplied onto the attitude from the left.
        const Quaternion error_frame =
            product(product(epoch_frame.conjugate(), error_ned), epoch_frame);
        state.attitude.value = product(error_frame, state.attitude.value);
        // The monitor gets one sigma for both tilt axes, their root mean square: 0.003 and 0.004
        // give about 0.0035.
        uncovered_earth_rate.tilt_corrected(
            epoch_solution.state.time.ns, tilt0.value, tilt1.value,
            std::sqrt((tilt0.sigma * tilt0.sigma + tilt1.sigma * tilt1.sigma) / 2.0));
        state.frame_attitude.sigma[0] = tilt0.sigma;
        state.frame_attitude.sigma[1] = tilt1.sigma;
        if (yaw.valid) {
            state.heading_sigma = yaw.sigma;
            state.frame_attitude.sigma[2] = yaw.sigma;
        }
    }

    const Estimates3 gyro = lookup3(estimator, VariableType::GyroBias, epoch, 0);
    if (gyro.all_valid() && state.gyro_bias.valid) {
        for (int i = 0; i < 3; ++i) {
            state.gyro_bias.value[i] = clamp_value(state.gyro_bias.value[i] + gyro.e[i].value,
                                                   -gyro_bias_limit, gyro_bias_limit);
        }
        // The sigma is taken over even when the value was stopped at its limit.
        state.gyro_bias.sigma = gyro.sigmas();
    }
    // Runs after the tilt and gyro blocks so that the monitor sees the corrected attitude and the
    // new bias sigmas.
    show_attitude(state, uncovered_earth_rate);

    const Estimates3 accel = lookup3(estimator, VariableType::AccelBias, epoch, 0);
    if (accel.all_valid() && state.accel_bias.valid) {
        for (int i = 0; i < 3; ++i) {
            state.accel_bias.value[i] = clamp_value(state.accel_bias.value[i] + accel.e[i].value,
                                                    -accel_bias_limit, accel_bias_limit);
        }
        state.accel_bias.sigma = accel.sigmas();
    }

    const VariableEstimate drift = lookup1(estimator, VariableType::ClockDrift, epoch, 0);
    if (drift.valid) {
        solution.clock_drift.value = clamp_value(solution.clock_drift.value + drift.value,
                                                 -clock_drift_limit, clock_drift_limit);
        solution.clock_drift.sigma = drift.sigma;
    }

    for (int i = 0; i < 10; ++i) {
        FramePose& pose = solution.frame_poses[i];
        if (!pose.tracked) continue;
        // Each frame owns three consecutive indices: the frame at i = 2 uses 6, 7 and 8.
        const Estimates3 offset = lookup3(estimator, VariableType::FrameOffset, epoch, 3 * i);
        const Estimates3 rotation = lookup3(estimator, VariableType::FrameRotation, epoch, 3 * i);
        // Taken from the live settings, not from the copy frozen at the epoch. With a limit of
        // 0.25, an offset of 0.2 corrected by 0.1 stops at 0.25.
        const double limit = settings.aiding_frames[i].offset_limit;
        Vector3 r(0.0);
        for (int j = 0; j < 3; ++j) {
            // Axes stand alone here, so one valid axis is corrected even if the other two have no
            // estimate.
            if (offset.e[j].valid) {
                pose.translation[j] =
                    clamp_value(pose.translation[j] + offset.e[j].value, -limit, limit);
                pose.translation_sigma[j] = offset.e[j].sigma;
            }
            if (rotation.e[j].valid) {
                r[j] = rotation.e[j].value;
                pose.rotation_sigma[j] = rotation.e[j].sigma;
            }
        }
        // Axes without an estimate stay zero in r, so with none valid this multiplies by the
        // identity. The rotation has no limit.
        pose.rotation = product(rotation_vector_to_quaternion(r), pose.rotation);
        // Frames 6 and 7 are the two GNSS antennas; their offsets are reported as such.
        if (i == 5 || i == 6) {
            // Offsets go to records 0 and 1, their sigmas to 2 and 3. For i = 5 that means records
            // 0 and 2 with receiver id 1; for i = 6, records 1 and 3 with id 2.
            AntennaOffsetRecord& offset_record = solution.antenna_offsets[i - 5];
            AntennaOffsetRecord& sigma_record = solution.antenna_offsets[i - 5 + 2];
            offset_record.receiver_id = static_cast<std::uint8_t>(i - 4);
            sigma_record.receiver_id = static_cast<std::uint8_t>(i - 4);
            for (int j = 0; j < 3; ++j) {
                offset_record.offset[j] = static_cast<float>(pose.translation[j]);
                sigma_record.offset[j] = static_cast<float>(pose.translation_sigma[j]);
            }
            offset_record.valid_flags = 1;
            sigma_record.valid_flags = 1;
        }
    }

    correct_scalar(solution.pressure_bias,
                   lookup1(estimator, VariableType::PressureBias, epoch, 0));
    correct_scalar(solution.odometer_scale,
                   lookup1(estimator, VariableType::OdometerScale, epoch, 0));
}

}  // namespace brantel_gnss_ins
