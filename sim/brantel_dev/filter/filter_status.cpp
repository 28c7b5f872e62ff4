// The filter's settings upkeep, its local gravity and reference position, and its mode and
// status word.
#include "sim/brantel_dev/filter/nav_filter.h"

namespace brantel_dev {

// Sets the cadence in IMU steps: at the default 100 Hz an epoch falls every 0.2 s and a state is
// recorded every 0.05 s, four per epoch.
void BrantelNavFilter::initialize_parameters() {
    epoch_interval_steps = 20;
    history_interval_steps = 5;
    set_default_parameters();
}

void BrantelNavFilter::set_default_parameters() {
    defaults = default_filter_settings();
    configured = defaults;
    in_use = configured;
}

// Runs in the second epoch stage, on the `in_use` copied one step earlier. What it switches off
// there is restored by the next copy from `configured`.
void BrantelNavFilter::apply_adaptive_level() {
    derive_configured_settings(configured);
    live.vibration_time_constant = in_use.adaptive_lockup_threshold;
    apply_adaptive_level_table(in_use);
    // The vertical gyro aiding serves until position, attitude and heading are all valid, which is
    // mode 4.
    in_use.vert_gyro_enabled = current.filter_mode != 4 ? 1 : 0;
    // Zero means no 3D position has been recorded yet. Pressure is used just while such a position
    // is recent enough.
    if (current.last_3d_position_ns == 0 ||
        current.step_time_ns - current.last_3d_position_ns > pressure_gnss_timeout_ns) {
        in_use.pressure_enabled = 0;
    }
}

void BrantelNavFilter::update_reference_and_status() {
    const VectorEstimate3 origin{current.local_frame.translation, Vector3(0),
                                 current.local_frame.tracked};
    Llh llh = Navigation::ecef_to_llh(origin);
    llh.valid = current.local_frame.tracked;
    // Gravity is taken at the local origin rather than at the vehicle, positive along NED down. It
    // is marked valid even without a tracked frame; propagate_strapdown withholds it through the
    // NED frame's flag.
    current.gravity = {Vector3{0.0, 0.0, Navigation::normal_gravity(llh)}, Vector3(0), true};
    // Set once from the first tracked origin; later moves of the local frame leave it alone.
    if (!current.reference_position.valid && current.local_frame.tracked) {
        current.reference_position = {current.local_frame.translation, Vector3(0), true};
    }
    update_filter_status();
}

namespace {

// The bit stays set while the test exceeds the lower threshold and is set when it exceeds the
// upper one; an invalid source clears it.
void hysteresis(std::uint16_t& flags, std::uint16_t bit, bool valid, double value, double set,
                double keep) {
    // With 0.035 to set and 0.025 to keep, a value of 0.03 leaves the bit as it was.
    const double threshold = (flags & bit) != 0 ? keep : set;
    if (valid && value > threshold) {
        flags = static_cast<std::uint16_t>(flags | bit);
    } else {
        flags = static_cast<std::uint16_t>(flags & ~bit);
    }
}

double max3(const Vector3& v) {
    double m = v[0];
    if (v[1] > m) m = v[1];
    if (v[2] > m) m = v[2];
    return m;
}

}  // namespace

void BrantelNavFilter::update_filter_status() {
    NavSolution& s = current;
    const NavState& sd = s.strapdown;
    s.dynamics_mode = 1;
    const bool heading = sd.heading_valid();
    // Tested from the fullest solution down, so the mode is the highest one whose parts are all
    // valid.
    if (sd.position.valid && sd.attitude.valid && heading) {
        s.filter_mode = 4;
    } else if (sd.attitude.valid && heading) {
        s.filter_mode = 3;
    } else if (sd.attitude.valid) {
        s.filter_mode = 2;
    } else {
        s.filter_mode = 1;
    }

    std::uint16_t& flags = s.status_flags;
    const double tilt =
        sd.attitude.sigma[0] > sd.attitude.sigma[1] ? sd.attitude.sigma[0] : sd.attitude.sigma[1];
    hysteresis(flags, 0x04, sd.attitude.valid, tilt, 0.035, 0.025);
    hysteresis(flags, 0x08, heading, sd.attitude.sigma[2], 0.065, 0.05);

    // Horizontal and vertical position tests each against their own thresholds.
    {
        const bool set = (flags & 0x10) != 0;
        const double horizontal = sd.position.sigma[0] > sd.position.sigma[1]
                                      ? sd.position.sigma[0]
                                      : sd.position.sigma[1];
        // A horizontal sigma of 2.5 m keeps a raised bit but does not raise it; either direction
        // over its threshold is enough.
        const bool warn = sd.position.valid && (horizontal > (set ? 2.0 : 3.0) ||
                                                sd.position.sigma[2] > (set ? 3.0 : 4.0));
        flags = static_cast<std::uint16_t>(warn ? flags | 0x10 : flags & ~0x10);
    }
    hysteresis(flags, 0x20, sd.velocity.valid, max3(sd.velocity.sigma), 0.75, 0.5);
    {
        const bool set = (flags & 0x40) != 0;
        const bool gyro = s.gyro_bias.valid && max3(s.gyro_bias.sigma) > (set ? 0.05 : 0.075);
        const bool accel = s.accel_bias.valid && max3(s.accel_bias.sigma) > (set ? 0.2 : 0.3);
        flags = static_cast<std::uint16_t>(gyro || accel ? flags | 0x40 : flags & ~0x40);
    }

    // 0x7C joins the five warning bits 0x04 to 0x40. While one is set, time accumulates by a step
    // per call, and past the limit 0x02 replaces 0x01; until then both bits stay as they were. A
    // single call without warnings zeroes the time and restores 0x01.
    if ((flags & 0x7C) != 0) {
        degraded_time_ns += status_step_ns;
        if (degraded_time_ns > degraded_limit_ns) {
            flags = static_cast<std::uint16_t>((flags & ~0x01) | 0x02);
        }
    } else {
        degraded_time_ns = 0;
        flags = static_cast<std::uint16_t>((flags & ~0x02) | 0x01);
    }
}

}  // namespace brantel_dev
