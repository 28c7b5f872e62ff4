/*
 * Covers the filter's life cycle (construction, copying, initialization, reset and realignment
 * requests) and a few quantities derived from the navigation state. initialize_filter must come
 * first: it sets the clock, links the vibration monitor to this filter's histories, resets and
 * loads the default settings. Later resets are only requested through a flag, which imu_step acts
 * on at the start of a step when no update is in progress. A reset replaces solution, inputs and
 * estimator but leaves the settings, the clock and the realignment flags alone.
 */
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

#include <cmath>

namespace brantel_gnss_ins {

namespace {

constexpr double standard_gravity = 9.80665;

VectorEstimate<double, 3> zero_valid_vector() {
    VectorEstimate<double, 3> v;
    v.value = Vector3(0.0);
    v.sigma = Vector3(0.0);
    v.valid = true;
    return v;
}

// Keeps a usable rotation under the cleared flag, since check_tilt_at_rest multiplies the
// attitudes before their validity has any effect.
AttitudeEstimate identity_invalid() {
    AttitudeEstimate attitude = identity_attitude();
    attitude.valid = false;
    return attitude;
}

// The state the alignment starts from after a reset: nothing known but gravity and zero
// biases, which are valid so that the strapdown can run before the estimator refines them.
NavState reset_state() {
    NavState state;
    state.attitude = identity_invalid();
    state.level_attitude = identity_invalid();
    state.frame_attitude = identity_invalid();
    state.specific_force = zero_valid_vector();
    state.kinematic_acceleration = zero_valid_vector();
    state.angular_rate = zero_valid_vector();
    state.accel_bias = zero_valid_vector();
    state.gyro_bias = zero_valid_vector();
    state.gravity = zero_valid_vector();
    // Positive because the third axis points down.
    state.gravity.value[2] = standard_gravity;
    return state;
}

}  // namespace

NavFilterOrvaneGnssIns::NavFilterOrvaneGnssIns() = default;

// Starts from the default constructor so that the monitor's links are null when the assignment
// keeps them; a copy of an unlinked filter stays unlinked.
NavFilterOrvaneGnssIns::NavFilterOrvaneGnssIns(const NavFilterOrvaneGnssIns& other)
    : NavFilterOrvaneGnssIns() {
    *this = other;
    // A copy's monitor watches the copy's own histories, never the original's.
    if (other.input.monitor.accel_history != nullptr) link_monitor_histories();
}

NavFilterOrvaneGnssIns& NavFilterOrvaneGnssIns::operator=(const NavFilterOrvaneGnssIns& other) {
    if (this == &other) return *this;
    settings = other.settings;
    epoch_settings = other.epoch_settings;
    settings_stamp = other.settings_stamp;
    solution = other.solution;
    epoch_solution = other.epoch_solution;
    solution_stamp = other.solution_stamp;
    input = other.input;  // keeps this filter's monitor links
    epoch_input = other.epoch_input;
    input_stamp = other.input_stamp;
    // Copies the pointer only: both filters then read the same clock, which neither owns.
    clock_model = other.clock_model;
    magnetic_model = other.magnetic_model;
    accel_history = other.accel_history;
    gyro_history = other.gyro_history;
    strapdown_records = other.strapdown_records;
    levelling_speeds = other.levelling_speeds;
    realigning_in_motion = other.realigning_in_motion;
    realigning_after_loss = other.realigning_after_loss;
    turned_before_levelling = other.turned_before_levelling;
    levelling_waited = other.levelling_waited;
    levelling_held = other.levelling_held;
    receiver_speed_expected = other.receiver_speed_expected;
    solution_history = other.solution_history;
    running = other.running;
    imu_step_count = other.imu_step_count;
    epoch_counter = other.epoch_counter;
    update_pending = other.update_pending;
    update_in_progress = other.update_in_progress;
    reset_requested = other.reset_requested;
    heading_reset_requested = other.heading_reset_requested;
    summary_clear_requested = other.summary_clear_requested;
    corrections_available = other.corrections_available;
    epoch_close_time = other.epoch_close_time;
    previous_epoch_close_time = other.previous_epoch_close_time;
    epoch_close_gps_time = other.epoch_close_gps_time;
    epoch_time = other.epoch_time;
    epoch_gps_time = other.epoch_gps_time;
    default_settings = other.default_settings;
    estimator = other.estimator;
    batch = other.batch;
    epoch_interval = other.epoch_interval;
    residual_log = other.residual_log;
    residual_logging = other.residual_logging;
    for (int i = 0; i < 4; ++i) gp_values[i] = other.gp_values[i];
    applied_weights = other.applied_weights;
    rejected_imu_samples = other.rejected_imu_samples;
    receiver_agreement = other.receiver_agreement;
    contradicted_fix = other.contradicted_fix;
    uncovered_earth_rate = other.uncovered_earth_rate;
    standing = other.standing;
    standing_in_receiver = other.standing_in_receiver;
    return *this;
}

// Has to run again for each new filter object, because the links are addresses of its own members;
// a monitor without links ignores its samples.
void NavFilterOrvaneGnssIns::link_monitor_histories() {
    input.monitor.link_histories(&accel_history, &gyro_history);
}

// The namespace is spelled out because the plain name would find this member. Only
// default_settings changes; the active settings follow when initialize_filter copies them.
void NavFilterOrvaneGnssIns::set_default_parameters() {
    brantel_gnss_ins::set_default_parameters(default_settings);
}

void NavFilterOrvaneGnssIns::initialize_filter(GpsClockModel& clock) {
    clock_model = &clock;
    // Linked before the reset, which empties the histories through these links.
    link_monitor_histories();
    reset_filter();
    set_default_parameters();
    settings = default_settings;
}

// Only sets flags, because check_heading_with calls it in the middle of a strapdown step, where a
// reset would wipe the state still in use.
void NavFilterOrvaneGnssIns::request_realignment() {
    reset_requested = true;
    realigning_in_motion = true;
}

void NavFilterOrvaneGnssIns::request_realignment_after_loss() {
    request_realignment();
    realigning_after_loss = true;
}

// Returns whether the filter runs afterwards.
bool NavFilterOrvaneGnssIns::reset_filter() {
    imu_step_count = 0;
    epoch_counter = 0;
    update_pending = false;
    update_in_progress = false;
    reset_requested = false;
    corrections_available = false;

    // The previous status flags and warning time go with the old solution, so the warning
    // hysteresis starts over as well.
    solution = NavSolution{};
    epoch_solution = NavSolution{};
    receiver_agreement = ReceiverAgreement{};
    contradicted_fix = ContradictedFix{};
    uncovered_earth_rate = UncoveredEarthRate{};
    standing = Navigation::StandingDrift{};
    standing_in_receiver = StandingInReceiver{};
    solution_stamp.time = 0;
    solution_stamp.interval = 0;

    const SensorInput fresh;
    input = fresh;  // assignment keeps the monitors' history links
    epoch_input = fresh;
    input_stamp.time = 0;
    input_stamp.interval = 0;

    // Empties the histories it watches and starts the vibration level at zero, valid.
    input.monitor.reset();

    strapdown_records.clear();
    levelling_speeds = Navigation::ReceiverAccelerationWatch{};
    turned_before_levelling = Quaternion{};
    levelling_waited = false;
    levelling_held = false;
    solution_history.clear();
    estimator.clear();

    // Must follow the replacement of the solution above, which would otherwise overwrite this
    // starting state.
    solution.state = reset_state();
    solution.clock_drift.value = 0.0;
    solution.clock_drift.sigma = 0.0;
    solution.clock_drift.valid = false;

    // With a nonzero disabled setting imu_step skips alignment, corrections and propagation but
    // still updates the filter status.
    running = settings.disabled == 0;
    return running;
}

Heading NavFilterOrvaneGnssIns::heading_from_attitude(const NavState& state) {
    Heading heading;
    heading.heading = state_heading(state);
    heading.sigma = state.heading_sigma;
    heading.valid = state.heading_valid;
    return heading;
}

// Rotates a point from the state's local frame into ECEF and adds the frame's origin. The value is
// computed even when an input is invalid, so callers must look at the valid flag.
VectorEstimate<double, 3> NavFilterOrvaneGnssIns::lever_arm_position(
    const NavState& state, const VectorEstimate<double, 3>& point) {
    VectorEstimate<double, 3> result;
    result.value =
        state.frame_origin.value + quaternion_rotate(state.frame_to_ecef.value, point.value);
    // Taken over unrotated: the sigmas stay along the local frame's axes and include nothing for
    // the origin or the rotation.
    result.sigma = point.sigma;
    result.valid = state.frame_to_ecef.valid && point.valid && state.frame_origin.valid;
    return result;
}

// Geocentric latitude: the distance from the Earth's axis over the distance from its centre, so
// (3000, 0, 4000) km gives 0.6. A position at the centre gives 0 instead of a division by zero.
double NavFilterOrvaneGnssIns::cos_latitude(const NavState& state) {
    const Vector3 p = lever_arm_position(state, state.position).value;
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return r > 0 ? std::sqrt(p[0] * p[0] + p[1] * p[1]) / r : 0.0;
}

// The root mean square of the two horizontal axes, not their radial sum: stored sigmas of 3 and 9
// m become 1 and 3 m and give about 2.24 m.
double NavFilterOrvaneGnssIns::horizontal_sigma_m(const NavState& state) {
    const Vector3 s = position_one_sigma_m(state);
    return std::sqrt((s[0] * s[0] + s[1] * s[1]) / 2.0);
}

Vector3 NavFilterOrvaneGnssIns::position_one_sigma_m(const NavState& state) {
    constexpr double stored_sigmas = 3.0;
    return state.position.sigma * (1.0 / stored_sigmas);
}

// The pointer is null until initialize_filter runs. While this is false, imu_step closes epochs by
// step count alone, at 20 steps.
bool NavFilterOrvaneGnssIns::clock_valid() const {
    return clock_model != nullptr && clock_model->is_valid();
}

// The epoch being prepared, one past the counter: 1 right after a reset.
std::uint64_t NavFilterOrvaneGnssIns::next_epoch() const {
    return static_cast<std::uint64_t>(epoch_counter + 1);
}

}  // namespace brantel_gnss_ins
