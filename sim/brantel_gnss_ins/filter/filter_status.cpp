/*
 * Turns the validity flags and sigmas of the navigation state into the filter mode, warning bits
 * and condition that the solution reports. imu_step calls it once the state has been propagated
 * and before check_tilt_at_rest, which reads the mode set here. Its memory lies in the solution
 * itself: the flags left by the previous call choose the thresholds, and warning_time counts how
 * long warnings have lasted.
 */
#include "sim/brantel_gnss_ins/filter/filter_status.h"

#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

namespace {

// Each call counts as 10 ms, so the first call with a warning takes the time from 0 to 10 ms,
// already past the 5-ms limit, and the condition becomes 2 at once.
constexpr std::int64_t warning_time_step_ns = 10'000'000;
constexpr std::int64_t warning_condition_after_ns = 5'000'000;

// Hysteresis: a raised flag stays up until the value falls below the lower threshold.
double threshold(std::uint16_t flags, std::uint16_t bit, double keep, double raise) {
    return (flags & bit) != 0 ? keep : raise;
}

bool any_above(const Vector3& v, double limit) {
    return v[0] > limit || v[1] > limit || v[2] > limit;
}

void set_flag(std::uint16_t& flags, std::uint16_t bit, bool on) {
    flags = on ? static_cast<std::uint16_t>(flags | bit) : static_cast<std::uint16_t>(flags & ~bit);
}

}  // namespace

void NavFilterOrvaneGnssIns::update_filter_status() {
    const NavState& s = solution.state;
    const std::uint16_t entry = solution.status_flags;
    std::uint16_t flags = entry;

    solution.dynamics_mode = filter_dynamics_default;
    // Full navigation is tested before AHRS because it needs a heading too; in the other order the
    // AHRS branch would take every state with a heading.
    if (!s.frame_attitude.valid || !s.attitude.valid) {
        solution.filter_state = filter_mode_init;
    } else if (s.position.valid && s.frame_to_ecef.valid && s.heading_valid) {
        solution.filter_state = filter_mode_full_nav;
    } else if (s.heading_valid) {
        solution.filter_state = filter_mode_ahrs;
    } else {
        solution.filter_state = filter_mode_vert_gyro;
    }

    bool warning = false;

    // The limit depends on the flags at entry: a sigma of 0.03 keeps a raised flag up but does not
    // raise a cleared one.
    const double tilt_limit = threshold(entry, status_roll_pitch_warning, 0.025, 0.035);
    const bool tilt = s.frame_attitude.valid && s.attitude.valid &&
                      (s.frame_attitude.sigma[0] > tilt_limit || s.frame_attitude.sigma[1] > tilt_limit);
    set_flag(flags, status_roll_pitch_warning, tilt);
    warning = warning || tilt;

    const double heading_limit = threshold(entry, status_heading_warning, 0.05, 0.065);
    const bool heading = s.heading_valid && s.heading_sigma > heading_limit;
    set_flag(flags, status_heading_warning, heading);
    warning = warning || heading;

    const bool position_kept = (entry & status_position_warning) != 0;
    // The state stores three sigmas, so 3.0 raises the flag at 1 m one sigma on a horizontal axis.
    const double horizontal_limit = position_kept ? 2.0 : 3.0;
    const double down_limit = position_kept ? 3.0 : 4.0;
    const bool position = s.position.valid && (s.position.sigma[0] > horizontal_limit ||
                                               s.position.sigma[1] > horizontal_limit ||
                                               s.position.sigma[2] > down_limit);
    set_flag(flags, status_position_warning, position);
    warning = warning || position;

    const double velocity_limit = threshold(entry, status_velocity_warning, 0.5, 0.75);
    const bool velocity = s.velocity.valid && any_above(s.velocity.sigma, velocity_limit);
    set_flag(flags, status_velocity_warning, velocity);
    warning = warning || velocity;

    // The bias flag is reported but does not degrade the condition.
    const bool bias_kept = (entry & status_imu_bias_warning) != 0;
    // One bit serves both sensors, so either lowers the limits for both: after a gyro sigma of
    // 0.08 raised it, an accelerometer sigma of 0.25 keeps it up.
    const bool bias = (s.gyro_bias.valid && any_above(s.gyro_bias.sigma, bias_kept ? 0.05 : 0.075)) ||
                      (s.accel_bias.valid && any_above(s.accel_bias.sigma, bias_kept ? 0.2 : 0.3));
    set_flag(flags, status_imu_bias_warning, bias);

    std::uint16_t condition = 1;
    if (warning) {
        solution.warning_time += warning_time_step_ns;
        if (solution.warning_time > warning_condition_after_ns) condition = 2;
    } else {
        solution.warning_time = 0;
    }
    flags = static_cast<std::uint16_t>((flags & ~status_condition_mask) | condition);
    solution.status_flags = flags;
}

}  // namespace brantel_gnss_ins
