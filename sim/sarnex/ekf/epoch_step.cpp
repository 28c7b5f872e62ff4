/*
 * Carries the filter from one epoch to the next and posts the outcome to the navigator. The last
 * epoch's x and F·x first correct the history; the covariance is then turned into the new frame,
 * propagated and updated with the measurements, unless the epoch initialises the filter or the
 * filter is off. On every path the uncertainties, the status, the correction and the sensor-error
 * totals follow. The state keeps the times, the frame matrix and the totals that the next call
 * builds on, so calls must come in time order.
 */
#include "sim/sarnex/ekf/epoch_step.h"

#include <cmath>

#include "sim/sarnex/ekf/filter_status_update.h"
#include "sim/sarnex/ekf/initialisation.h"
#include "sim/sarnex/ekf/output_uncertainties.h"
#include "sim/sarnex/ekf/time_update.h"
#include "sim/sarnex/navigator/history_ring.h"

namespace sarnex {
namespace {

constexpr double kReinitialiseGap_s = 10.0;
constexpr double kHistoryInterval_s = 0.05;
constexpr double kHistoryHorizon_s = 0.3;

// Rotates the attitude columns of every row of S into this epoch's local-level axes:
// s ← M_nowᵀ·M_prev·s.
void rotate_attitude_columns(StateMatrix& s, const std::array<double, 9>& now_matrix,
                             const std::array<double, 9>& previous) {
    // Index k runs down a column of both matrices, which makes the first factor the transposed one
    // without forming it.
    std::array<double, 9> t{};  // column-major M_nowᵀ·M_prev
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                sum += now_matrix[r * 3 + k] * previous[c * 3 + k];
            }
            t[c * 3 + r] = sum;
        }
    }
    for (std::size_t i = 1; i <= kStates; ++i) {
        // The three old values are copied first, as each new one needs all of them.
        const std::array<double, 3> v{s[sm(i, 1)], s[sm(i, 2)], s[sm(i, 3)]};
        for (std::size_t r = 0; r < 3; ++r) {
            s[sm(i, r + 1)] = t[r] * v[0] + t[3 + r] * v[1] + t[6 + r] * v[2];
        }
    }
}

double clamp_total(double total, double limit) {
    // fmax and fmin ignore a NaN operand, so a NaN limit leaves the total as it is.
    if (total < -limit || std::isnan(total)) {
        total = std::isnan(limit) ? total : -limit;
    }
    if (total > limit) {
        total = limit;
    }
    return total;
}

// Slot of an error state's total in the SensorErrorRecord: the IMU biases sit in slots 1..6,
// everything from the clock biases on at its own index.
std::size_t total_slot(std::size_t state) { return state <= 15 ? state - 9 : state - 1; }

bool beyond(double total, double limit) { return total > 0.75 * limit || total < -0.75 * limit; }

}  // namespace

