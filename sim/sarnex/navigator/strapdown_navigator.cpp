/*
 * Advances an inertial navigation solution by one sample per call: increments are freed of
 * estimated sensor errors, integrated in ECEF axes, and adjusted by delayed filter corrections.
 * Two forms of the solution exist side by side: the corrected record, which the next step starts
 * from, and a smoothed copy that only feeds the outputs. strapdown_initialize comes before the
 * first strapdown_step, and steps follow in time order. While the mode is below 3, each step also
 * runs the alignment code before integrating.
 */
#include "sim/sarnex/navigator/strapdown_navigator.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "sim/sarnex/kernels/geometry/geodetic.h"
#include "sim/sarnex/kernels/geometry/rotations.h"
#include "sim/sarnex/kernels/geometry/vector_geometry.h"
#include "sim/sarnex/navigator/local_level.h"
#include "sim/sarnex/navigator/matrix3.h"

namespace sarnex {
namespace {

using m3::Mat;
using m3::Vec;

// First slots of the groups read in this way: 1 accelerometer bias, 4 gyro bias, 21 and 24
// adjustments to the two antenna lever arms, 27 accelerometer scale, 30 gyro scale.
Vec slots3(const SensorErrorRecord& record, std::size_t first) {
    return {record[first], record[first + 1], record[first + 2]};
}

Vec bus3(const InertialDataBus& bus, std::size_t first) {
    return {bus[first], bus[first + 1], bus[first + 2]};
}

void put3(NavigatorOutput& out, std::size_t first, const Vec& v) {
    out[first] = v[0];
    out[first + 1] = v[1];
    out[first + 2] = v[2];
}

// The mode is stored as the first raw byte of a double, not as its numeric value. Zeroing the
// entry first clears the other seven bytes, and navigator_output_mode reads the byte back the same
// way.
void write_mode_byte(NavigatorOutput& out, std::uint8_t mode) {
    out[navigator_mode_entry] = 0.0;
    std::memcpy(&out[navigator_mode_entry], &mode, 1);
}

// Keeps a velocity below mode 3 inside ±100000 (the aid may hand over anything).
void wrap_velocity(Vec& velocity) {
    for (double& v : velocity) {
        // 150000 becomes -50000; a value of exactly 100000 is left alone.
        if (v > 100000.0) {
            v -= 200000.0;
        } else if (v < -100000.0) {
            v += 200000.0;
        }
    }
}

// Integrates one step of velocity, position and attitude. dt must be above 0, because the mean
// rates are divided by it; strapdown_step checks this before calling.
void mechanise(HistoryRecord& record, const Vec& dtheta, const Vec& dv, double dt,
               const LocalFrameRecord& local_frame, double bus_time) {
    // Copies of the values at the start of the step: the formulas below need them after the record
    // has been partly overwritten.
    const Mat a = record.attitude;
    const Vec v = record.velocity;
    const Mat w = m3::scale(dt, m3::skew(local_frame.earth_rate_ecef_radps));
    const Mat theta = m3::skew(dtheta);

    // The velocity increment turned into ECEF, plus gravity over dt, minus the Coriolis term. w
    // already contains dt, so 2·w·v needs no further factor.
    const Vec dv_e = m3::sub(m3::add(m3::mul(a, dv), m3::scale(dt, local_frame.gravity_ecef_mps2)),
                             m3::scale(2.0, m3::mul(w, v)));
    // Gravity and Coriolis are included, so this is the rate of change of the ECEF velocity, not
    // the force the accelerometers sense.
    record.acceleration = m3::scale(1.0 / dt, dv_e);
    record.angular_rate = m3::scale(1.0 / dt, m3::mul(a, dtheta));
    if (record.mode == 3) {
        // Uses the mean velocity of the step: v = 10, dv_e = 2 and dt = 0.01 move the position by
        // 0.01 * 11 = 0.11. Outside mode 3 the position is left as it stands.
        record.position = m3::add(record.position, m3::scale(dt, m3::add(v, m3::scale(0.5, dv_e))));
    }
    record.velocity = m3::add(v, dv_e);

    // The body's turn multiplies on the right and the Earth's on the left, because the attitude
    // takes body axes to ECEF axes.
    const Mat d = m3::sub(m3::mul(a, theta), m3::mul(w, a));
    Mat updated = m3::add(m3::add(a, d), m3::scale(0.5, m3::mul(d, theta)));
    updated = m3::add(updated, m3::scale(0.5, m3::mul(w, m3::mul(w, a))));
    // The truncated series is not an exact rotation; without this step the error would build up
    // from sample to sample.
    record.attitude = m3::orthonormalise_once(updated);
    // Taken from the bus instead of adding dt, so rounding errors do not accumulate in the time.
    record.time = bus_time;
}

// turned ← turned·(I + Θ + Θ²/2): the body's turn since the first sample grows by this step's.
void add_turn(Mat& turned, const Vec& dtheta) {
    const Mat theta = m3::skew(dtheta);
    const Mat step = m3::add(m3::add(m3::identity(), theta), m3::scale(0.5, m3::mul(theta, theta)));
    turned = m3::orthonormalise_once(m3::mul(turned, step));
}

void apply_correction(StrapdownState& state, HistoryRecord& record,
                      const LocalFrameRecord& local_frame, const SensorErrorRecord& errors,
                      const CorrectionRecord& correction) {
    // The correction refers to time t_c and is used once, when the record is at least 0.3 s and
    // less than 0.6 s past it. One for 10.0 can be taken from 10.3 until just before 10.6; after
    // that it is dropped. last_correction_time keeps the same one from being applied on the next
    // step.
    const double t_c = correction[0];
    const double age = record.time - t_c;
    // Every comparison fails for a NaN time, so such a correction is never applied.
    if (!(t_c > state.last_correction_time && record.time >= t_c + 0.3 && age > 0.0 && age < 0.6)) {
        return;
    }
    const Vec attitude = {correction[1], correction[2], correction[3]};
    const Vec position = {correction[4], correction[5], correction[6]};
    const Vec velocity = {correction[7], correction[8], correction[9]};
    const Mat a = record.attitude;

    // The position error found at t_c has grown with the velocity error since then: 1.0 m and 0.2
    // m/s at an age of 0.3 s give 1.06 m.
    state.position_correction = m3::add(position, m3::scale(age, velocity));
    const Vec bias_change = m3::sub(slots3(state.estimate_latest, 1), slots3(errors, 1));
    // The gravity term covers the attitude correction: turning the sensed force, taken here as the
    // opposite of gravity, changes the velocity gathered over the age.
    state.velocity_correction =
        m3::sub(m3::sub(velocity, m3::scale(age, m3::mul(a, bias_change))),
                m3::scale(age, m3::cross(attitude, local_frame.gravity_ecef_mps2)));
    state.attitude_correction = attitude;
    state.body_rotation_correction =
        m3::scale(age, m3::sub(slots3(errors, 4), slots3(state.estimate_latest, 4)));

    // The attitude correction is expressed in ECEF axes and multiplies on the left; the rotation
    // in body axes multiplies on the right.
    record.attitude = m3::mul(m3::mul(m3::identity_plus_skew(state.attitude_correction), a),
                              m3::identity_plus_skew(state.body_rotation_correction));
    record.position = m3::add(record.position, state.position_correction);
    record.velocity = m3::add(record.velocity, state.velocity_correction);

    state.last_correction_time = t_c;
    // Replaced only now, because the differences above need the previous estimate.
    state.estimate_latest = errors;
    // The count has to be saved before it is cleared: it is the number of steps over which the
    // output is eased after this correction.
    state.steps_between_corrections = state.steps_since_correction;
    state.steps_since_correction = 0.0;
}

}  // namespace

std::uint8_t navigator_output_mode(const NavigatorOutput& output) {
    std::uint8_t mode = 0;
    std::memcpy(&mode, &output[navigator_mode_entry], 1);
    return mode;
}

void strapdown_initialize(StrapdownState& state) {
    state.current_record = HistoryRecord{};
    state.turned_since_first_sample = m3::identity();
    state.estimate_latest = SensorErrorRecord{};
    // Such a large count keeps the easing factor close to 1 until the first correction supplies a
    // real one.
    state.steps_between_corrections = 999999999.0;
}

void strapdown_step(StrapdownState& state, const InertialDataBus& bus,
                    const LocalFrameRecord& local_frame, const AlignmentAidRecord& alignment_aid,
                    NavigatorOutput& output, HistoryRecord& current_history_record,
                    const FilterConfiguration& config, const SensorErrorRecord& sensor_errors,
                    const CorrectionRecord& correction, const FilterStatus& status,
                    NavigatorSolution& solution, bool& navigator_invalid) {
    const double dt = bus[bus_dt];

    // 1. Remove the sensor errors in use from the increments.
    const Vec accel_bias = slots3(state.estimate_in_use, 1);
    const Vec gyro_bias = slots3(state.estimate_in_use, 4);
    const Vec accel_scale = slots3(state.estimate_in_use, 27);
    const Vec gyro_scale = slots3(state.estimate_in_use, 30);
    Vec dtheta{}, dv{};
    const Vec raw_theta = bus3(bus, bus_angle_increment);
    const Vec raw_v = bus3(bus, bus_velocity_increment);
    for (std::size_t i = 0; i < 3; ++i) {
        // Scale acts on the increment, while the bias is a rate and is multiplied by dt: scale
        // 0.001, raw 0.02, bias 0.1 and dt 0.01 give 0.02002 - 0.001 = 0.01902.
        dtheta[i] = (1.0 + gyro_scale[i]) * raw_theta[i] - dt * gyro_bias[i];
        dv[i] = (1.0 + accel_scale[i]) * raw_v[i] - dt * accel_bias[i];
    }
    InertialDataBus corrected = bus;
    for (std::size_t i = 0; i < 3; ++i) {
        corrected[bus_angle_increment + i] = dtheta[i];
        corrected[bus_velocity_increment + i] = dv[i];
    }

    // 2.-5.
    HistoryRecord record = state.current_record;
    // Read before bus_copied is set below; otherwise the first increments would be counted in
    // turned_since_first_sample.
    const bool first_step = state.bus_copied == 0;
    if (!state.bus_copied) {
        // Starting the running averages from the first sample avoids a slow climb from zero.
        state.sensor_summary = corrected;
        state.recent_force = dv;
        for (std::size_t i = 0; i < 3; ++i)
            state.turn_rate_summary[i] = dt > 0.0 ? dtheta[i] / dt : 0.0;
        state.bus_copied = 1;
    }
    if (record.mode < 3) wrap_velocity(record.velocity);
    InertialDataBus& summary = state.sensor_summary;
    summary[bus_time] = bus[bus_time];
    for (std::size_t i = 0; i < 3; ++i) {
        // Exponential averages: the summary has a memory of about 100 steps, recent_force of about
        // 10.
        summary[bus_velocity_increment + i] =
            0.99 * summary[bus_velocity_increment + i] + 0.01 * dv[i];
        state.recent_force[i] = 0.9 * state.recent_force[i] + 0.1 * dv[i];
        if (dt > 0.0)
            state.turn_rate_summary[i] = 0.99 * state.turn_rate_summary[i] + 0.01 * dtheta[i] / dt;
    }
    // Unlike the increments, the step time is summed and not averaged.
    summary[bus_dt] += dt;

    // 6.-7.
    if (record.mode < 3) {
        align_navigator(state, local_frame.valid != 0, record, summary, alignment_aid, config,
                        status.filter_mode, status.roll_pitch_warning, status.imu_bias_warning);
    }
    // The first step's increments lead up to the first sample, whose heading a user gives.
    if (record.mode < 2 && !first_step) add_turn(state.turned_since_first_sample, dtheta);
    // Without a valid record and local frame the record is not integrated, and its time does not
    // advance either.
    if (record.mode != 0 && record.valid != 0 && local_frame.valid != 0 && dt > 0.0) {
        mechanise(record, dtheta, dv, dt, local_frame, bus[bus_time]);
    }

    // 8.-9.
    state.steps_since_correction += 1.0;
    // Comes after the integration, so the correction's age is measured from the time of the
    // current sample.
    apply_correction(state, record, local_frame, sensor_errors, correction);
    // The share of the last correction still hidden from the output. It is 1 in the step that
    // applies a correction, so the output does not jump; with 100 steps between corrections it has
    // fallen to 0.75 after 25 steps and to 0 after 100.
    const double f =
        state.steps_between_corrections == 0.0
            ? 0.0
            : std::fabs(state.steps_between_corrections - state.steps_since_correction) /
                  state.steps_between_corrections;

    // 10. The visible solution eases towards the corrected one. The body-side factor keeps +f:
    // that is how the device smooths, not a sign slip to tidy up.
    HistoryRecord smoothed = record;
    // f = 1 takes the whole correction back out, f = 0 shows the corrected position unchanged.
    smoothed.position = m3::sub(record.position, m3::scale(f, state.position_correction));
    smoothed.velocity = m3::sub(record.velocity, m3::scale(f, state.velocity_correction));
    smoothed.attitude =
        m3::mul(m3::mul(m3::sub(m3::identity(), m3::scale(f, m3::skew(state.attitude_correction))),
                        record.attitude),
                m3::add(m3::identity(), m3::scale(f, m3::skew(state.body_rotation_correction))));

    // 11.-12.
    if (!state.output_initialised) {
        state.held_solution = HistoryRecord{};
        state.held_baseline = {0, 0, 0};
        state.held_heading_change = 0.0;
        state.output_initialised = 1;
    }
    output.fill(0.0);
    HistoryRecord reported = smoothed;
    // Below mode 3 the aid's velocity is reported in place of the integrated one, and it is this
    // velocity that the finite check tests.
    if (smoothed.mode < 3) reported.velocity = alignment_aid.velocity_ecef_mps;

    // 13.
    const bool finite = m3::all_finite(smoothed.position.data(), 3) &&
                        m3::all_finite(reported.velocity.data(), 3) &&
                        m3::all_finite(smoothed.attitude.data(), 9);
    if (!finite) {
        // The output keeps the zeros filled in above, and the hold, heading sum and vibration
        // levels are not updated. The record is still stored at the end of the step.
        navigator_invalid = true;
    } else {
        // 14.-15. Output reference point.
        const Mat& a = smoothed.attitude;
        const Vec lever = m3::mul(a, config.vehicle_reference_point);
        reported.position = m3::add(smoothed.position, lever);
        // A point offset from the navigation centre also moves with the body's turn, which adds
        // rate × lever to its velocity.
        reported.velocity = m3::add(reported.velocity, m3::cross(smoothed.angular_rate, lever));
        double lat_rad = 0.0, lon_rad = 0.0, height_m = 0.0;
        ecef_to_geodetic(reported.position, lat_rad, lon_rad, height_m);
        const double lat_deg = lat_rad * (180.0 / std::numbers::pi);
        const double lon_deg = lon_rad * (180.0 / std::numbers::pi);
        const Mat n = ecef_to_ned_deg(lat_deg, lon_deg);
        // Body to ECEF, then ECEF to NED: the attitude relative to the local level at the reported
        // point.
        const Mat c_bn = m3::mul(n, a);

        // 16.
        output[0] = smoothed.time;
        if (smoothed.mode != 0) {
            std::array<double, 3> euler{};
            std::array<double, 4> quaternion{};
            dcm_to_euler(c_bn, euler);
            dcm_to_quaternion(c_bn, quaternion);
            put3(output, 1, euler);
            for (std::size_t i = 0; i < 4; ++i) output[4 + i] = quaternion[i];
            for (std::size_t i = 0; i < 9; ++i) output[8 + i] = c_bn[i];
            put3(output, 17, reported.position);
            put3(output, 20, reported.velocity);
            put3(output, 23, {lat_deg, lon_deg, height_m});
            put3(output, 26, m3::mul(n, reported.velocity));
            put3(output, 29,
                 m3::mul(n, m3::sub(reported.position, local_frame.reference_position_ecef_m)));
            const Mat sensor_from_vehicle = m3::transpose(config.sensor_to_vehicle);
            // The transpose of sensor_to_vehicle is its inverse, since it is a rotation; it takes
            // the bias estimates back to sensor axes.
            put3(output, 32, m3::mul(sensor_from_vehicle, slots3(state.estimate_latest, 1)));
            put3(output, 35, m3::mul(sensor_from_vehicle, slots3(state.estimate_latest, 4)));
            // Entries 46 to 67 receive slots 15 to 36 of the error estimate.
            for (std::size_t k = 46; k <= 67; ++k) output[k] = state.estimate_latest[k - 31];
            // The record holds these vectors in ECEF axes; the transposed attitude brings them
            // into body axes.
            put3(output, 68, m3::mul_transposed(a, smoothed.acceleration));
            put3(output, 71, m3::mul_transposed(a, smoothed.angular_rate));
            put3(output, 74, m3::mul_transposed(a, local_frame.gravity_ecef_mps2));
        } else {
            // Mode 0 reports a unit quaternion and the identity matrix, so readers still find a
            // proper rotation, while position and velocity stay 0.
            output[4] = 1.0;
            const Mat id = m3::identity();
            for (std::size_t i = 0; i < 9; ++i) output[8 + i] = id[i];
        }
        write_mode_byte(output, smoothed.mode);

        // 17. Heading rate of the antenna baseline.
        const Vec baseline_body =
            m3::add(m3::sub(config.antenna_1_lever_arm, config.antenna_2_lever_arm),
                    m3::sub(slots3(state.estimate_latest, 21), slots3(state.estimate_latest, 24)));
        const Vec n_vec = m3::mul(c_bn, baseline_body);
        // dtheta is the turn of one step, so the value below is a change of heading in radians,
        // not a rate per second.
        const Vec n_dot = m3::mul(c_bn, m3::cross(dtheta, baseline_body));
        const double horizontal = norm2(std::array<double, 2>{n_vec[0], n_vec[1]});
        const double horizontal_sq = horizontal * horizontal;
        // Derivative of atan2(east, north). The limit on the squared length means a horizontal
        // baseline above 0.01 m; a shorter one has no usable heading and counts as no change.
        const double rate = horizontal_sq > 0.0001
                                ? (n_dot[1] * n_vec[0] - n_dot[0] * n_vec[1]) / horizontal_sq
                                : 0.0;
        state.heading_change_count += 1.0;
        state.heading_change_sum += rate;

        // 18. Half-second hold.
        if (std::floor(2.0 * smoothed.time) > std::floor(2.0 * state.held_solution.time)) {
            // floor(2t) rises at whole and half seconds: 10.49 gives 20 and 10.50 gives 21. The
            // first step at or past such a boundary refreshes the hold.
            state.held_solution = reported;
            state.held_baseline = m3::mul(a, baseline_body);
            // Only the held copy is marked; the running record keeps its own valid byte.
            if (status.filter_condition != 1) state.held_solution.valid = 0;
            // The sum moves into the hold and restarts, so each hold carries just the heading
            // change gathered since the previous one.
            state.held_heading_change = state.heading_change_sum;
            state.heading_change_sum = 0.0;
            state.heading_change_count = 0.0;
        }

        // 19.
        if (dt > 0.0) {
            estimate_vibration(state, dtheta, dv, dt, config.output_interval,
                               config.adaptive_filter_lockup_threshold,
                               output[navigator_angle_vibration_entry],
                               output[navigator_velocity_vibration_entry]);
        }
        navigator_invalid = false;
    }

    // 20.
    solution.reset_flag = 0;
    // Written on each step, but from held values, so consumers see the same solution between
    // half-second boundaries.
    store_held_solution(solution, state.held_solution);
    solution.baseline_ecef_m = state.held_baseline;
    solution.heading_change_rad = state.held_heading_change;
    // The history and the next step take the corrected record, not the smoothed one, so the easing
    // never feeds back into the integration.
    current_history_record = record;
    // A new estimate takes effect from the next step; this step's increments were already
    // corrected with the previous one.
    state.estimate_in_use = state.estimate_latest;
    state.current_record = record;
}

// Measures vibration as the change between the increment sums of neighbouring intervals, so a
// steady turn or acceleration largely cancels. interval and lockup must be above 0, as both are
// used in divisors.
void estimate_vibration(StrapdownState& state, const std::array<double, 3>& angle_increment,
                        const std::array<double, 3>& velocity_increment, double dt, double interval,
                        double lockup, double& angle_level, double& velocity_level) {
    if (!state.vibration_initialised) {
        // The same call adds the first increments again below: the first interval counts them
        // twice, as the device does.
        state.angle_sum = angle_increment;
        state.angle_sum_previous = angle_increment;
        state.velocity_sum = velocity_increment;
        state.velocity_sum_previous = velocity_increment;
        state.vibration_initialised = 1;
    }
    state.vibration_time += dt;
    state.angle_sum = m3::add(state.angle_sum, angle_increment);
    state.velocity_sum = m3::add(state.velocity_sum, velocity_increment);
    if (state.vibration_time >= interval) {
        state.vibration_time = 0.0;
        // Weight of the newest interval: interval 0.05 and lockup 3 give k = 0.1, so a level of 2
        // and a change of 5 lead to 0.5 + 1.8 = 2.3.
        const double k = 6.0 * interval / lockup;
        for (std::size_t i = 0; i < 3; ++i) {
            state.angle_vibration_level[i] =
                std::fabs(state.angle_sum_previous[i] - state.angle_sum[i]) * k +
                (1.0 - k) * state.angle_vibration_level[i];
            state.velocity_vibration_level[i] =
                std::fabs(state.velocity_sum_previous[i] - state.velocity_sum[i]) * k +
                (1.0 - k) * state.velocity_vibration_level[i];
        }
        // The finished sums become the reference for the next interval and must be copied before
        // they are cleared.
        state.angle_sum_previous = state.angle_sum;
        state.velocity_sum_previous = state.velocity_sum;
        state.angle_sum = {0, 0, 0};
        state.velocity_sum = {0, 0, 0};
    }
    // Computed on each call, not just at interval ends, because strapdown_step clears its output
    // every time and the last levels have to be written again.
    const double norm_factor = std::sqrt(3.0 * interval);
    angle_level = norm3(state.angle_vibration_level) / norm_factor;
    velocity_level = norm3(state.velocity_vibration_level) / norm_factor;
}

}  // namespace sarnex