void nav_filter_step(NavFilterState& state, std::uint8_t force_reinitialise,
                     const HistoryRing& ring, EpochMeasurements& measurements,
                     const FilterConfiguration& config, double now,
                     NavigatorFeedbackRecords feedback) {
    state.force_reinitialise = force_reinitialise;
    state.now = now;
    const LocalFrameRecord frame = feedback.local_frame;
    state.local_frame = frame;
    // Gating works on this copy and leaves the caller's configuration alone. The clamp of the
    // totals below reads the copy's limits, the warnings read the caller's.
    FilterConfiguration working = config;
    state.history = ring;

    if (state.first_epoch_done == 0) {
        state.epoch_statistics.fill(0.0);
        state.adaptation_record = {};
        state.status_source = {};
        state.previous_frame_matrix = frame.ecef_to_ned;
        state.first_epoch_done = 1;
    }
    // Cleared each epoch so that no earlier transition matrix gets into the F·x product below.
    state.F.fill(0.0);
    // With the last epoch at 100.0 s, an epoch at 110.0 s still continues and one at 110.1 s
    // starts anew. The last epoch time also advances while the filter is off, so the gap measures
    // missing calls.
    const bool reinitialise = force_reinitialise != 0 ||
                              now > state.last_epoch_time + kReinitialiseGap_s ||
                              state.initialised == 0;

    if (config.filter_enabled == 0) {
        state.x.fill(0.0);
    } else if (reinitialise) {
        // With x at zero this epoch adds no correction. The totals learned so far survive unless
        // the caller forced the start.
        initialize_covariance(state, working);
        state.x.fill(0.0);
        state.initialised = 1;
    } else {
        state.history = ring;
        invalidate_stale_history(state.history, now, kHistoryInterval_s);
        // x and Fx still hold the previous epoch's results here, so this must run before the
        // update steps that replace them.
        correct_history(state.history, state.x, state.Fx, state.last_epoch_time, kHistoryHorizon_s,
                        navigation_error_states);
        unwrap_history_velocity(state.history);
        gate_filter_configuration(working, state.history, navigation_error_states.position,
                                  navigation_error_states.accel_bias);
        // S still refers to the frame of the last epoch. It is turned before the time update, and
        // the copy after it is therefore in the new axes too.
        rotate_attitude_columns(state.S, frame.ecef_to_ned, state.previous_frame_matrix);
        state.S_before_time_update = state.S;
        time_update(state, state.last_epoch_time, now, state.history, working);
        state.history_after_time_update = state.history;
        measurement_update_cycle(state, measurements, working, now);
    }

    compute_output_uncertainties(state.S, ring[newest_history_slot(ring)], frame,
                                 state.output_values);

    bool finite = true;
    for (double v : state.x) {
        finite = finite && std::isfinite(v);
    }
    if (finite) {
        for (double v : state.S) {
            finite = finite && std::isfinite(v);
        }
    }
    if (!finite) {
        // The bit is or-ed in and outlives the epoch: the only reset of it in this function is the
        // one at the first epoch.
        state.status_source.fault |= 0x01;
    }
    update_filter_status(state, state.output_values, measurements);

    // Kept for the next epoch, whose history correction takes it along with x.
    for (std::size_t r = 1; r <= kStates; ++r) {
        double sum = 0.0;
        for (std::size_t c = 1; c <= kStates; ++c) {
            sum += state.F[sm(r, c)] * state.x[c - 1];
        }
        state.Fx[r - 1] = sum;
    }
    const double dt = now - state.last_accumulation_time;
    state.last_epoch_time = now;
    state.previous_frame_matrix = frame.ecef_to_ned;

    feedback.correction[0] = now;
    for (std::size_t i = 0; i < 9; ++i) {
        feedback.correction[i + 1] = state.x[i];
    }

    FilterStatus& status = feedback.status;
    status.imu_bias_warning = state.status_source.imu_bias_warning;
    status.antenna_lever_arm_warning = state.status_source.antenna_lever_arm_warning;
    status.mounting_transform_warning = state.status_source.mounting_transform_warning;

    SensorErrorRecord& totals = state.sensor_errors;
    if (force_reinitialise != 0) {
        // The slots left out are 19 and 20, the inter-system biases, and 27 to 32, the scale
        // factors; these keep their totals through a forced start.
        for (std::size_t slot :
             {1, 2, 3, 4, 5, 6, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 33, 34, 35, 36}) {
            totals[slot] = 0.0;
        }
    }
    for (std::size_t k = 0; k < 2; ++k) {
        double& bias = totals[15 + k];
        // Runs on with the drift total from before this epoch's estimate, then folds, then adds
        // the new bias estimate. At most one millisecond goes: 0.00101 s becomes 0.00001 s, but
        // 0.0025 s becomes 0.0015 s.
        bias += totals[17 + k] * dt;
        // A millisecond clock step of the receiver is taken out once.
        if (bias > 0.001) {
            bias -= 0.001;
        } else if (bias < -0.001) {
            bias += 0.001;
        }
        bias += state.x[15 + k];
    }
    // Estimates of states 10..37 go onto the totals at slot (state − 1), clock biases excepted.
    for (std::size_t j = 10; j <= kStates; ++j) {
        if (j == 16 || j == 17) {
            continue;
        }
        totals[total_slot(j)] += state.x[j - 1];
    }
    for (std::size_t j = 10; j <= kStates; ++j) {
        // Clamping waits until all additions are done and takes in the clock biases as well, which
        // the loop above skipped.
        totals[total_slot(j)] = clamp_total(totals[total_slot(j)], working.state_limit[j - 1]);
    }
    const PerState& limit = config.state_limit;
    for (std::size_t j = 10; j <= 33; ++j) {
        // States 10 to 15 and 28 to 33 are the IMU biases and scale factors; those between belong
        // to clocks and lever arms. A warning raised here goes into the posted status alone, so
        // the source's flag, which sets the next epoch's threshold, stays as the uncertainties
        // left it.
        if ((j <= 15 || j >= 28) && beyond(totals[total_slot(j)], limit[j - 1])) {
            status.imu_bias_warning = 1;
        }
    }
    for (std::size_t j = 22; j <= 27; ++j) {
        if (beyond(totals[j - 1], limit[j - 1])) {
            status.antenna_lever_arm_warning = 1;
        }
    }
    // The misalignment is compared with the speed scale factor's limit: the device's own rule.
    if (beyond(totals[36], limit[36]) || beyond(totals[33], limit[36]) ||
        beyond(totals[34], limit[36])) {
        status.mounting_transform_warning = 1;
    }
    state.last_accumulation_time = now;
    feedback.sensor_errors = totals;

    // The IMU, lever arm and mounting warnings are not copied again here, as that would wipe out
    // what the totals have just raised.
    status.filter_mode = state.status_source.filter_mode;
    status.filter_condition = state.status_source.filter_condition;
    status.roll_pitch_warning = state.status_source.roll_pitch_warning;
    status.heading_warning = state.status_source.heading_warning;
    status.position_warning = state.status_source.position_warning;
    status.velocity_warning = state.status_source.velocity_warning;
    status.gnss_clk_warning = state.status_source.gnss_clk_warning;
    status.second_flag_latch = state.status_source.second_flag_latch;
    status.status_values = state.status_source.status_values;
    status.fault = state.status_source.fault;

    feedback.local_frame = frame;
    state.posted_sensor_errors = totals;
}

}  // namespace sarnex
